// Benchmark support: this process's memory, a file's size, and the reference receivers (`nc -l`,
// bench/floor).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QProcess;

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes; 0 when it cannot be read.
qint64 StatusBytes(const char* field);
// Starts the peak resident memory (VmHWM) again from the memory resident now.
void ResetPeakMemory();
// The file's size; -1 when it does not exist.
qint64 FileSize(const QString& path);
// Starts `nc -l 127.0.0.1 port > output`, the reference receiver; false when nc did not start.
bool StartNcListener(QProcess& nc, std::uint16_t port, const QString& output);

// The floors a receiver is measured against (bench/floor, built beside the benchmarks): a C loop
// of recv 256 KiB + write(2) to a file, and the same loop discarding what it receives.
inline constexpr const char* FloorWriteName = "floor: recv 256 KiB + write(2) to a file";
inline constexpr const char* FloorDiscardName = "floor: recv 256 KiB and discard";
// Starts bench/floor listening on 127.0.0.1:port, writing to `output` (discarding when empty);
// returns once it listens, false when it did not start.
bool StartFloor(QProcess& floor, std::uint16_t port, const QString& output);
// The median of the values (0 for none).
double Median(std::vector<double> values);

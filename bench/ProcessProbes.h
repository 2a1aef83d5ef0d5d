// Benchmark support: this process's memory, a file's size, and an `nc -l` reference receiver.
#pragma once

#include <QString>

#include <cstdint>

class QProcess;

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes; 0 when it cannot be read.
qint64 StatusBytes(const char* field);
// Starts the peak resident memory (VmHWM) again from the memory resident now.
void ResetPeakMemory();
// The file's size; -1 when it does not exist.
qint64 FileSize(const QString& path);
// Starts `nc -l 127.0.0.1 port > output`, the reference receiver; false when nc did not start.
bool StartNcListener(QProcess& nc, std::uint16_t port, const QString& output);

// Benchmark: appending 8 KiB chunks to the capture file through the capture's writer thread, beside
// the floor (one descriptor, write(2) of 256 KiB a call), per-chunk open, and dd.
#include "app/CaptureFile.h"
#include "app/CaptureWriter.h"
#include "bench/ProcessProbes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace {

constexpr qsizetype ChunkSize = 8192;

double SecondsFor(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The design's way: open for append (creating), write, close, for every chunk.
void OpenWriteClose(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    const QByteArray name = QFile::encodeName(path);
    for (qint64 i = 0; i < chunks; ++i) {
        const int fd =
            ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0 || ::write(fd, chunk.constData(), size_t(chunk.size())) != chunk.size())
            std::fprintf(stderr, "write failed\n");
        ::close(fd);
    }
}

// The floor: one descriptor for the whole run, nothing checked, 256 KiB a write(2), as bench/floor
// writes what it receives.
void FloorWrites(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    const QByteArray big = chunk.repeated(32);
    qint64 left = chunks * chunk.size();
    while (left > 0) {
        const qint64 size = std::min<qint64>(left, big.size());
        if (::write(fd, big.constData(), size_t(size)) != size)
            std::fprintf(stderr, "write failed\n");
        left -= size;
    }
    ::close(fd);
}

// The two ways to write what waits in one call, 32 chunks a call on one descriptor: writev of the
// chunks where they are, or a copy into one buffer and write(2).
void WritevRuns(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    std::vector<QByteArray> run(32, chunk);
    std::vector<iovec> pieces;
    for (QByteArray& piece : run)
        pieces.push_back({piece.data(), size_t(piece.size())});
    for (qint64 i = 0; i < chunks; i += 32)
        if (::writev(fd, pieces.data(), int(std::min<qint64>(32, chunks - i)))
            != std::min<qint64>(32, chunks - i) * chunk.size())
            std::fprintf(stderr, "write failed\n");
    ::close(fd);
}

void CopiedRuns(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    const std::vector<QByteArray> run(32, chunk);
    QByteArray buffer(32 * chunk.size(), Qt::Uninitialized);
    for (qint64 i = 0; i < chunks; i += 32) {
        const qint64 count = std::min<qint64>(32, chunks - i);
        for (qint64 k = 0; k < count; ++k)
            std::memcpy(buffer.data() + k * chunk.size(), run[size_t(k)].constData(),
                        size_t(chunk.size()));
        if (::write(fd, buffer.constData(), size_t(count * chunk.size())) != count * chunk.size())
            std::fprintf(stderr, "write failed\n");
    }
    ::close(fd);
}

// The capture as the window runs it: each chunk handed to the writer thread, which writes what
// waits in one go; when its backlog is behind, the chunks wait as a socket would.
void Captured(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    std::mutex mutex;
    std::condition_variable progressed;
    CaptureWriter writer(16 << 20);
    writer.setProgressHandler([&] {
        const std::lock_guard lock(mutex);
        progressed.notify_all();
    });
    for (qint64 i = 0; i < chunks; ++i) {
        while (writer.behind()) {
            std::unique_lock lock(mutex);
            progressed.wait_for(lock, std::chrono::milliseconds(1));
            lock.unlock();
            if (!writer.takeChanges().empty())
                std::fprintf(stderr, "capture failed\n");
        }
        writer.append(path, chunk);
    }
    while (!writer.settled()) {
        std::unique_lock lock(mutex);
        progressed.wait_for(lock, std::chrono::milliseconds(1));
        lock.unlock();
        if (!writer.takeChanges().empty())
            std::fprintf(stderr, "capture failed\n");
    }
}

// dd appending the same chunks from /dev/zero: one read and one write per chunk.
bool Dd(const QString& path, qint64 chunks)
{
    QProcess dd;
    dd.start("dd", {"if=/dev/zero", "of=" + path, "bs=8192", "count=" + QString::number(chunks),
                    "oflag=append", "conv=notrunc", "status=none"});
    return dd.waitForFinished(-1) && dd.exitCode() == 0;
}

double MBps(qint64 bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 chunks = (mebibytes << 20) / ChunkSize;
    const qint64 bytes = chunks * ChunkSize;
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.bin");
    const QByteArray chunk(ChunkSize, 'c');

    const auto measure = [&](const std::function<void()>& run) {
        QFile::remove(path);
        const double seconds = SecondsFor(run);
        if (QFile(path).size() != bytes)
            std::printf("  (INCOMPLETE: %lld of %lld bytes)\n",
                        static_cast<long long>(QFile(path).size()), static_cast<long long>(bytes));
        return seconds;
    };
    std::vector<double> floors, captures, writevs, copies;
    double perChunk = 0, dd = 0;
    for (int round = 0; round < 3; ++round) {
        floors.push_back(measure([&] { FloorWrites(path, chunk, chunks); }));
        captures.push_back(measure([&] { Captured(path, chunk, chunks); }));
        writevs.push_back(measure([&] { WritevRuns(path, chunk, chunks); }));
        copies.push_back(measure([&] { CopiedRuns(path, chunk, chunks); }));
    }
    perChunk = measure([&] { OpenWriteClose(path, chunk, chunks); });
    dd = measure([&] { Dd(path, chunks); });
    QFile::remove(path);
    const double floor = Median(floors), kept = Median(captures);

    std::printf("%lld MiB in 8 KiB chunks (medians of 3):\n", static_cast<long long>(mebibytes));
    std::printf("  capture writer thread (chunks waiting written together) %.1f MB/s\n",
                MBps(bytes, kept));
    std::printf("  floor: one descriptor, write(2) of 256 KiB %.1f MB/s\n", MBps(bytes, floor));
    std::printf(
        "  writev of 32 chunks %.1f MB/s; the same copied into one buffer, write(2) "
        "%.1f MB/s\n",
        MBps(bytes, Median(writevs)), MBps(bytes, Median(copies)));
    std::printf("  open-write-close per chunk %.1f MB/s\n", MBps(bytes, perChunk));
    std::printf("  dd bs=8192 oflag=append %.1f MB/s\n", MBps(bytes, dd));
    std::printf("ratio: %.2f (capture writer / floor: one descriptor, write(2) of 256 KiB)\n",
                kept > 0 ? floor / kept : 0);
    return 0;
}

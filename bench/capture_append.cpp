// Benchmark: appending 8 KiB chunks to the capture file, per-chunk open, kept open and checked,
// unchecked, beside dd.
#include "app/CaptureFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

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

// The floor: one descriptor for the whole run, nothing checked.
void KeptUnchecked(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    for (qint64 i = 0; i < chunks; ++i)
        if (::write(fd, chunk.constData(), size_t(chunk.size())) != chunk.size())
            std::fprintf(stderr, "write failed\n");
    ::close(fd);
}

void Captured(const QString& path, const QByteArray& chunk, qint64 chunks)
{
    CaptureFile capture;
    for (qint64 i = 0; i < chunks; ++i)
        if (capture.append(path, chunk).kind != CaptureFile::Change::None)
            std::fprintf(stderr, "capture failed\n");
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
    const double perChunk = measure([&] { OpenWriteClose(path, chunk, chunks); });
    const double floor = measure([&] { KeptUnchecked(path, chunk, chunks); });
    const double kept = measure([&] { Captured(path, chunk, chunks); });
    const double dd = measure([&] { Dd(path, chunks); });
    QFile::remove(path);

    std::printf("%lld MiB in 8 KiB chunks:\n", static_cast<long long>(mebibytes));
    std::printf("  open-write-close per chunk %.1f MB/s\n", MBps(bytes, perChunk));
    std::printf("  capture file (kept open, path checked per chunk) %.1f MB/s\n",
                MBps(bytes, kept));
    std::printf("  one descriptor, nothing checked %.1f MB/s\n", MBps(bytes, floor));
    std::printf("  dd bs=8192 oflag=append %.1f MB/s\n", MBps(bytes, dd));
    std::printf("ratio: %.2f\n", dd > 0 ? MBps(bytes, kept) / MBps(bytes, dd) : 0);
    return 0;
}

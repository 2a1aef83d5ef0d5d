// Appending received chunks to the capture file, and telling a failure once per outage.
#include "app/CaptureFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CaptureFile, AppendsEveryByteAndCreatesAMissingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cap.txt");
    CaptureFile capture;
    const QByteArray binary("\0\xff\r\n\x80z", 6);
    EXPECT_EQ(capture.append(path, "first"), std::nullopt);
    EXPECT_EQ(capture.append(path, binary), std::nullopt);
    EXPECT_EQ(ReadFile(path), "first" + binary);
}

TEST(CaptureFile, EmptyNameCapturesNothing)
{
    CaptureFile capture;
    EXPECT_EQ(capture.append(QString(), "data"), std::nullopt);
}

TEST(CaptureFile, FailureIsToldAgainOnlyAfterCaptureHasWorked)
{
    QTemporaryDir dir;
    CaptureFile capture;
    const QString good = dir.filePath("good.txt");
    const QString missingFolder = dir.filePath("no/such/cap.txt");
    EXPECT_EQ(capture.append(missingFolder, "a"), QString("No such file or directory"));
    EXPECT_EQ(capture.append(dir.path(), "b"), std::nullopt) << "still the same outage";
    EXPECT_EQ(capture.append(good, "c"), std::nullopt);
    EXPECT_EQ(capture.append(dir.path(), "d"), QString("Is a directory"));
    EXPECT_EQ(ReadFile(good), "c");
}

TEST(CaptureFile, FifoWithoutAReaderFailsInsteadOfHanging)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CaptureFile capture;
    EXPECT_EQ(capture.append(fifo, "data"), QString("No such device or address"));
}

TEST(CaptureFile, FifoWithASlowReaderGetsEveryByte)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened for reading (non-blocking) before the capture opens it, read only after the write
    // has filled the pipe: the capture must wait for room, not fail.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const QByteArray chunk(256 * 1024, 'c');
    QByteArray drained;
    std::thread drain([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char buffer[65536];
        while (drained.size() < chunk.size()) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                drained.append(buffer, n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    CaptureFile capture;
    EXPECT_EQ(capture.append(fifo, chunk), std::nullopt);
    drain.join();
    ::close(reader);
    EXPECT_EQ(drained, chunk);
}

TEST(CaptureFile, FullFileSystemIsReported)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    CaptureFile capture;
    EXPECT_EQ(capture.append("/dev/full", "data"), QString("No space left on device"));
}

}  // namespace

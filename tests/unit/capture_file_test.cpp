// Appending received chunks to the capture file, and telling a failure once per outage.
#include "app/CaptureFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_EQ(capture.Append(path, "first"), std::nullopt);
    EXPECT_EQ(capture.Append(path, binary), std::nullopt);
    EXPECT_EQ(ReadFile(path), "first" + binary);
}

TEST(CaptureFile, EmptyNameCapturesNothing)
{
    CaptureFile capture;
    EXPECT_EQ(capture.Append(QString(), "data"), std::nullopt);
}

TEST(CaptureFile, FailureIsToldAgainOnlyAfterCaptureHasWorked)
{
    QTemporaryDir dir;
    CaptureFile capture;
    const QString good = dir.filePath("good.txt");
    const QString missingFolder = dir.filePath("no/such/cap.txt");
    EXPECT_EQ(capture.Append(missingFolder, "a"), QString("No such file or directory"));
    EXPECT_EQ(capture.Append(dir.path(), "b"), std::nullopt) << "still the same outage";
    EXPECT_EQ(capture.Append(good, "c"), std::nullopt);
    EXPECT_EQ(capture.Append(dir.path(), "d"), QString("Is a directory"));
    EXPECT_EQ(ReadFile(good), "c");
}

TEST(CaptureFile, FifoWithoutAReaderFailsInsteadOfHanging)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CaptureFile capture;
    EXPECT_EQ(capture.Append(fifo, "data"), QString("No such device or address"));
}

TEST(CaptureFile, FullFileSystemIsReported)
{
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    CaptureFile capture;
    EXPECT_EQ(capture.Append("/dev/full", "data"), QString("No space left on device"));
}

}  // namespace

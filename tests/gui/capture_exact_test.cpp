// Byte-exact capture through the real window: 64 MiB of random bytes from 127.0.0.1, and a reset at
// a random offset.
#include "tests/gui/CaptureFlood.h"
#include "tests/support/SlowFifoReader.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace {

QByteArray Sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

using CaptureExact = CaptureFlood;

TEST_F(CaptureExact, SixtyFourMebibytesOfRandomBytesAreCapturedExactly)
{
    const QString capture = dir.filePath("capture.bin");
    Start(capture);
    const QByteArray sent = RandomBytes(64 << 20, 64);
    Flood(sent, {});
    Go();
    ASSERT_TRUE(peer::PumpUntil([&] { return SessionEnded() && CaptureSettled(); }, 240000));
    EXPECT_EQ(Sha256(ReadFile(capture)), Sha256(sent));
    EXPECT_EQ(Sha256(Shown()), Sha256(sent));
    EXPECT_EQ(CaptureLines(), QStringList());
}

TEST_F(CaptureExact, ResetAtARandomOffsetLeavesAnExactPrefix)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    const qsizetype offset = 1 + QRandomGenerator(seed).bounded(16 << 20);
    SCOPED_TRACE("reset after " + std::to_string(offset) + " bytes (seed " + std::to_string(seed)
                 + ")");
    const QString capture = dir.filePath("capture.bin");
    Start(capture);
    const QByteArray sent = RandomBytes(offset, seed);
    Flood(sent, {}, true);
    Go();
    ASSERT_TRUE(peer::PumpUntil([&] { return SessionEnded() && CaptureSettled(); }, 240000));
    // A reset drops what the peer had not sent yet: what came must be exactly its beginning.
    const QByteArray captured = QFile::exists(capture) ? ReadFile(capture) : QByteArray();
    EXPECT_TRUE(sent.startsWith(captured)) << captured.size() << " bytes captured";
    EXPECT_EQ(Sha256(Shown()), Sha256(captured)) << "shown and captured alike";
    EXPECT_EQ(CaptureLines(), QStringList());
}

// A pipe read at 8 MB/s takes the capture far slower than the peer sends: the window stops
// receiving while the capture's backlog is over its bound, and every byte still comes through.
TEST_F(CaptureExact, WhileTheCaptureLagsReadsPauseAndEveryByteComesThroughInOrder)
{
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SlowFifoReader reader(fifo, 8 << 10);
    ASSERT_TRUE(reader.isOpen());
    Start(fifo);
    constexpr qint64 Bound = 256 << 10;
    program->mainWindow->setCaptureBacklogBound(Bound);
    const QByteArray sent = RandomBytes(4 << 20, 4);
    Flood(sent, {});
    Go();
    qint64 largestBacklog = 0;
    ASSERT_TRUE(peer::PumpUntil(
        [&] {
            largestBacklog = std::max(largestBacklog, program->mainWindow->captureBacklog());
            return SessionEnded() && CaptureSettled();
        },
        240000));
    EXPECT_LE(largestBacklog, Bound + 8192) << "at most one chunk past the bound";
    EXPECT_EQ(Sha256(reader.waitFor(sent.size(), 10000)), Sha256(sent));
    EXPECT_EQ(Sha256(Shown()), Sha256(sent));
    EXPECT_EQ(CaptureLines(), QStringList());
}

}  // namespace

// Byte-exact capture through the real window: 64 MiB of random bytes from 127.0.0.1, and a reset at a random offset.
#include "tests/gui/CaptureFlood.h"

#include <QCryptographicHash>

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
    ASSERT_TRUE(peer::PumpUntil([&] { return SessionEnded(); }, 240000));
    EXPECT_EQ(Sha256(ReadWholeFile(capture)), Sha256(sent));
    EXPECT_EQ(Sha256(Shown()), Sha256(sent));
    EXPECT_EQ(CaptureLines(), QStringList());
}

TEST_F(CaptureExact, ResetAtARandomOffsetLeavesAnExactPrefix)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    const qsizetype offset = 1 + QRandomGenerator(seed).bounded(16 << 20);
    SCOPED_TRACE("reset after " + std::to_string(offset) + " bytes (seed " + std::to_string(seed) + ")");
    const QString capture = dir.filePath("capture.bin");
    Start(capture);
    const QByteArray sent = RandomBytes(offset, seed);
    Flood(sent, {}, true);
    Go();
    ASSERT_TRUE(peer::PumpUntil([&] { return SessionEnded(); }, 240000));
    // A reset drops what the peer had not sent yet: what came must be exactly its beginning.
    const QByteArray captured = QFile::exists(capture) ? ReadWholeFile(capture) : QByteArray();
    EXPECT_TRUE(sent.startsWith(captured)) << captured.size() << " bytes captured";
    EXPECT_EQ(Sha256(Shown()), Sha256(captured)) << "shown and captured alike";
    EXPECT_EQ(CaptureLines(), QStringList());
}

}  // namespace

// The capture's writer thread: chunks in order under the name each was queued with, the backlog's
// bound, nothing lost at the end.
#include "app/CaptureWriter.h"
#include "tests/support/FifoCat.h"
#include "tests/support/SlowFifoReader.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>

namespace {

using Change = CaptureFile::Change;

class CaptureWriting : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString MakeFifo() const
    {
        const QString fifo = Path("fifo");
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return fifo;
    }
    // Queues the chunk in pieces of `piece` bytes.
    void Queue(const QString& path, const QByteArray& bytes, qsizetype piece)
    {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            writer->append(path, bytes.mid(at, piece));
    }
    bool Settle()
    {
        return QTest::qWaitFor([&] { return writer->settled(); }, 10000);
    }

    QTemporaryDir dir;
    std::unique_ptr<CaptureWriter> writer = std::make_unique<CaptureWriter>(1 << 20);
};

TEST_F(CaptureWriting, EachChunkGoesToTheNameItWasQueuedWithAndChangesComeBackInOrder)
{
    std::atomic<int> told = 0;
    writer->setProgressHandler([&] { ++told; });
    writer->append(Path("a.txt"), "1");
    writer->append(dir.path(), "lost");  // a directory
    writer->append(dir.path(), "lost");
    writer->append(Path("a.txt"), "2");
    writer->append(Path("b.txt"), "3");
    writer->append(Path("no/such/cap.txt"), "lost");
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0 && writer->backlog() == 0; }, 10000));
    QTest::qWait(20);
    const std::vector<Change> expected{{Change::Failed, "Is a directory"},
                                       {Change::Resumed, {}},
                                       {Change::Failed, "No such file or directory"}};
    EXPECT_EQ(writer->takeChanges(), expected);
    EXPECT_TRUE(writer->settled());
    EXPECT_EQ(ReadFile(Path("a.txt")), "12");
    EXPECT_EQ(ReadFile(Path("b.txt")), "3");
}

TEST_F(CaptureWriting, KeptFileIsLetGoAfterASecondWithoutChunks)
{
    const QString path = Path("cap.txt");
    writer->append(path, "one");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(OpenDescriptorsOn(path), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenDescriptorsOn(path) == 0; }, 5000));
    writer->append(path, "two");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile(path), "onetwo");
}

// Letting go of a FIFO would end its reader's data: it stays open through a pause while cat reads
// it, and the reader's data ends when the writer goes away.
TEST_F(CaptureWriting, FifoWithAReaderIsKeptThroughASecondWithoutChunks)
{
    const QString fifo = MakeFifo();
    FifoCat cat(fifo, Path("cat.out"));
    ASSERT_TRUE(cat.reading());
    writer->append(fifo, "one");
    ASSERT_TRUE(Settle());
    cat.letGo();
    ASSERT_EQ(cat.waitFor(3, 10000), "one");
    QTest::qWait(int(2 * CaptureWriter::IdleRelease.count()));
    EXPECT_EQ(OpenDescriptorsOn(fifo), 1);
    writer->append(fifo, "two");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(writer->takeChanges().empty());
    EXPECT_EQ(cat.waitFor(6, 10000), "onetwo");
    writer.reset();
    EXPECT_TRUE(cat.endsWithin(10000));
    EXPECT_EQ(ReadFile(Path("cat.out")), "onetwo");
}

// A pipe read at 8 MB/s: the backlog is over the bound at once, behind until half of it is written.
TEST_F(CaptureWriting, BacklogIsBehindUntilHalfTheBoundIsLeftAndQueuedChunksAreWrittenAtTheEnd)
{
    const QString fifo = MakeFifo();
    SlowFifoReader reader(fifo, 8 << 10);
    ASSERT_TRUE(reader.isOpen());
    std::atomic<int> told = 0;
    writer->setProgressHandler([&] { ++told; });
    const QByteArray sent = RandomBytes(3 << 20, 7);
    Queue(fifo, sent, 8192);
    EXPECT_TRUE(writer->behind());
    // The queue may have run empty while it was being filled, which is told too: from here on
    // only half the bound left can tell.
    told = 0;
    writer->takeChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 10000));
    EXPECT_LE(writer->backlog(), 1 << 19) << "told once half the bound is left";
    EXPECT_FALSE(writer->behind());
    Queue(fifo, sent, 8192);
    ASSERT_GT(writer->backlog(), 1 << 20);
    writer.reset();  // waits for what is queued
    EXPECT_TRUE(reader.waitFor(2 * sent.size(), 10000) == sent + sent) << "every byte, in order";
}

// Chunks the transcript holds are shared with it, not copied: they reach the file whole and in
// order though the transcript lets go of them (clears, and puts other bytes in that memory) while
// the writer still waits for a slow reader.
TEST_F(CaptureWriting, ChunksSharedWithTheTranscriptOutliveItsBlocks)
{
    const QString fifo = MakeFifo();
    SlowFifoReader reader(fifo, 8 << 10);
    ASSERT_TRUE(reader.isOpen());
    TranscriptStore::Options options;
    options.blockSize = 64 << 10;
    options.directory = dir.path();
    TranscriptStore store(options);
    const QByteArray sent = RandomBytes(1 << 20, 11);
    for (qsizetype at = 0; at < sent.size(); at += 8192) {
        store.append(QByteArrayView(sent).sliced(at, 8192), Qt::darkBlue);
        writer->append(fifo, store.bytes(store.count() - 1));
    }
    store.clear();
    for (int i = 0; i < 128; ++i)
        store.append(QByteArray(8192, 'x'), Qt::darkBlue);
    EXPECT_TRUE(reader.waitFor(sent.size(), 20000) == sent) << "every byte, in order";
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(writer->takeChanges().empty());
}

// Writing into a pipe whose reader went away raises SIGPIPE on the writer's thread: it is held
// back there, and the chunk fails with EPIPE.
TEST_F(CaptureWriting, ReaderLeavingMidWriteFailsTheChunkAndEndsNothing)
{
    const QString fifo = MakeFifo();
    auto reader = std::make_unique<SlowFifoReader>(fifo, 0);  // reads nothing
    ASSERT_TRUE(reader->isOpen());
    writer->append(fifo, QByteArray(256 << 10, 'c'));
    QTest::qWait(20);  // the pipe has taken 64 KiB, the rest waits for room
    reader.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->backlog() == 0; }, 5000));
    QTest::qWait(20);
    const std::vector<Change> changes = writer->takeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, Change::Failed);
    EXPECT_TRUE(changes[0].reason.startsWith("Broken pipe (65536 of 262144 bytes"))
        << changes[0].reason.toStdString();
}

}  // namespace

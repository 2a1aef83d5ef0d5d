// Appending received chunks to the capture file: every byte, a fresh open's view of the path,
// failures told once.
#include "app/CaptureFile.h"
#include "tests/support/FifoCat.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Found by GoogleTest next to the type, so that a failed comparison reads well.
void PrintTo(const CaptureFile::Change& change, std::ostream* out)
{
    static const char* const kinds[] = {"None", "Failed", "Resumed"};
    *out << kinds[change.kind] << " \"" << change.reason.toStdString() << "\"";
}

namespace {

using Change = CaptureFile::Change;
const Change Captured{};
const Change Resumed{Change::Resumed, {}};
Change Failed(const QString& reason) { return {Change::Failed, reason}; }

class Capture : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString MakeFifo(const char* name) const
    {
        const QString fifo = Path(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return fifo;
    }
    static int OpenReader(const QString& fifo)
    {
        return ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

    QTemporaryDir dir;
    CaptureFile capture;
};

TEST_F(Capture, AppendsEveryByteAndCreatesAMissingFile)
{
    const QString path = Path("cap.txt");
    const QByteArray binary("\0\xff\r\n\x80z", 6);
    EXPECT_EQ(capture.append(path, "first"), Captured);
    EXPECT_EQ(ReadFile(path), "first") << "another program sees the chunk at once";
    EXPECT_EQ(capture.append(path, binary), Captured);
    EXPECT_EQ(ReadFile(path), "first" + binary);
    EXPECT_EQ(capture.append(QString(), "data"), Captured) << "an empty name captures nothing";
}

// What another program does to the path between two chunks, and where each chunk must end up.
struct BetweenChunks {
    const char* name;
    std::function<void(const QString& path, const QString& other)> act;
    QByteArray atPath;   // the file at the path afterwards
    QByteArray atOther;  // the file at the other name afterwards
};

class PathBetweenChunks : public Capture, public testing::WithParamInterface<BetweenChunks> {};

TEST_P(PathBetweenChunks, NextChunkGoesWhereAFreshOpenWouldPutIt)
{
    const QString path = Path("cap.txt");
    const QString other = Path("other.txt");
    ASSERT_EQ(capture.append(path, "one|"), Captured);
    GetParam().act(path, other);
    EXPECT_EQ(capture.append(path, "two|"), Captured);
    EXPECT_EQ(ReadFile(path), GetParam().atPath);
    EXPECT_EQ(ReadFile(other), GetParam().atOther);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, PathBetweenChunks,
    testing::Values(
        BetweenChunks{"untouched", [](const QString&, const QString&) {}, "one|two|", "<missing>"},
        BetweenChunks{"renamed", [](const QString& p, const QString& o) { QFile::rename(p, o); },
                      "two|", "one|"},
        BetweenChunks{"deleted", [](const QString& p, const QString&) { QFile::remove(p); }, "two|",
                      "<missing>"},
        BetweenChunks{"replaced",
                      [](const QString& p, const QString& o) {
                          WriteFile(o, "new|");
                          ::rename(QFile::encodeName(o).constData(),
                                   QFile::encodeName(p).constData());
                      },
                      "new|two|", "<missing>"},
        BetweenChunks{"truncated", [](const QString& p, const QString&) { WriteFile(p, "t|"); },
                      "t|two|", "<missing>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, ChangedNameTakesEffectAtTheNextChunk)
{
    ASSERT_EQ(capture.append(Path("a.txt"), "one|"), Captured);
    EXPECT_EQ(capture.append(Path("b.txt"), "two|"), Captured);
    EXPECT_EQ(ReadFile(Path("a.txt")), "one|");
    EXPECT_EQ(ReadFile(Path("b.txt")), "two|");
    EXPECT_EQ(OpenDescriptorsOn(Path("a.txt")), 0) << "the old file is let go";
}

TEST_F(Capture, FileMadeUnwritableBetweenChunksFailsTheNextChunk)
{
    const QString path = Path("cap.txt");
    ASSERT_EQ(capture.append(path, "one|"), Captured);
    UnwritableFile fault(path);
    if (!fault.apply())
        GTEST_SKIP() << fault.failure().toStdString();
    EXPECT_EQ(capture.append(path, "two|"), Failed(fault.expectedError()));
    EXPECT_EQ(ReadFile(path), "one|");
}

TEST_F(Capture, FailureIsToldOncePerOutageAndTheEndOfEachOutageToo)
{
    const QString good = Path("good.txt");
    const QString missingFolder = Path("no/such/cap.txt");
    const struct {
        QString path;
        Change change;
    } steps[] = {
        {good, Captured},
        {missingFolder, Failed("No such file or directory")},
        {dir.path(), Captured},  // still the same outage
        {good, Resumed},
        {good, Captured},
        {dir.path(), Failed("Is a directory")},
        {good, Resumed},
    };
    QByteArray expected;
    for (const auto& step : steps) {
        EXPECT_EQ(capture.append(step.path, "x"), step.change) << step.path.toStdString();
        expected += step.path == good ? "x" : "";
    }
    EXPECT_EQ(ReadFile(good), expected);
}

TEST_F(Capture, FullDeviceIsReported)
{
    EXPECT_EQ(capture.append("/dev/full", "data"), Failed("No space left on device"));
}

TEST_F(Capture, ChunkCutShortByAFullFileSystemSaysHowMuchWentIn)
{
    ScratchMount small(dir.path(), "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << small.failure().toStdString();
    const QString path = Path("cap.txt");
    const QByteArray chunk(8192, 'c');
    ASSERT_EQ(capture.append(path, "head"), Captured);
    Change change;
    int chunks = 0;
    while (change.kind == Change::None && chunks < 20) {
        change = capture.append(path, chunk);
        chunks += change.kind == Change::None;
    }
    const qint64 size = QFileInfo(path).size();
    const qint64 inLast = size - 4 - chunks * chunk.size();
    ASSERT_GT(inLast, 0) << "the last chunk must have gone in in part";
    EXPECT_EQ(change,
              Failed(QString("No space left on device (%1 of 8192 bytes of this chunk written)")
                         .arg(inLast)));
}

TEST_F(Capture, FifoWithoutAReaderFails)
{
    EXPECT_EQ(capture.append(MakeFifo("fifo"), "data"), Failed("No such device or address"));
}

TEST_F(Capture, FifoWithASlowReaderGetsEveryByte)
{
    const QString fifo = MakeFifo("fifo");
    // Opened for reading before the capture opens it, read only after the write has filled the
    // pipe: the capture must wait for room, not fail.
    const int reader = OpenReader(fifo);
    ASSERT_GE(reader, 0);
    const QByteArray chunk(256 * 1024, 'c');
    QByteArray drained;
    std::thread drain([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buffer[65536];
        while (drained.size() < chunk.size()) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                drained.append(buffer, n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(capture.append(fifo, chunk), Captured);
    drain.join();
    ::close(reader);
    EXPECT_EQ(drained, chunk);
}

TEST_F(Capture, FifoWhoseReaderNeverReadsFailsInBoundedTimeAndItsClosingEndsNothing)
{
    const QString fifo = MakeFifo("fifo");
    const int reader = OpenReader(fifo);
    ASSERT_GE(reader, 0);
    const QByteArray chunk(48 * 1024, 'c');
    ASSERT_EQ(capture.append(fifo, chunk), Captured);  // the pipe takes 64 KiB
    const auto start = std::chrono::steady_clock::now();
    const Change change = capture.append(fifo, chunk);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(change,
              Failed(QString("The reader is not reading (%1 of 49152 bytes of this chunk written)")
                         .arg(16 * 1024)));
    EXPECT_LT(waited, std::chrono::milliseconds(CaptureFile::WriteWaitMs * 5))
        << "the wait is bounded";
    ::close(reader);
    // The reader has gone: the write raises SIGPIPE, which must not end this process.
    EXPECT_EQ(capture.append(fifo, chunk), Captured) << "still the same outage";
    EXPECT_EQ(capture.append(fifo, chunk), Captured);
    const int reading = OpenReader(fifo);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(capture.append(fifo, "back"), Resumed);
    char buffer[16] = {};
    EXPECT_EQ(::read(reading, buffer, sizeof buffer), 4);
    ::close(reading);
}

TEST_F(Capture, FifoStaysOpenWhileItsReaderStaysSoCatGetsEveryByte)
{
    const QString fifo = MakeFifo("fifo");
    FifoCat cat(fifo, Path("cat.out"));
    ASSERT_TRUE(cat.reading());
    QByteArray sent;
    for (quint32 i = 0; i < 8; ++i) {
        const QByteArray chunk = RandomBytes(4096, i);
        EXPECT_EQ(capture.append(fifo, chunk), Captured) << "chunk " << i;
        cat.letGo();
        sent += chunk;
        // cat has read the chunk before the next one comes, as with a peer that pauses.
        ASSERT_EQ(cat.waitFor(sent.size(), 10000).size(), sent.size()) << "chunk " << i;
    }
    EXPECT_TRUE(cat.running()) << "no end of data between chunks";
    capture.close();
    EXPECT_TRUE(cat.endsWithin(10000)) << "the end of data once the capture lets go";
    EXPECT_EQ(ReadFile(Path("cat.out")), sent);
}

// A reader gone at a chunk: that chunk fails as a FIFO without a reader does, and the first chunk
// that finds a reader again resumes. A reader gone and back between two chunks misses nothing.
TEST_F(Capture, FifoReaderThatGoesAwayAndComesBack)
{
    const QString fifo = MakeFifo("fifo");
    auto first = std::make_unique<FifoCat>(fifo, Path("first.out"));
    ASSERT_TRUE(first->reading());
    ASSERT_EQ(capture.append(fifo, "one|"), Captured);
    first->letGo();
    ASSERT_EQ(first->waitFor(4, 10000), "one|");
    first->quit();

    EXPECT_EQ(capture.append(fifo, "lost|"), Failed("No such device or address"));
    EXPECT_EQ(capture.append(fifo, "lost|"), Captured) << "still the same outage";

    auto second = std::make_unique<FifoCat>(fifo, Path("second.out"));
    ASSERT_TRUE(second->reading());
    EXPECT_EQ(capture.append(fifo, "two|"), Resumed);
    second->letGo();
    EXPECT_EQ(second->waitFor(4, 10000), "two|");
    second->quit();

    // Back before the next chunk: the capture still holds the FIFO, and the new reader joins it.
    FifoCat third(fifo, Path("third.out"));
    ASSERT_TRUE(third.reading());
    third.letGo();
    EXPECT_EQ(capture.append(fifo, "three|"), Captured);
    capture.close();
    EXPECT_TRUE(third.endsWithin(10000));
    EXPECT_EQ(ReadFile(Path("third.out")), "three|");
    EXPECT_EQ(ReadFile(Path("first.out")), "one|");
    EXPECT_EQ(ReadFile(Path("second.out")), "two|");
}

}  // namespace

// Chunks handed over together: what one write of them took, and the change it told.
struct ChunkRun {
    const char* name;
    bool fifo;             // a FIFO whose reader never reads (its pipe takes 64 KiB), else a file
    bool failingBefore;    // an outage is on when the run comes
    std::vector<int> kib;  // the chunks' sizes
    qsizetype taken;       // chunks dealt with
    Change change;
    qsizetype bytes;  // bytes at the path afterwards, from this run
};

class ChunksTogether : public Capture, public testing::WithParamInterface<ChunkRun> {};

TEST_P(ChunksTogether, GoInOneWriteUntilOneFailsOrTellsTheCaptureResumed)
{
    const ChunkRun& run = GetParam();
    const QString path = run.fifo ? MakeFifo("fifo") : Path("cap.txt");
    const int reader = run.fifo ? OpenReader(path) : -1;
    if (run.failingBefore) {
        ASSERT_EQ(capture.append(dir.path(), "lost"), Failed("Is a directory"));
    }
    std::vector<QByteArray> chunks;
    for (int kib : run.kib)
        chunks.push_back(QByteArray(kib * 1024, char('a' + chunks.size())));
    const std::vector<QByteArrayView> views(chunks.begin(), chunks.end());
    qsizetype taken = -1;
    EXPECT_EQ(capture.append(path, views, taken), run.change);
    EXPECT_EQ(taken, run.taken);
    QByteArray expected;
    for (const QByteArray& chunk : chunks)
        expected += chunk;
    expected.truncate(run.bytes);
    if (run.fifo) {
        QByteArray drained(256 * 1024, Qt::Uninitialized);
        const ssize_t n = ::read(reader, drained.data(), size_t(drained.size()));
        drained.truncate(std::max<ssize_t>(n, 0));
        EXPECT_EQ(drained, expected);
        ::close(reader);
    } else {
        EXPECT_EQ(ReadFile(path), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunksTogether,
    testing::Values(
        ChunkRun{"file_takes_them_all", false, false, {8, 0, 8, 3}, 4, Captured, 19 * 1024},
        ChunkRun{"after_an_outage_the_first_goes_alone", false, true, {8, 8}, 1, Resumed, 8192},
        ChunkRun{"fifo_takes_what_fits_then_fails_that_chunk",
                 true,
                 false,
                 {40, 40, 40},
                 2,
                 Failed("The reader is not reading (24576 of 40960 bytes of this chunk written)"),
                 64 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// The transcript's byte store: exact bytes and colours back, full blocks on disk, memory bounded, a
// full disk.
#include "controls/TranscriptStore.h"
#include "tests/support/FileFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

// Short name for the entry kind whose bytes count toward a stream. It is an enumerator and has
// nothing to do with the type TranscriptStore::Data, which holds what bytes() returns.
constexpr auto Data = TranscriptStore::Kind::Data;

// Byte i is (i * 31 + seed) % 256, so seed 1 gives 1, 32, 63 and so on. As 31 is odd, 256
// consecutive bytes take every value once, and a shifted or shortened read shows up as a mismatch.
// Seeds that differ by a multiple of 256 give the same bytes.
QByteArray Pattern(qsizetype size, int seed)
{
    // Left uninitialized because the loop writes every byte; a size of zero gives an empty array.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) % 256);
    return bytes;
}

// Until the writer's thread has taken every full block handed to it, then its outcomes taken in.
void WaitForWrites(TranscriptStore& store)
{
    // Polls once a millisecond without a time limit, so writes must not be held when this is
    // called, or it would wait for ever. The newest block, still open for appends, is not part of
    // the backlog.
    while (store.writeBacklog() > 0)
        ::usleep(1000);
    // An empty backlog alone does not bring a failure or a drop to the store's owner. Collecting
    // here lets the takeWriteFailure() and takeDropped() calls that follow see the last writes
    // too.
    store.collectWrites();
}

// One row of the table: the name becomes the test's suffix, and the sizes are appended in the
// order given, zero meaning an entry without bytes.
struct EntriesCase {
    const char* name;
    std::vector<qsizetype> sizes;
};

class StoreEntries : public testing::TestWithParam<EntriesCase> {};

// Declared ahead so that the parameterised test can stand before the helper that does its work.
void ExpectEveryEntryBack(const TranscriptStore::Options& options,
                          const std::vector<qsizetype>& sizes);

TEST_P(StoreEntries, GivesBackEveryEntryExactlyWithItsColour)
{
    // Once with the usual blocks, once with small ones read back through a one-block cache.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The second set of options means 4096-byte blocks, one cached block, a 1 MiB bound on memory
    // and the temporary folder. The first set leaves every field at its default, the folder
    // included.
    for (const TranscriptStore::Options& options :
         {TranscriptStore::Options{}, TranscriptStore::Options{4096, 1, 1 << 20, folder.path()}}) {
        SCOPED_TRACE(testing::Message() << "block size " << options.blockSize);
        // An ASSERT inside the helper leaves the helper and not this loop, so the second set of
        // options still runs after a failure with the first. Each call builds a store of its own.
        ExpectEveryEntryBack(options, GetParam().sizes);
    }
}

void ExpectEveryEntryBack(const TranscriptStore::Options& options,
                          const std::vector<qsizetype>& sizes)
{
    // Four colours in rotation, so that neighbouring entries differ and a colour read from the
    // wrong entry is noticed.
    const QColor colours[] = {QColor(0, 0, 0), QColor(0, 0, 128), QColor(0, 128, 0),
                              QColor(255, 0, 0)};
    TranscriptStore store(options);
    std::vector<QByteArray> added;
    for (qsizetype size : sizes) {
        // The seed is the number of entries added before this one, since the argument is evaluated
        // before push_back() grows the vector. Entry i therefore holds Pattern(size, i).
        added.push_back(Pattern(size, int(added.size())));
        // Here the vector has already grown, so entry 0 takes colours[1] and entry 3 takes
        // colours[0]. The check below uses (i + 1) % 4 for the same reason.
        store.append(added.back(), colours[added.size() % 4]);
    }
    ASSERT_EQ(store.count(), qsizetype(added.size()));
    qint64 total = 0;
    for (qsizetype i = 0; i < store.count(); ++i) {
        EXPECT_EQ(store.bytes(i).toByteArray(), added[i]) << "entry " << i;
        EXPECT_EQ(store.colour(i), colours[(i + 1) % 4]) << "entry " << i;
        // An entry starts where the bytes of all earlier entries end. Sizes 0, 0, 5, 0 give the
        // starts 0, 0, 0, 5 and a total of 5, so empty entries share a start with their successor.
        EXPECT_EQ(store.start(i), total);
        total += added[i].size();
    }
    EXPECT_EQ(store.totalBytes(), total);
}

// With 4096-byte blocks, an entry of 8192 bytes is itself larger than a block, and two entries of
// 3001 bytes do not fit in one. The last two rows put tiny entries right behind huge ones, where a
// block sized for one entry must not take in the next by mistake.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreEntries,
    testing::Values(EntriesCase{"empty_entries", {0, 0, 5, 0}},
                    EntriesCase{"filling_blocks_exactly", std::vector<qsizetype>(300, 8192)},
                    EntriesCase{"crossing_block_ends", std::vector<qsizetype>(500, 3001)},
                    EntriesCase{"larger_than_a_block", {10, 3 << 20, 7, (1 << 20) + 1, 0, 1 << 20}},
                    EntriesCase{"small_after_large", {(2 << 20) + 5, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// The chunk is the size of each append; smaller chunks mean more entries, and so more index, for
// the same amount of bytes.
struct MemoryCase {
    const char* name;
    qsizetype chunk;
};

class StoreMemory : public testing::TestWithParam<MemoryCase> {};

// Appends 50 MiB, waits for the writer, and compares the memory still held with a limit that grows
// with the number of entries but not with their bytes. Reads come after that comparison, so blocks
// they load cannot disturb it.
TEST_P(StoreMemory, KeepsOnlyTheNewestBlocksInMemoryAndTheRestInAnUnlinkedFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const qint64 total = 50 << 20;
    const QByteArray chunk = Pattern(GetParam().chunk, 1);
    // Blocks of 1 MiB, four of them cached, and a bound of 8 MiB, far below the 50 MiB appended.
    TranscriptStore store({1 << 20, 4, 8 << 20, folder.path()});
    // The last append may pass the total: chunks of 8192 bytes make exactly 6400 entries, while
    // chunks of 8000 make 6554 entries and 52,432,000 bytes. Later checks use store.count() for
    // this reason.
    for (qint64 added = 0; added < total; added += chunk.size())
        store.append(chunk, Qt::blue);
    WaitForWrites(store);
    // The cached blocks, the newest one, a spare, and the index: nothing in proportion to the
    // bytes.
    const qint64 index = store.count() * qint64(sizeof(qint64) + sizeof(QRgba64)) * 2;
    // The limit is 7 MiB plus the index allowance. That allowance is 32 bytes an entry, twice the
    // 16 of a start and a colour, so 6400 entries add 204,800 bytes.
    EXPECT_LE(store.bytesHeld(), (6 << 20) + index + (1 << 20));
    // A failed write would keep blocks in memory for another reason, so the limit above means
    // something only when no write failed.
    EXPECT_FALSE(store.takeWriteFailure());
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "the file has no name";
    // The first and the middle entry are far older than anything the cache can still hold, so
    // these reads have to come from the file.
    EXPECT_EQ(store.bytes(0).toByteArray(), chunk);
    EXPECT_EQ(store.bytes(store.count() / 2).toByteArray(), chunk);
}

INSTANTIATE_TEST_SUITE_P(Table, StoreMemory,
                         testing::Values(MemoryCase{"full_reads", 8192},
                                         MemoryCase{"odd_reads", 8000},
                                         MemoryCase{"short_reads", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

// All 200,000 one-byte entries fit in a single 1 MiB block, so nearly everything beyond their own
// bytes is bookkeeping. The limit is 1 MiB for the block plus 32 bytes an entry, 7,448,576 bytes
// in all.
TEST(StoreMemory, IndexCostsAFewWordsPerEntry)
{
    QTemporaryDir folder;
    TranscriptStore store({1 << 20, 8, 64 << 20, folder.path()});
    const qsizetype entries = 200000;
    for (qsizetype i = 0; i < entries; ++i)
        store.append("-", Qt::black);
    EXPECT_LE(store.bytesHeld() - store.totalBytes(), (1 << 20) + entries * 2 * 16);
}

// Past the newest few chunks of entries, the index lives in a file of its own: every entry's
// start, colour, time and stream offset come back exactly, through the store and a snapshot.
TEST(StoreMemory, IndexOfMillionsOfEntriesCostsDiskNotMemory)
{
    QTemporaryDir folder;
    TranscriptStore store({1 << 20, 8, 64 << 20, folder.path()});
    const qsizetype entries = 1000000;
    // Two colours make two streams, even entries in one and odd entries in the other, which the
    // stream offsets below rely on.
    const QColor colours[] = {Qt::darkBlue, Qt::darkGreen};
    for (qsizetype i = 0; i < entries; ++i) {
        // Ten notes, at entries 7, 100007 and so on up to 900007, are spread through the index. A
        // note takes an entry number but adds nothing to the starts or to either stream.
        if (i % 100000 == 7)
            store.appendNote("note", Qt::red);
        else
            store.append(QByteArray(int(1 + i % 3), 'e'), colours[i % 2], 1000 + i);
    }
    // Once the index's writes are done, the chunks that follow let go of what they took.
    for (int round = 0; round < 2; ++round) {
        while (store.indexSpill()->backlog() > 0)
            ::usleep(1000);
        // These entries stand behind the million that are checked, so the entry numbers below
        // `entries` keep their meaning. The first of them is entry number `entries`, read through
        // the snapshot at the end.
        for (int i = 0; i < 4096; ++i)
            store.append("last", Qt::black, 5);
    }
    WaitForWrites(store);
    // At 16 bytes for a start and a colour alone, a million entries would need about 16 MB, so
    // staying under 4 MiB requires most of the index to be out of memory.
    EXPECT_LT(store.bytesHeld() - store.totalBytes(), 4 << 20) << "the index left memory";
    TranscriptStore::Snapshot snapshot = store.snapshot();
    // Running totals computed apart from the store: one for the start of each entry, and one per
    // colour for the stream offsets.
    qint64 start = 0, streams[2] = {0, 0};
    for (qsizetype i = 0; i < entries; ++i) {
        const bool note = i % 100000 == 7;
        const int size = note ? 0 : int(1 + i % 3);
        // Entries 0, 1 and 2 have 1, 2 and 3 bytes, so entry 2 starts at 3. Its stream offset is
        // 1, because only entry 0 came before it in the same colour.
        ASSERT_EQ(store.start(i), start) << "entry " << i;
        ASSERT_EQ(snapshot.start(i), start) << "entry " << i;
        ASSERT_EQ(store.colour(i), note ? QColor(Qt::red) : colours[i % 2]) << "entry " << i;
        // appendNote() was given no time and belongs to neither stream, so a note is compared by
        // its start and colour only and leaves the running totals alone.
        if (note)
            continue;
        ASSERT_EQ(store.time(i), 1000 + i) << "entry " << i;
        ASSERT_EQ(snapshot.time(i), 1000 + i) << "entry " << i;
        ASSERT_EQ(store.streamOffset(i), streams[i % 2]) << "entry " << i;
        streams[i % 2] += size;
        start += size;
    }
    // Entry 999998 has 1 + 999998 % 3 = 3 bytes, so "eee" is expected.
    EXPECT_EQ(store.bytes(entries - 2).toByteArray(), QByteArray(int(1 + (entries - 2) % 3), 'e'));
    EXPECT_EQ(snapshot.bytes(entries).toByteArray(), "last");
}

// Entries without a peer cost no peer column; from the first peer on, the column lives on disk as
// the others do, and every entry's peer comes back through the store and a snapshot.
TEST(StoreMemory, PeersCostNothingUntilTheFirstThenDiskNotMemory)
{
    QTemporaryDir folder;
    TranscriptStore store({1 << 20, 8, 64 << 20, folder.path()});
    // A twin that gets the same bytes, colours and times but no peers, as the measure of what a
    // store without a peer column holds.
    TranscriptStore peerless({1 << 20, 8, 64 << 20, folder.path()});
    // Fewer entries before the first peer than a column keeps in memory: the two stores' columns
    // then hold the same, whenever their writer threads run.
    const qsizetype before = 5000, entries = 1000000;
    // Peer 0 stands for no peer. Entry 5000 still gets 0, since 5000 % 5 is 0, so entry 5001 is
    // the first with a peer; after that every fifth entry again has none.
    const auto peerOf = [&](qsizetype i) { return i < before ? 0u : quint32(i % 5); };
    for (qsizetype i = 0; i < entries; ++i) {
        store.append("e", Qt::darkBlue, 1000 + i, Data, peerOf(i));
        peerless.append("e", Qt::darkBlue, 1000 + i);
        // Compared right after entry 4999, while both stores have had identical input. One append
        // with a peer would start the column and make the two differ.
        if (i == before - 1)
            ASSERT_EQ(store.bytesHeld(), peerless.bytesHeld()) << "no peer column yet";
    }
    for (int round = 0; round < 2; ++round) {
        while (store.indexSpill()->backlog() > 0)
            ::usleep(1000);
        // Peer 7 is above the 0 to 4 used before, so the largest peer can tell that these later
        // entries were counted.
        for (int i = 0; i < 4096; ++i)
            store.append("last", Qt::black, 5, Data, 7);
    }
    WaitForWrites(store);
    EXPECT_LT(store.bytesHeld() - store.totalBytes(), 4 << 20) << "the peers left memory";
    TranscriptStore::Snapshot snapshot = store.snapshot();
    for (qsizetype i = 0; i < entries; ++i) {
        ASSERT_EQ(store.peer(i), peerOf(i)) << "entry " << i;
        ASSERT_EQ(snapshot.peer(i), peerOf(i)) << "entry " << i;
    }
    EXPECT_EQ(snapshot.peer(store.count() - 1), 7u);
    EXPECT_EQ(store.largestPeer(), 7u);
}

// Two 1000-byte entries do not fit in 1024 bytes, so each entry has a block of its own, and with a
// one-block cache each read of another entry pushes the previous block out.
TEST(StoreFile, BytesLookedAtStayValidWhileTheCacheMovesOn)
{
    QTemporaryDir folder;
    TranscriptStore store({1024, 1, 1 << 20, folder.path()});
    for (int i = 0; i < 64; ++i)
        store.append(Pattern(1000, i), Qt::black);
    // Held across all the reads below. The result must keep its bytes alive by itself, because the
    // cache moves on to other blocks meanwhile.
    const TranscriptStore::Data first = store.bytes(0);
    // Visits entries 63, 56 and so on down to 0, newest first, ending on the very entry that
    // `first` still refers to.
    for (qsizetype i = store.count() - 1; i >= 0; i -= 7)
        ASSERT_EQ(store.bytes(i).toByteArray(), Pattern(1000, int(i))) << "entry " << i;
    EXPECT_EQ(first.toByteArray(), Pattern(1000, 0));
}

// An environment variable set (or unset, for a null value) until the end of the scope.
class ScopedEnvironment {
public:
    // The old state is read in the initialiser list, before the body changes the variable. The
    // name is kept as a pointer, so it must outlive the object, as a string literal does.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        // Null and empty differ here: a null array unsets the variable, while an empty one that is
        // not null sets it to an empty value.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // `had_` tells a variable that was unset from one that was set but empty, which the saved
    // value alone would not show.
    ~ScopedEnvironment() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Descriptors of this process open on a file in the folder, named or unlinked.
int DescriptorsIn(const QString& folder)
{
    // The links under /proc name real paths, so the folder must exist and be made canonical first,
    // or a symbolic link on the way would prevent a match. The closing slash keeps "tmp" from
    // matching "tmp2/file".
    const std::string prefix = QFileInfo(folder).canonicalFilePath().toStdString() + '/';
    int count = 0;
    std::error_code error;
    // Linux keeps the former path in the link of an unlinked file and appends a mark at its end,
    // so comparing the beginning still works. The error_code overloads do not throw: a descriptor
    // that cannot be read gives an empty path and counts as zero.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        count += std::filesystem::read_symlink(fd.path(), error).string().starts_with(prefix);
    return count;
}

struct FolderCase {
    const char* name;
    const char* cacheHome;  // under the scratch folder; null: unset
    const char* tmpdir;
    const char* expected;  // the folder of the store's file, under the scratch folder
};

// Lets gtest show a case by its name; by default it would dump the struct's raw bytes.
void PrintTo(const FolderCase& folderCase, std::ostream* out) { *out << folderCase.name; }

class StoreFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(StoreFolder, DefaultFolderFollowsTheEnvironment)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // "tmp" is made beforehand but "cache" is not, so in the case with a cache home the store has
    // to create the path itself.
    QDir(scratch.path()).mkpath("tmp");
    // A null name becomes a null array, which ScopedEnvironment takes as "unset".
    const auto under = [&](const char* name) {
        return name ? QFile::encodeName(scratch.filePath(name)) : QByteArray();
    };
    // Both variables are in place before the store exists, and being declared first they are
    // restored after it has gone.
    ScopedEnvironment cacheHome("XDG_CACHE_HOME", under(GetParam().cacheHome));
    ScopedEnvironment tmpdir("TMPDIR", under(GetParam().tmpdir));
    // An empty folder in the options asks for the default one, which is what the environment
    // decides.
    TranscriptStore store({4096, 1, 1 << 20, QString()});
    for (int i = 0; i < 4; ++i)
        store.append(Pattern(4096, i), Qt::black);
    WaitForWrites(store);
    EXPECT_FALSE(store.takeWriteFailure());
    // Exactly one descriptor must lie in the expected folder. The file has no name to look for, so
    // the open descriptor is the evidence of where it was made.
    EXPECT_EQ(DescriptorsIn(scratch.filePath(GetParam().expected)), 1);
    EXPECT_EQ(store.bytes(0).toByteArray(), Pattern(4096, 0));
}

// The first row sets both variables and shows that the cache home wins over TMPDIR. The store adds
// a folder of its own beneath the cache home, but uses TMPDIR as it is.
INSTANTIATE_TEST_SUITE_P(Table, StoreFolder,
                         testing::Values(FolderCase{"cache_home", "cache", "tmp", "cache/vastel"},
                                         FolderCase{"tmpdir_without_cache_home", nullptr, "tmp",
                                                    "tmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FullCase {
    const char* name;
    bool tinyFileSystem;  // else a folder that cannot be made
};

class StoreFull : public testing::TestWithParam<FullCase> {};

TEST_P(StoreFull, SaysSoOnceKeepsTheNewestAndMarksWhatWasDropped)
{
    QTemporaryDir scratch;
    // Declared after `scratch` and before the store, so destruction runs store, mount, folder, and
    // nothing is still in use when its support goes away.
    std::optional<ScratchMount> small;
    // The parent of this path is created below as a regular file, so no folder can be made beneath
    // it.
    QString folder = scratch.filePath("not-a-folder/vastel");
    if (GetParam().tinyFileSystem) {
        small.emplace(scratch.path(), "size=64k");
        if (!small->mounted())
            GTEST_SKIP() << qPrintable(small->failure());
        folder = scratch.path();
    } else {
        QFile blocker(scratch.filePath("not-a-folder"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const qint64 bound = 128 << 10;
    // Blocks of 16 KiB hold sixteen of the 1024-byte entries each. The bound of 128 KiB leaves
    // room for about 128 of the 1024 entries once the disk takes no more.
    TranscriptStore store({16 << 10, 2, bound, folder});
    const int entries = 1024;  // 1 MiB in all
    std::vector<int> failures;
    qsizetype removed = 0;
    // Both results are asked for after every append, and taking one resets it. A failure announced
    // again for each later block would therefore appear in the list more than once.
    for (int i = 0; i < entries; ++i) {
        store.append(Pattern(1024, i), Qt::blue);
        if (store.takeWriteFailure())
            failures.push_back(i);
        // `removed` is how far the entry count shrank, which is one less than the number of
        // entries dropped, because the marker takes a place. Later drops join the same marker, so
        // the sum stays one short overall.
        if (const auto dropped = store.takeDropped())
            removed += dropped->removed;
    }
    WaitForWrites(store);
    // The last outcomes may come in with WaitForWrites() and not with an append; the index
    // `entries` stands for "after the loop".
    if (store.takeWriteFailure())
        failures.push_back(entries);
    if (const auto dropped = store.takeDropped())
        removed += dropped->removed;
    ASSERT_EQ(failures.size(), 1u) << "said once";
    EXPECT_GT(removed, 0);
    EXPECT_EQ(store.count(), entries - removed);
    // The total still counts dropped bytes, so starts and positions after the gap do not move.
    EXPECT_EQ(store.totalBytes(), qint64(entries) * 1024);
    // The limit is 131,072 for the bound, 65,536 for four blocks and 65,536 for the index: 262,144
    // bytes, a quarter of what was appended.
    EXPECT_LE(store.bytesHeld(), bound + (16 << 10) * 4 + entries * 64);

    // What the file took comes back; then one red entry tells of what was dropped; then the newest.
    qsizetype entry = 0;
    // Stops at the red marker. When the folder cannot be made, nothing reached a file and the
    // marker is entry 0; on the tiny file system, the blocks that fitted come first.
    while (entry < store.count() && store.colour(entry) != QColor(Qt::red)) {
        ASSERT_EQ(store.bytes(entry).toByteArray(), Pattern(1024, int(entry))) << "entry " << entry;
        ++entry;
    }
    ASSERT_LT(entry, store.count()) << "no entry marks the dropped bytes";
    // The marker spans the bytes it replaces and not the length of its own text, so the gap is
    // found from the starts on either side.
    const qint64 droppedBytes = store.start(entry + 1) - store.start(entry);
    EXPECT_EQ(store.bytes(entry).toByteArray(),
              "*** " + QByteArray::number(droppedBytes)
                  + " bytes dropped here: there was no room to keep them");
    // If entries 0 to 799 were dropped, the count fell by 799 and the marker spans 800 * 1024
    // bytes.
    EXPECT_EQ(droppedBytes, (removed + 1) * 1024);
    // Adding `removed` turns a present entry number into the original one: with 800 dropped from
    // the front, entry 1 is the original 800, which is 1 + 799.
    for (qsizetype newer = entry + 1; newer < store.count(); ++newer)
        ASSERT_EQ(store.bytes(newer).toByteArray(), Pattern(1024, int(newer + removed)))
            << "entry " << newer;
    // At least 112 entries must follow the marker: the 128 that the bound allows, less one block
    // of sixteen, since whole blocks are dropped.
    EXPECT_GE(store.count() - entry - 1, bound / 1024 - 16)
        << "the newest are kept up to the bound";
}

INSTANTIATE_TEST_SUITE_P(Table, StoreFull,
                         testing::Values(FullCase{"tiny_file_system", true},
                                         FullCase{"folder_cannot_be_made", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DroppedPeersCase {
    const char* name;
    int firstPeered;  // the first entry with a peer: among those dropped, or after them
};

class StoreDropsPeers : public testing::TestWithParam<DroppedPeersCase> {};

// Entries dropped for want of room take their peers with them: the marker has none, and every
// entry kept keeps its own.
TEST_P(StoreDropsPeers, KeepsEachRemainingEntrysPeer)
{
    QTemporaryDir scratch;
    QFile blocker(scratch.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    TranscriptStore store({16 << 10, 2, 128 << 10, scratch.filePath("not-a-folder/vastel")});
    const int entries = 1024;
    // Entries before the first peered one have none, and afterwards every third has none as well,
    // so kept entries with and without a peer are mixed.
    const auto peerOf = [&](int i) { return i < GetParam().firstPeered ? 0u : quint32(i % 3); };
    qsizetype removed = 0;
    for (int i = 0; i < entries; ++i) {
        store.append(Pattern(1024, i), Qt::blue, -1, Data, peerOf(i));
        if (const auto dropped = store.takeDropped())
            removed += dropped->removed;
    }
    ASSERT_GT(removed, 0);
    // Nothing can reach a file here, so the marker has to be the first entry; the loop below
    // relies on this by starting at 1.
    ASSERT_EQ(store.colour(0), QColor(Qt::red)) << "the oldest were dropped";
    EXPECT_EQ(store.peer(0), 0u);
    for (qsizetype entry = 1; entry < store.count(); ++entry) {
        ASSERT_EQ(store.bytes(entry).toByteArray(), Pattern(1024, int(entry + removed)));
        ASSERT_EQ(store.peer(entry), peerOf(int(entry + removed))) << "entry " << entry;
    }
}

// With 50, the peers begin among entries long since dropped, and the column must shrink along with
// them. With 1000, the column begins only after drops have already renumbered the entries.
INSTANTIATE_TEST_SUITE_P(Table, StoreDropsPeers,
                         testing::Values(DroppedPeersCase{"among_the_dropped", 50},
                                         DroppedPeersCase{"after_the_dropped", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFile, FailureComesBackFromTheWriterWithoutAnotherAppend)
{
    QTemporaryDir folder;
    ScratchMount small(folder.path(), "size=64k");
    if (!small.mounted())
        GTEST_SKIP() << qPrintable(small.failure());
    TranscriptStore store({16 << 10, 2, 1 << 20, folder.path()});
    // Atomic because the handler runs on the writer's thread while the test polls the count.
    std::atomic<int> calls = 0;
    store.setWriteProgressHandler([&] { ++calls; });
    // Five full blocks and a sixth begun: more than the file system has room for.
    for (int i = 0; i < 81; ++i)
        store.append(Pattern(1024, i), Qt::blue);
    // Gives the writer about five seconds and calls nothing on the store meanwhile, so a call of
    // the handler cannot have been prompted by an append or a collect.
    for (int waited = 0; calls == 0 && waited < 5000; ++waited)
        ::usleep(1000);
    ASSERT_GT(calls, 0) << "the writer tells of its failure";
    WaitForWrites(store);
    const std::optional<QString> failure = store.takeWriteFailure();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(std::strerror(ENOSPC))) << qPrintable(*failure);
    // The 81 KiB lie well under the 1 MiB bound, so the failed write may not cost a single entry:
    // what is not in the file must still be in memory.
    for (qsizetype i = 0; i < store.count(); ++i)
        ASSERT_EQ(store.bytes(i).toByteArray(), Pattern(1024, int(i))) << "entry " << i;
}

// A writer held back: what waits for the file stays readable, the backlog says when to wait and
// the handler when to go on; clearing or ending the store meanwhile neither hangs nor mixes runs.
class StoreBacklog : public testing::Test {
protected:
    // The handler is set and the writer held before the first append, so a test knows exactly
    // which blocks wait until it releases them.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        store.setWriteProgressHandler([this] { ++calls; });
        store.setWritesHeld(true);
    }
    // The seeds run on from the given one, so Append(16, 0) followed by Append(12, 16) leaves
    // entry i holding Pattern(1000, i).
    void Append(int count, int seed)
    {
        for (int i = 0; i < count; ++i)
            store.append(Pattern(1000, seed + i), Qt::blue);
    }
    // Gives up after about five seconds and reports that as false, so the caller can add its own
    // message.
    bool WaitForCall(int atLeast)
    {
        for (int waited = 0; calls < atLeast && waited < 5000; ++waited)
            ::usleep(1000);
        return calls >= atLeast;
    }

    // Must come before the store, whose initialiser uses the folder's path; it is also destroyed
    // after the store for the same reason.
    QTemporaryDir folder;
    // 4 KiB blocks, each holding four 1000-byte entries; over 16 KiB waiting is behind.
    TranscriptStore store{{4096, 1, 1 << 20, folder.path(), 16 << 10}};
    std::atomic<int> calls = 0;
};

TEST_F(StoreBacklog, HeldBlocksStayReadableAndTheBacklogSaysWhenToWaitAndWhenToGoOn)
{
    Append(4 * 4, 0);  // three full blocks sealed
    // The fourth block is full but stays open until another entry needs room, so three blocks
    // wait. The backlog counts entry bytes, 4000 a block and not 4096, and 12,000 is below the
    // bound of 16,384.
    EXPECT_EQ(store.writeBacklog(), 3 * 4000);
    EXPECT_FALSE(store.writesBehind());
    Append(4 * 3, 16);
    // With 28 entries, six blocks are sealed and the seventh is open. Their 24,000 bytes exceed
    // 16,384, so the store is now behind.
    EXPECT_EQ(store.writeBacklog(), 6 * 4000);
    EXPECT_TRUE(store.writesBehind());
    for (qsizetype i = 0; i < store.count(); ++i)
        ASSERT_EQ(store.bytes(i).toByteArray(), Pattern(1000, int(i))) << "entry " << i;
    EXPECT_GE(store.bytesHeld(), 6 * 4096) << "waiting blocks are in memory";
    EXPECT_EQ(calls, 0);

    store.setWritesHeld(false);
    // The backlog falls from 24,000 by 4000 a block, and half the bound is 8192, so the fourth
    // block written, which leaves 8000, is the one that brings the call.
    ASSERT_TRUE(WaitForCall(1)) << "told once the backlog fell to half the bound";
    WaitForWrites(store);
    EXPECT_FALSE(store.writesBehind());
    EXPECT_EQ(store.writeBacklog(), 0);
    EXPECT_FALSE(store.takeWriteFailure());
    EXPECT_LT(store.bytesHeld(), 4 * 4096) << "written blocks left memory";
    for (qsizetype i = 0; i < store.count(); ++i)
        ASSERT_EQ(store.bytes(i).toByteArray(), Pattern(1000, int(i)))
            << "entry " << i << " read back";
}

TEST_F(StoreBacklog, ClearWhileBlocksWaitStartsAfreshAndEndingWhileHeldDoesNotHang)
{
    Append(40, 0);
    ASSERT_GT(store.writeBacklog(), 0);
    store.clear();
    // Clearing empties the backlog at once, although the writer is still held and has written
    // nothing.
    EXPECT_EQ(store.writeBacklog(), 0);
    EXPECT_FALSE(store.writesBehind());
    store.setWritesHeld(false);
    // Seeds from 1000 on give other bytes than the first run's at the same entry numbers, so a
    // block left over from before the clear would be noticed.
    Append(40, 1000);
    WaitForWrites(store);
    ASSERT_EQ(store.count(), 40);
    EXPECT_EQ(store.totalBytes(), 40 * 1000);
    for (qsizetype i = 0; i < store.count(); ++i)
        ASSERT_EQ(store.bytes(i).toByteArray(), Pattern(1000, 1000 + int(i))) << "entry " << i;
    // There is no check after this point: the test passes by the store's destructor returning
    // although its writer is held with blocks waiting.
    store.setWritesHeld(true);
    Append(40, 2000);  // left waiting when the store ends
}

// What happens to the store while the snapshot is being read. Appends go on in all three cases;
// the other two values add a clear or a full disk.
enum class AfterSnapshot { Appends, Clear, Drops };

struct SnapshotCase {
    const char* name;
    AfterSnapshot after;
};

class StoreSnapshot : public testing::TestWithParam<SnapshotCase> {};

// A snapshot read on another thread gives every entry as it was, while the store appends, clears
// or drops the blocks the disk did not take.
TEST_P(StoreSnapshot, GivesTheEntriesAsTheyWereWhileTheStoreGoesOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::optional<ScratchMount> small;
    // The tiny file system makes writes fail, which is what later forces the store to drop blocks.
    if (GetParam().after == AfterSnapshot::Drops) {
        small.emplace(folder.path(), "size=64k");
        if (!small->mounted())
            GTEST_SKIP() << qPrintable(small->failure());
    }
    TranscriptStore store({4096, 1, 64 << 10, folder.path()});
    // Sizes from 1000 to 1006 still fit four to a block. Notes follow entries 0, 50, 100 and 150,
    // so the snapshot has to cope with both sorts of entry.
    for (int i = 0; i < 200; ++i) {
        store.append(Pattern(1000 + i % 7, i), i % 2 ? Qt::blue : Qt::green, 1000 * i);
        if (i % 50 == 0)
            store.appendNote("note " + QByteArray::number(i), Qt::red);
    }
    WaitForWrites(store);
    // Checks that the case is set up as meant before the snapshot is taken: a write has failed if
    // and only if drops are wanted.
    ASSERT_EQ(store.takeWriteFailure().has_value(), GetParam().after == AfterSnapshot::Drops);
    struct Entry {
        QByteArray bytes;
        QRgba64 colour;
        qint64 time;
    };
    std::vector<Entry> expected;
    // The store's own answers are the reference, read before the snapshot. Colours are kept as
    // QRgba64, the form in which the snapshot gives them.
    for (qsizetype i = 0; i < store.count(); ++i)
        expected.push_back({store.bytes(i).toByteArray(), store.colour(i).rgba64(), store.time(i)});

    TranscriptStore::Snapshot snapshot = store.snapshot();
    std::vector<Entry> read;
    // Until the join, `read` and the snapshot belong to this thread, and the main thread touches
    // only the store.
    std::thread reader([&] {
        for (qsizetype i = 0; i < snapshot.count(); ++i)
            read.push_back({snapshot.bytes(i).toByteArray(), snapshot.colour(i), snapshot.time(i)});
    });
    if (GetParam().after == AfterSnapshot::Clear)
        store.clear();
    qsizetype removed = 0;
    // These two million bytes far exceed the 64 KiB bound, so a store whose disk is full is
    // certain to drop blocks while or after the reader runs.
    for (int i = 0; i < 2000; ++i) {
        store.append(Pattern(1000, 5000 + i), Qt::blue);
        if (const auto dropped = store.takeDropped())
            removed += dropped->removed;
    }
    // Joined before any ASSERT can return from the test, since destroying a thread that is still
    // joinable ends the program. It also makes `read` ready for use here.
    reader.join();
    WaitForWrites(store);
    if (const auto dropped = store.takeDropped())
        removed += dropped->removed;
    EXPECT_EQ(removed > 0, GetParam().after == AfterSnapshot::Drops);

    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(read[i].bytes, expected[i].bytes) << "entry " << i;
        ASSERT_EQ(read[i].colour, expected[i].colour) << "entry " << i;
        ASSERT_EQ(read[i].time, expected[i].time) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StoreSnapshot,
                         testing::Values(SnapshotCase{"appends", AfterSnapshot::Appends},
                                         SnapshotCase{"clear", AfterSnapshot::Clear},
                                         SnapshotCase{"drops", AfterSnapshot::Drops}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

const QColor Navy(0, 0, 128);
const QColor Green(0, 128, 0);

TEST(StoreStreams, EachColourCountsItsOwnBytesAcrossEntriesUntilCleared)
{
    QTemporaryDir folder;
    TranscriptStore store({4096, 1, 1 << 20, folder.path()});
    store.append(Pattern(3000, 1), Navy);
    store.append("hello", Green);
    store.append("*** Connection terminated", Qt::black, -1, TranscriptStore::Kind::Status);
    store.appendNote("a note", Qt::red);
    // The first three entries leave too little of the 4096 bytes for another 3000, so this stream
    // goes on in a new block.
    store.append(Pattern(3000, 2), Navy);  // in a block of its own
    store.append("", Navy);
    store.append("again", Green);
    // Navy runs 0, 3000, 6000, and the empty entry gets an offset without moving it. Green runs 0,
    // 5. The status line and the note belong to no stream and give -1.
    const qint64 offsets[] = {0, 0, -1, -1, 3000, 6000, 5};
    for (qsizetype i = 0; i < store.count(); ++i)
        EXPECT_EQ(store.streamOffset(i), offsets[i]) << "entry " << i;
    store.clear();
    store.append("x", Green);
    EXPECT_EQ(store.streamOffset(0), 0);
}

// Entries of two peers interleaved: each (direction, peer) counts its own bytes, and the entries
// without a peer are a stream of their own.
TEST(StoreStreams, EachPeerOfEachColourCountsItsOwnBytes)
{
    QTemporaryDir folder;
    TranscriptStore store({4096, 1, 1 << 20, folder.path()});
    struct Step {
        QByteArray bytes;
        QColor colour;
        quint32 peer;
        qint64 offset;
    };
    // Worked through for navy and peer 1: "one-1" has 5 bytes and "one-22" has 6, so the offsets
    // are 0, 5 and 11. For peer 2, the 5000 bytes at offset 11 move the next entry to 5011.
    const Step steps[] = {
        {"none", Navy, 0, 0},     {"one-1", Navy, 1, 0},
        {"two-1", Navy, 2, 0},    {"to-one", Green, 1, 0},
        {"one-22", Navy, 1, 5},   {"to-two", Green, 2, 0},
        {"two-22", Navy, 2, 5},   {"none2", Navy, 0, 4},
        {"to-one!", Green, 1, 6}, {Pattern(5000, 1), Navy, 2, 11},
        {"two-3", Navy, 2, 5011}, {"one-3", Navy, 1, 11},
    };
    for (const Step& step : steps)
        store.append(step.bytes, step.colour, -1, Data, step.peer);
    // A status line may name a peer without being part of its stream: the peer comes back, but the
    // offset is -1.
    store.append("*** Peer #1 closed", Qt::black, -1, TranscriptStore::Kind::Status, 1);
    for (qsizetype i = 0; i < qsizetype(std::size(steps)); ++i) {
        EXPECT_EQ(store.streamOffset(i), steps[i].offset) << "entry " << i;
        EXPECT_EQ(store.peer(i), steps[i].peer) << "entry " << i;
    }
    EXPECT_EQ(store.streamOffset(store.count() - 1), -1);
    EXPECT_EQ(store.peer(store.count() - 1), 1u);
    EXPECT_EQ(store.largestPeer(), 2u);
    // Clearing forgets each peer's count, so peer 1 starts again at 0 and not at 16. The second
    // clear shows that the peers themselves and the largest one are forgotten too.
    store.clear();
    store.append("x", Navy, -1, Data, 1);
    EXPECT_EQ(store.streamOffset(0), 0);
    store.clear();
    store.append("y", Navy);
    EXPECT_EQ(store.peer(0), 0u);
    EXPECT_EQ(store.largestPeer(), 0u);
}

// `carried` is the number of bytes at the end of the first entry that are shown with the second.
// The two texts are what is displayed then; peers left out are 0, meaning none.
struct CarryCase {
    const char* name;
    QByteArray first, second;
    QColor secondColour;
    TranscriptStore::Kind secondKind;
    int carried;
    QByteArray firstText, secondText;
    quint32 firstPeer = 0, secondPeer = 0;
};

class StoreCarries : public testing::TestWithParam<CarryCase> {};

TEST_P(StoreCarries, ACharacterTwoEntriesOfAStreamShareShowsWholeInTheSecond)
{
    const CarryCase& c = GetParam();
    // The second block size equals the first entry's length, so that entry fills its block and the
    // next one has to go into another.
    for (const qint64 blockSize : {qint64(1) << 20, c.first.size()}) {
        SCOPED_TRACE(testing::Message() << "block size " << blockSize);
        QTemporaryDir folder;
        TranscriptStore store({blockSize, 1, 1 << 20, folder.path()});
        store.append(c.first, Navy, -1, Data, c.firstPeer);
        store.append(c.second, c.secondColour, -1, c.secondKind, c.secondPeer);
        // Entries in blocks of their own never share a character.
        const bool shared = blockSize > c.first.size();
        EXPECT_EQ(store.carried(1), shared ? c.carried : 0);
        EXPECT_EQ(store.text(0).toByteArray(), shared ? c.firstText : c.first);
        EXPECT_EQ(store.text(1).toByteArray(), shared ? c.secondText : c.second);
        for (qsizetype i = 0; i < 2; ++i)
            EXPECT_EQ(store.textSize(i), store.text(i).size()) << "entry " << i;
        // Carrying changes only what is displayed: the stored bytes keep the boundary at which
        // they arrived.
        EXPECT_EQ(store.bytes(0).toByteArray(), c.first);
        EXPECT_EQ(store.bytes(1).toByteArray(), c.second);
    }
}

// In "two_bytes_of_three", e2 82 waits for ac, so two bytes move to the second entry. Nothing
// moves when the second entry does not complete the character, when the first already ends with a
// whole one, or when the entries differ in colour, kind or peer.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreCarries,
    testing::Values(
        CarryCase{"two_bytes_of_three", "x\xe2\x82", "\xac y", Navy, Data, 2, "x",
                  "\xe2\x82\xac y"},
        CarryCase{"one_byte_of_four", "\xf0", "\x9f\x98\x80!", Navy, Data, 1, "",
                  "\xf0\x9f\x98\x80!"},
        CarryCase{"after_a_carried_character", "\xe2\x82\xac\xc3", "\xb6", Navy, Data, 1,
                  "\xe2\x82\xac", "\xc3\xb6"},
        CarryCase{"not_continued", "x\xe2", "y", Navy, Data, 0, "x\xe2", "y"},
        CarryCase{"still_not_whole", "x\xe2", "\x82", Navy, Data, 0, "x\xe2", "\x82"},
        CarryCase{"whole_already", "x\xc3\xb6", "\xb6", Navy, Data, 0, "x\xc3\xb6", "\xb6"},
        CarryCase{"other_stream", "x\xe2\x82", "\xac", Green, Data, 0, "x\xe2\x82", "\xac"},
        CarryCase{"status_line", "x\xe2\x82", "\xac", Navy, TranscriptStore::Kind::Status, 0,
                  "x\xe2\x82", "\xac"},
        CarryCase{"same_peer", "x\xe2\x82", "\xac y", Navy, Data, 2, "x", "\xe2\x82\xac y", 3, 3},
        CarryCase{"other_peer", "x\xe2\x82", "\xac", Navy, Data, 0, "x\xe2\x82", "\xac", 1, 2},
        CarryCase{"peer_after_none", "x\xe2\x82", "\xac", Navy, Data, 0, "x\xe2\x82", "\xac", 0,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The transcript's byte store: exact bytes and colours back, and memory in proportion to what it holds.
#include "controls/TranscriptStore.h"

#include <gtest/gtest.h>

namespace {

QByteArray Pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) % 256);
    return bytes;
}

struct EntriesCase {
    const char* name;
    std::vector<qsizetype> sizes;
};

class StoreEntries : public testing::TestWithParam<EntriesCase> {};

TEST_P(StoreEntries, GivesBackEveryEntryExactlyWithItsColour)
{
    const QColor colours[] = {QColor(0, 0, 0), QColor(0, 0, 128), QColor(0, 128, 0), QColor(255, 0, 0)};
    TranscriptStore store;
    std::vector<QByteArray> added;
    for (qsizetype size : GetParam().sizes) {
        added.push_back(Pattern(size, int(added.size())));
        store.Append(added.back(), colours[added.size() % 4]);
    }
    ASSERT_EQ(store.Count(), qsizetype(added.size()));
    qint64 total = 0;
    for (qsizetype i = 0; i < store.Count(); ++i) {
        EXPECT_EQ(store.Bytes(i).toByteArray(), added[i]) << "entry " << i;
        EXPECT_EQ(store.Colour(i), colours[(i + 1) % 4]) << "entry " << i;
        EXPECT_EQ(store.Start(i), total);
        total += added[i].size();
    }
    EXPECT_EQ(store.TotalBytes(), total);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreEntries,
    testing::Values(EntriesCase{"empty_entries", {0, 0, 5, 0}},
                    EntriesCase{"filling_blocks_exactly", std::vector<qsizetype>(300, 8192)},
                    EntriesCase{"crossing_block_ends", std::vector<qsizetype>(500, 3001)},
                    EntriesCase{"larger_than_a_block", {10, 3 << 20, 7, (1 << 20) + 1, 0, 1 << 20}},
                    EntriesCase{"small_after_large", {(2 << 20) + 5, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MemoryCase {
    const char* name;
    qsizetype chunk;
};

class StoreMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(StoreMemory, HoldsLittleMoreThanTheBytesAdded)
{
    const qint64 total = 50 << 20;
    const QByteArray chunk = Pattern(GetParam().chunk, 1);
    TranscriptStore store;
    for (qint64 added = 0; added < total; added += chunk.size())
        store.Append(chunk, Qt::blue);
    // Some slack for the index and the newest block's unused end, nothing in proportion beyond 2%.
    EXPECT_LE(store.BytesHeld(), store.TotalBytes() * 102 / 100 + (2 << 20));
    EXPECT_GE(store.BytesHeld(), store.TotalBytes());
}

INSTANTIATE_TEST_SUITE_P(Table, StoreMemory,
                         testing::Values(MemoryCase{"full_reads", 8192}, MemoryCase{"odd_reads", 8000},
                                         MemoryCase{"short_reads", 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreMemory, IndexCostsAFewWordsPerEntry)
{
    TranscriptStore store;
    const qsizetype entries = 200000;
    for (qsizetype i = 0; i < entries; ++i)
        store.Append("-", Qt::black);
    EXPECT_LE(store.BytesHeld() - store.TotalBytes(), (1 << 20) + entries * 2 * 16);
}

}  // namespace

// Row bookkeeping over the transcript's entries: counts, estimates, moves, widths and long entries.
#include "controls/TranscriptLayout.h"

#include "controls/TranscriptPresentation.h"
#include "controls/TranscriptStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using transcript::countRows;

class Layout : public testing::Test {
protected:
    void Add(const QByteArray& bytes) { store.append(bytes, Qt::black); }

    // Every row in order, by moving one row at a time from the first.
    std::vector<RowPos> AllRowsByMoving() const
    {
        std::vector<RowPos> rows{layout.move({}, 0)};
        while (rows.back() != layout.last())
            rows.push_back(layout.move(rows.back(), 1));
        return rows;
    }

    TranscriptStore store;
    TranscriptPresentation shown{store};
    TranscriptLayout layout{shown};
};

TEST_F(Layout, CountsRowsPerEntryAndInTotal)
{
    const QByteArray entries[] = {"", "abcdefghij", "ab\r\ncd\r\n", "x", QByteArray(25, 'y')};
    for (const QByteArray& entry : entries)
        Add(entry);
    layout.setColumns(4);
    EXPECT_TRUE(layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever)));
    qint64 total = 0;
    for (qsizetype i = 0; i < store.count(); ++i) {
        EXPECT_EQ(layout.rows(i), countRows(entries[i], 4)) << "entry " << i;
        EXPECT_EQ(layout.rowsBefore(i), total);
        total += layout.rows(i);
    }
    EXPECT_EQ(layout.totalRows(), total);
    EXPECT_EQ(total, 1 + 3 + 3 + 1 + 7);
}

TEST_F(Layout, RowsNotYetCountedAreEstimatedAndStillExactOneByOne)
{
    for (int i = 0; i < 10; ++i)
        Add(QByteArray(100, 'z'));
    layout.setColumns(10);
    // Nothing counted yet: the estimate stands in for the totals...
    EXPECT_EQ(layout.laidOut(), 0);
    EXPECT_GT(layout.totalRows(), 0);
    // ...while an entry's own rows are always exact.
    EXPECT_EQ(layout.rows(7), 10);
    EXPECT_EQ(layout.move({0, 0}, 25), (RowPos{2, 5}));
    layout.layOutThrough(3);
    EXPECT_GE(layout.laidOut(), 4);
    EXPECT_EQ(layout.rowsBefore(4), 40);
}

TEST_F(Layout, AtRowInvertsRowsBeforeOverEveryRow)
{
    const QByteArray entries[] = {"one", "", "two\nthree\n", QByteArray(30, 'w'), "\r\n\r\n"};
    for (const QByteArray& entry : entries)
        Add(entry);
    layout.setColumns(7);
    layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever));
    const std::vector<RowPos> rows = AllRowsByMoving();
    ASSERT_EQ(qint64(rows.size()), layout.totalRows());
    for (qint64 row = 0; row < qint64(rows.size()); ++row) {
        EXPECT_EQ(layout.atRow(row), rows[row]) << "row " << row;
        EXPECT_EQ(layout.rowsBefore(rows[row].entry) + rows[row].row, row);
    }
    EXPECT_EQ(layout.atRow(layout.totalRows() + 5), layout.last());
}

// Row counts of many entries go to the store's index file: every row is still found from its
// number and every entry's rows from its place, after a new width too.
TEST_F(Layout, RowCountsKeptOnDiskStillFindEveryRow)
{
    layout.setSpill(store.indexSpill());
    const QByteArray entries[] = {"a", "bcdefghij", "k\nl", "", QByteArray(23, 'm')};
    const qsizetype count = 200000;
    for (qsizetype i = 0; i < count; ++i)
        Add(entries[i % 5]);
    for (const int columns : {4, 9}) {
        layout.setColumns(columns);
        layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever));
        qint64 row = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const qint64 rows = countRows(entries[i % 5], columns);
            ASSERT_EQ(layout.rows(i), rows) << "entry " << i;
            ASSERT_EQ(layout.rowsBefore(i), row) << "entry " << i;
            if (i % 7 == 0) {
                ASSERT_EQ(layout.atRow(row + rows - 1), (RowPos{i, rows - 1})) << "entry " << i;
            }
            row += rows;
        }
        EXPECT_EQ(layout.totalRows(), row);
    }
    // Once the writes are done, reading the first counts back lets go of what they took.
    while (store.indexSpill()->backlog() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(layout.rowsBefore(1), 1);
    EXPECT_LT(layout.bytesHeld(), 1 << 20) << "older row counts left memory";
}

struct MoveCase {
    const char* name;
    RowPos from;
    qint64 rows;
    RowPos to;
};

class LayoutMoves : public Layout, public testing::WithParamInterface<MoveCase> {};

TEST_P(LayoutMoves, MovesAcrossEntriesAndStopsAtTheEnds)
{
    Add("aaaaaaaa");    // 2 rows at 4 columns
    Add("b");           // 1 row
    Add("cccccccccc");  // 3 rows
    layout.setColumns(4);
    EXPECT_EQ(layout.move(GetParam().from, GetParam().rows), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutMoves,
                         testing::Values(MoveCase{"within_entry", {0, 0}, 1, {0, 1}},
                                         MoveCase{"into_next", {0, 1}, 1, {1, 0}},
                                         MoveCase{"over_one", {0, 0}, 3, {2, 0}},
                                         MoveCase{"past_the_end", {1, 0}, 50, {2, 2}},
                                         MoveCase{"back_into_previous", {2, 0}, -1, {1, 0}},
                                         MoveCase{"back_over_one", {2, 1}, -3, {0, 1}},
                                         MoveCase{"before_the_start", {1, 0}, -9, {0, 0}},
                                         MoveCase{"nowhere", {2, 1}, 0, {2, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Layout, NewWidthCountsAgainAndKeepsEveryOffsetFindable)
{
    for (int i = 0; i < 20; ++i)
        Add(QByteArray(50, 'q') + "\n" + QByteArray(i, 'r'));
    layout.setColumns(8);
    layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever));
    const qint64 narrow = layout.totalRows();
    layout.setColumns(60);
    EXPECT_EQ(layout.laidOut(), 0);
    layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever));
    EXPECT_EQ(layout.totalRows(), 40);
    EXPECT_GT(narrow, layout.totalRows());
    // A row's start is found again in that row.
    for (const RowPos& at : AllRowsByMoving())
        EXPECT_EQ(layout.rowOf(at.entry, layout.rowStart(at)), at.row);
}

TEST_F(Layout, LayOutStopsAtTheDeadlineAndGoesOnWhereItStopped)
{
    Add(QByteArray(3 << 20, 'x'));  // longer than one slice
    Add("tail");
    layout.setColumns(100);
    EXPECT_FALSE(layout.layOut(QDeadlineTimer(0)));
    EXPECT_EQ(layout.laidOut(), 0);
    while (!layout.layOut(QDeadlineTimer(0))) {}
    EXPECT_EQ(layout.rows(0), (3 << 20) / 100 + 1);
    EXPECT_EQ(layout.totalRows(), (3 << 20) / 100 + 2);
}

TEST_F(Layout, RowsDeepInALongEntryAreFoundWithoutReadingItAll)
{
    QByteArray line;
    for (int i = 0; line.size() < (4 << 20); ++i)
        line += QByteArray::number(i) + (i % 7 == 0 ? "\r\n" : "\t\xc3\xb6 ");
    Add(line);
    layout.setColumns(33);
    layout.layOutThrough(0);
    const qint64 rows = layout.rows(0);
    ASSERT_EQ(rows, countRows(line, 33));
    const qint64 before = layout.bytesScanned();
    for (const qint64 row : {rows - 1, rows / 2, qint64(7), rows - 40}) {
        const qsizetype start = layout.rowStart({0, row});
        EXPECT_EQ(start, transcript::walk(line, 33, {}, row, line.size()).offset) << "row " << row;
        EXPECT_EQ(layout.rowOf(0, start), row);
    }
    // Eight look-ups, each reading about one stretch between marks rather than the 4 MiB entry.
    EXPECT_LT(layout.bytesScanned() - before, 8 * (128 << 10));
}

TEST_F(Layout, QueriesOnALongEntryReadABoundedStretchWhileLayOutCountsIt)
{
    const QByteArray line = QByteArray(
                                "gr\xc3\xb6\xc3\x9f"
                                "e 0123456789 ")
                                .repeated(1 << 20);
    Add("before");
    Add(line);
    layout.setColumns(80);
    // What a frame asks at the bottom of the view, before the entry is counted.
    const qint64 before = layout.bytesScanned();
    const RowPos last = layout.last();
    const RowPos top = layout.move(last, -30);
    layout.rowStart(top);
    layout.rowOf(last.entry, layout.rowStart(last));
    EXPECT_LT(layout.bytesScanned() - before, 1 << 20) << "of " << line.size();
    EXPECT_GE(layout.rows(1), 1);
    // The slices count it to its end, and then every row is exact.
    while (!layout.layOut(QDeadlineTimer(0))) {}
    EXPECT_EQ(layout.rows(1), countRows(line, 80));
    EXPECT_EQ(layout.last(), (RowPos{1, countRows(line, 80) - 1}));
    EXPECT_EQ(layout.rowStart(layout.last()),
              transcript::walk(line, 80, {}, countRows(line, 80) - 1, line.size()).offset);
}

}  // namespace

namespace {

struct TakenCase {
    const char* name;
    QByteArray first;  // ends with the start of a character the next entry ends
    bool timestamps;
};

class LayoutTaken : public Layout, public testing::WithParamInterface<TakenCase> {};

TEST_P(LayoutTaken, AnEntryWhoseLastCharacterMovedOnIsCountedAsItShowsNow)
{
    const TakenCase& c = GetParam();
    shown.setTimestamps(c.timestamps);
    layout.setColumns(c.timestamps ? 17 : 4);
    Add(c.first);
    EXPECT_TRUE(layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever)));
    Add("\xac!");
    ASSERT_GT(store.carried(1), 0);
    shown.forget();
    // Counted again without a walk through the entry.
    const qint64 scanned = layout.bytesScanned();
    layout.lastUnitTaken(0);
    const qint64 rows = layout.rows(0);
    EXPECT_EQ(layout.bytesScanned(), scanned);
    layout.forget(0);
    EXPECT_TRUE(layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever)));
    EXPECT_EQ(rows, layout.rows(0));
    EXPECT_EQ(layout.totalRows(), layout.rows(0) + 1);
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutTaken,
                         testing::Values(TakenCase{"alone", "\xe2\x82", false},
                                         TakenCase{"in_a_row", "abc\xe2\x82", false},
                                         TakenCase{"wrapped_alone", "abcd\xe2\x82", false},
                                         TakenCase{"after_a_break", "ab\r\n\xe2\x82", false},
                                         TakenCase{"after_a_tab", "ab\t\xe2\x82", false},
                                         TakenCase{"wrapped_under_the_time", "abcd\xe2\x82", true},
                                         TakenCase{"after_a_break_under_the_time",
                                                   "abcdefgh\n\xe2\x82", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Random bytes, text lines with tabs and CR LF, wide characters, a long entry among short ones.
std::vector<QByteArray> MixedEntries(int count)
{
    std::vector<QByteArray> entries;
    quint32 seed = 7;
    const auto next = [&] { return seed = seed * 1664525 + 1013904223; };
    for (int i = 0; i < count; ++i) {
        QByteArray entry;
        switch (i % 4) {
        case 0:
            for (int b = 0; b < 8192; ++b)
                entry += char(next() >> 24);
            break;
        case 1:
            entry = QByteArray("GET /index.html HTTP/1.1\r\nHost:\tlocalhost\r\n").repeated(i % 50);
            break;
        case 2:
            entry = QByteArray("\xe4\xb8\xad\xe6\x96\x87 wide \xf0\x9f\x98\x80;").repeated(i % 90);
            break;
        default:
            entry = i == 99 ? QByteArray(300 << 10, 'L') : QByteArray::number(i) + "\n";
        }
        entries.push_back(entry);
    }
    return entries;
}

class CountingThread : public Layout {
protected:
    CountingThread()
    {
        layout.countInBackground([this] {
            const std::lock_guard lock(mutex);
            ++wakes;
            woken.notify_one();
        });
    }

    // LayOut's slices until every entry is counted, each wait for the thread ended by its wake.
    void CountAll()
    {
        while (!layout.layOut(QDeadlineTimer(20))) {
            if (!layout.waitingForCounts())
                continue;
            std::unique_lock lock(mutex);
            ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > 0; }))
                << "no wake for entry " << layout.laidOut();
            wakes = 0;
        }
    }

    // Every entry's rows as a layout without the thread counts them now.
    void ExpectRowsAsCountedHere(int columns)
    {
        TranscriptLayout here{shown};
        here.setColumns(columns);
        ASSERT_TRUE(here.layOut(QDeadlineTimer(QDeadlineTimer::Forever)));
        ASSERT_EQ(layout.laidOut(), store.count());
        for (qsizetype entry = 0; entry < store.count(); ++entry)
            ASSERT_EQ(layout.rows(entry), here.rows(entry)) << "entry " << entry;
        EXPECT_EQ(layout.totalRows(), here.totalRows());
    }

    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
};

TEST_F(CountingThread, CountsEveryEntryAsTheGuiThreadWould)
{
    shown.setTimestamps(true);
    for (const QByteArray& entry : MixedEntries(2000))
        Add(entry);
    layout.setColumns(37);
    CountAll();
    ExpectRowsAsCountedHere(37);
    // Counting with no deadline does not wait for the thread.
    layout.setColumns(50);
    EXPECT_TRUE(layout.layOut(QDeadlineTimer(QDeadlineTimer::Forever)));
    ExpectRowsAsCountedHere(50);
}

// A change to what is shown, or to the last entry, while the thread counts.
struct ChangeCase {
    const char* name;
    std::function<void(TranscriptStore&, TranscriptPresentation&, TranscriptLayout&)> change;
};

class CountingThreadChange : public CountingThread,
                             public testing::WithParamInterface<ChangeCase> {};

TEST_P(CountingThreadChange, ChangesWhileTheThreadCountsShowInTheCounts)
{
    // Fewer than the thread is handed at once, the long one not among them.
    for (const QByteArray& entry : MixedEntries(90))
        Add(entry);
    // The start of a character alone on a row of its own, until the next entry ends it.
    Add(QByteArray(61, 'a') + "\xe2\x82");
    layout.setColumns(61);
    // The thread is handed every entry, and the change comes while it counts them.
    layout.layOut(QDeadlineTimer(0));
    GetParam().change(store, shown, layout);
    CountAll();
    ExpectRowsAsCountedHere(layout.columns());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountingThreadChange,
    testing::Values(
        ChangeCase{"new_width", [](TranscriptStore&, TranscriptPresentation&,
                                   TranscriptLayout& layout) { layout.setColumns(23); }},
        ChangeCase{"times_shown",
                   [](TranscriptStore&, TranscriptPresentation& shown, TranscriptLayout& layout) {
                       shown.setTimestamps(true);
                       layout.forget(0);
                   }},
        ChangeCase{
            "last_character_moved_on",
            [](TranscriptStore& store, TranscriptPresentation& shown, TranscriptLayout& layout) {
                store.append("\xac!", Qt::black);
                ASSERT_GT(store.carried(store.count() - 1), 0);
                shown.forget();
                layout.lastUnitTaken(store.count() - 2);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The transcript's rows at the current width: counted lazily, entry by entry, in slices of bounded
// time, the newest entries' on threads of their own when asked to.
#pragma once

#include "controls/RowCounter.h"
#include "controls/SharedColumn.h"
#include "controls/TranscriptText.h"

#include <QDeadlineTimer>

#include <array>
#include <compare>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TranscriptPresentation;

// A row of the transcript: an entry and a row within it.
struct RowPos {
    qsizetype entry = 0;
    qint64 row = 0;
    auto operator<=>(const RowPos&) const = default;
};

class TranscriptLayout {
public:
    explicit TranscriptLayout(const TranscriptPresentation& store) : store_(store) {}

    // From now on LayOut hands entries it has not reached to threads of their own (a few MiB
    // ahead of it) and takes their counts from there. LayOut with a deadline then leaves an entry
    // the threads have not finished to them: it returns false and waitingForCounts() is true,
    // until `wake`, called on a counting thread, tells that the count is done. With no deadline,
    // LayOut counts what the threads have not done itself.
    void countInBackground(std::function<void()> wake);
    bool waitingForCounts() const { return waiting_; }

    // Row counts older than the newest few go to the spill's file (see SharedColumn).
    void setSpill(std::shared_ptr<ColumnSpill> spill) { rowEnd_.setSpill(std::move(spill)); }
    // A new width forgets every row count; they are counted again by LayOut.
    void setColumns(int columns);
    int columns() const { return columns_; }
    // The column an entry's rows after its first start at.
    int indent(qsizetype entry) const;

    // Forgets the row counts from `entry` on, for entries that changed; LayOut counts them again.
    void forget(qsizetype entry);
    // The entry's text lost its last unit, one column wide (the start of a character the next entry
    // ends). The last entry counted is counted again without walking it; any other, by LayOut.
    void lastUnitTaken(qsizetype entry);
    // Entries were removed: those from `entry` to `end` changed, and those from `end` on were
    // `removed` entries further on. Their row counts move with them; only the changed ones are
    // counted again.
    void entriesRemoved(qsizetype entry, qsizetype end, qsizetype removed);

    // Counts the rows of entries not yet counted until done or the deadline passes; true when done.
    bool layOut(const QDeadlineTimer& deadline)
    {
        return countRows(deadline, counter_ && !deadline.isForever());
    }
    // Counts every entry up to and including `entry` now.
    void layOutThrough(qsizetype entry);
    qsizetype laidOut() const { return laidOut_; }

    // Rows of one entry: exact for a short one (counted now if LayOut has not reached it); for a
    // long one, the rows its marks reach until they reach its end. Finding its rows never reads
    // more than a bounded stretch of it: LayOut's slices count the rest.
    qint64 rows(qsizetype entry) const;
    // Rows above the entry: exact over counted entries, estimated from their sizes beyond.
    qint64 rowsBefore(qsizetype entry) const;
    qint64 totalRows() const;
    // The row `row` rows from the top, by the same count as RowsBefore; clamped to the last row.
    RowPos atRow(qint64 row) const;
    // `rows` rows below (above when negative) `from`, clamped to the first and the last row.
    RowPos move(RowPos from, qint64 rows) const;
    RowPos last() const;

    // Offset of the first unit of a row, and the row the unit at an offset sits in.
    qsizetype rowStart(RowPos at) const;
    qint64 rowOf(qsizetype entry, qsizetype offset) const;

    // Bytes of entries read so far to find rows (a running total: its growth shows what a step
    // read).
    qint64 bytesScanned() const { return scanned_; }
    qint64 bytesHeld() const;

private:
    // Row starts every so many bytes through a long entry, so that finding one of its rows reads
    // a bounded stretch of it.
    struct Marks {
        qsizetype entry = -1;
        std::vector<transcript::WrapPos> starts;
        qint64 rows = 0;
        bool complete = false;  // starts reach the entry's end; rows is its row count
    };
    bool countRows(const QDeadlineTimer& deadline, bool leaveToThreads);
    // The entry LayOut has reached is counted: its walk ended at `end`.
    void counted(transcript::WrapPos end);
    // Forgets the row counts from `entry` on; the counting threads' counts stay.
    void forgetFrom(qsizetype entry);
    // A new generation: every count the threads have or make is dropped.
    void restartCounting();
    void submitAhead();
    // What the threads found for an entry they were given; with `wait`, the wake is asked for
    // when they are still counting it.
    enum class Ahead { Counted, Counting, Unusable };
    Ahead countedAhead(qsizetype entry, bool wait, transcript::WrapPos& end);
    const Marks* marksFor(qsizetype entry) const;
    // The entry's marks, or nullptr for a short entry; built on until complete or the deadline
    // passes (one span at least).
    Marks* buildMarks(qsizetype entry, const QDeadlineTimer& deadline) const;
    transcript::WrapPos walk(qsizetype entry, transcript::WrapPos from, qint64 row,
                             qsizetype stop) const;
    // The walk through the whole of a short entry: hex rows without reading them.
    transcript::WrapPos walkWhole(qsizetype entry) const;
    qint64 estimate(qsizetype from, qsizetype to) const;

    const TranscriptPresentation& store_;  // the entries as shown
    int columns_ = 80;
    // Rows of entries 0..i, for the entries counted so far; in chunks, so that growing past
    // millions of entries copies nothing, the older ones on disk once given a spill.
    SharedColumn<qint64> rowEnd_;
    qsizetype laidOut_ = 0;
    transcript::WrapPos partial_;  // how far LayOut has come through entry laidOut_
    // Where the walk of the last entry counted ended, while it is known (-1: not known).
    qsizetype endEntry_ = -1;
    transcript::WrapPos end_;
    mutable std::array<Marks, 4> marks_;
    mutable size_t nextMarks_ = 0;
    mutable qint64 scanned_ = 0;

    std::unique_ptr<RowCounter> counter_;
    quint64 generation_ = 0;   // of the counts the threads make; a new one drops the old ones
    qsizetype submitted_ = 0;  // entries before this were given to the threads or counted here
    std::deque<RowCounter::Count> counts_;  // taken from the threads, for the entries next
    bool waiting_ = false;
};

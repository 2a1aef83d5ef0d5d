// The transcript's rows at the current width: counted lazily, entry by entry, in slices of bounded time.
#pragma once

#include "controls/TranscriptText.h"

#include <QDeadlineTimer>

#include <array>
#include <compare>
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

    // A new width forgets every row count; they are counted again by LayOut.
    void SetColumns(int columns);
    int Columns() const { return columns_; }

    // Forgets the row counts from `entry` on, for entries that changed; LayOut counts them again.
    void Forget(qsizetype entry);

    // Counts the rows of entries not yet counted until done or the deadline passes; true when done.
    bool LayOut(const QDeadlineTimer& deadline);
    // Counts every entry up to and including `entry` now.
    void LayOutThrough(qsizetype entry);
    qsizetype LaidOut() const { return laidOut_; }

    // Rows of one entry, exact (counted now for an entry LayOut has not reached).
    qint64 Rows(qsizetype entry) const;
    // Rows above the entry: exact over counted entries, estimated from their sizes beyond.
    qint64 RowsBefore(qsizetype entry) const;
    qint64 TotalRows() const;
    // The row `row` rows from the top, by the same count as RowsBefore; clamped to the last row.
    RowPos AtRow(qint64 row) const;
    // `rows` rows below (above when negative) `from`, clamped to the first and the last row.
    RowPos Move(RowPos from, qint64 rows) const;
    RowPos Last() const;

    // Offset of the first unit of a row, and the row the unit at an offset sits in.
    qsizetype RowStart(RowPos at) const;
    qint64 RowOf(qsizetype entry, qsizetype offset) const;

    // Bytes of entries read so far to find rows (a running total: its growth shows what a step read).
    qint64 BytesScanned() const { return scanned_; }
    qint64 BytesHeld() const;

private:
    // Row starts every so many bytes through a long entry, so that finding one of its rows reads
    // a bounded stretch of it.
    struct Marks {
        qsizetype entry = -1;
        std::vector<transcript::WrapPos> starts;
        qint64 rows = 0;
    };
    const Marks* marksFor(qsizetype entry) const;
    transcript::WrapPos walk(qsizetype entry, transcript::WrapPos from, qint64 row, qsizetype stop) const;
    qint64 estimate(qsizetype from, qsizetype to) const;

    const TranscriptPresentation& store_;  // the entries as shown
    int columns_ = 80;
    std::vector<qint64> rowEnd_;  // rows of entries 0..i, for the entries counted so far
    qsizetype laidOut_ = 0;
    transcript::WrapPos partial_;  // how far LayOut has come through entry laidOut_
    mutable std::array<Marks, 4> marks_;
    mutable size_t nextMarks_ = 0;
    mutable qint64 scanned_ = 0;
};

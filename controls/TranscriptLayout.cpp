// The transcript's rows at the current width: counted lazily, entry by entry, in slices of bounded time.
#include "controls/TranscriptLayout.h"

#include "controls/TranscriptPresentation.h"

#include <algorithm>

using transcript::NoRow;
using transcript::WrapPos;

namespace {

// Entries longer than this keep row marks; one mark about every MarkSpan bytes.
constexpr qsizetype LongEntry = 256 * 1024;
constexpr qsizetype MarkSpan = 64 * 1024;
// LayOut looks at the clock after each entry and after each slice of a long one.
constexpr qsizetype LayOutSlice = 1 << 20;

}  // namespace

void TranscriptLayout::Forget(qsizetype entry)
{
    if (entry < laidOut_) {
        rowEnd_.resize(size_t(entry));
        laidOut_ = entry;
        partial_ = {};
    }
    for (Marks& marks : marks_)
        if (marks.entry >= entry)
            marks.entry = -1;
}

void TranscriptLayout::SetColumns(int columns)
{
    columns = std::max(columns, 1);
    if (columns == columns_)
        return;
    columns_ = columns;
    rowEnd_.clear();
    laidOut_ = 0;
    partial_ = {};
    for (Marks& marks : marks_)
        marks.entry = -1;
}

bool TranscriptLayout::LayOut(const QDeadlineTimer& deadline)
{
    while (laidOut_ < store_.Count()) {
        const qsizetype size = store_.Size(laidOut_);
        partial_ = walk(laidOut_, partial_, NoRow, std::min(size, partial_.offset + LayOutSlice));
        if (partial_.offset >= size) {
            rowEnd_.push_back(RowsBefore(laidOut_) + partial_.row + 1);
            ++laidOut_;
            partial_ = {};
        }
        if (deadline.hasExpired())
            break;
    }
    return laidOut_ == store_.Count();
}

void TranscriptLayout::LayOutThrough(qsizetype entry)
{
    // An expired deadline makes LayOut stop after one entry, or one slice of a long one.
    while (laidOut_ <= entry && laidOut_ < store_.Count())
        LayOut(QDeadlineTimer(0));
}

WrapPos TranscriptLayout::walk(qsizetype entry, WrapPos from, qint64 row, qsizetype stop) const
{
    const TranscriptPresentation::Shown bytes = store_.Bytes(entry);
    const WrapPos reached = transcript::Walk(bytes.view(), columns_, from, row, stop);
    scanned_ += reached.offset - from.offset;
    return reached;
}

const TranscriptLayout::Marks* TranscriptLayout::marksFor(qsizetype entry) const
{
    const qsizetype size = store_.Size(entry);
    if (size < LongEntry)
        return nullptr;
    for (const Marks& marks : marks_)
        if (marks.entry == entry)
            return &marks;
    Marks& marks = marks_[nextMarks_];
    nextMarks_ = (nextMarks_ + 1) % marks_.size();
    marks.entry = entry;
    marks.starts.assign(1, WrapPos{});
    WrapPos at;
    for (;;) {
        const WrapPos reached = walk(entry, at, NoRow, at.offset + MarkSpan);
        const WrapPos next = walk(entry, reached, reached.row + 1, size);
        if (next.row == reached.row) {
            marks.rows = next.row + 1;
            return &marks;
        }
        marks.starts.push_back(next);
        at = next;
    }
}

qint64 TranscriptLayout::Rows(qsizetype entry) const
{
    if (entry < laidOut_)
        return rowEnd_[entry] - (entry > 0 ? rowEnd_[entry - 1] : 0);
    if (const Marks* marks = marksFor(entry))
        return marks->rows;
    return walk(entry, {}, NoRow, store_.Size(entry)).row + 1;
}

qint64 TranscriptLayout::estimate(qsizetype from, qsizetype to) const
{
    return (to - from) + (store_.Start(to) - store_.Start(from)) / columns_;
}

qint64 TranscriptLayout::RowsBefore(qsizetype entry) const
{
    if (entry <= laidOut_)
        return entry > 0 ? rowEnd_[entry - 1] : 0;
    return RowsBefore(laidOut_) + estimate(laidOut_, entry);
}

qint64 TranscriptLayout::TotalRows() const { return RowsBefore(store_.Count()); }

RowPos TranscriptLayout::AtRow(qint64 row) const
{
    if (store_.Count() == 0 || row <= 0)
        return {};
    if (row >= TotalRows())
        return Last();
    qsizetype entry = 0;
    if (row < RowsBefore(laidOut_)) {
        entry = std::upper_bound(rowEnd_.begin(), rowEnd_.end(), row) - rowEnd_.begin();
    } else {
        // The last entry whose estimated start is at or above the row.
        qsizetype low = laidOut_, high = store_.Count() - 1;
        while (low < high) {
            const qsizetype middle = low + (high - low + 1) / 2;
            if (RowsBefore(middle) <= row)
                low = middle;
            else
                high = middle - 1;
        }
        entry = low;
    }
    return {entry, std::min(row - RowsBefore(entry), Rows(entry) - 1)};
}

RowPos TranscriptLayout::Last() const
{
    if (store_.Count() == 0)
        return {};
    const qsizetype entry = store_.Count() - 1;
    return {entry, Rows(entry) - 1};
}

RowPos TranscriptLayout::Move(RowPos from, qint64 rows) const
{
    if (store_.Count() == 0)
        return {};
    RowPos at = from;
    while (rows > 0) {
        const qint64 below = Rows(at.entry) - 1 - at.row;
        if (rows <= below || at.entry + 1 == store_.Count()) {
            at.row += std::min(rows, below);
            break;
        }
        rows -= below + 1;
        ++at.entry;
        at.row = 0;
    }
    while (rows < 0) {
        if (-rows <= at.row || at.entry == 0) {
            at.row = std::max<qint64>(at.row + rows, 0);
            break;
        }
        rows += at.row + 1;
        --at.entry;
        at.row = Rows(at.entry) - 1;
    }
    return at;
}

qsizetype TranscriptLayout::RowStart(RowPos at) const
{
    WrapPos from;
    if (const Marks* marks = marksFor(at.entry)) {
        const auto next = std::upper_bound(marks->starts.begin(), marks->starts.end(), at.row,
                                           [](qint64 row, const WrapPos& mark) { return row < mark.row; });
        from = *std::prev(next);
    }
    return walk(at.entry, from, at.row, store_.Size(at.entry)).offset;
}

qint64 TranscriptLayout::RowOf(qsizetype entry, qsizetype offset) const
{
    WrapPos from;
    if (const Marks* marks = marksFor(entry)) {
        const auto next = std::upper_bound(marks->starts.begin(), marks->starts.end(), offset,
                                           [](qsizetype at, const WrapPos& mark) { return at < mark.offset; });
        from = *std::prev(next);
    }
    return walk(entry, from, NoRow, offset).row;
}

qint64 TranscriptLayout::BytesHeld() const
{
    qint64 held = qint64(rowEnd_.capacity() * sizeof(qint64));
    for (const Marks& marks : marks_)
        held += qint64(marks.starts.capacity() * sizeof(WrapPos));
    return held;
}

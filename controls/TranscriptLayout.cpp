// The transcript's rows at the current width: counted lazily, entry by entry, in slices of bounded
// time.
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
// Bytes given to the counting threads and not yet taken back: what they hold in memory. With
// 4 MiB, the rows counted between two passes of the event loop fell behind a local flood until
// the blocks still to be handed over had left memory and were read back.
constexpr qint64 CountAhead = 16 << 20;

}  // namespace

void TranscriptLayout::countInBackground(std::function<void()> wake)
{
    counter_ = std::make_unique<RowCounter>(std::move(wake));
    restartCounting();
}

void TranscriptLayout::restartCounting()
{
    ++generation_;
    if (counter_)
        counter_->cancelBefore(generation_);
    counts_.clear();
    submitted_ = laidOut_;
    waiting_ = false;
}

void TranscriptLayout::forget(qsizetype entry)
{
    forgetFrom(entry);
    restartCounting();
}

void TranscriptLayout::forgetFrom(qsizetype entry)
{
    if (entry <= endEntry_)
        endEntry_ = -1;
    if (entry < laidOut_) {
        rowEnd_.truncate(entry);
        laidOut_ = entry;
        partial_ = {};
    }
    for (Marks& marks : marks_)
        if (marks.entry >= entry)
            marks.entry = -1;
}

void TranscriptLayout::lastUnitTaken(qsizetype entry)
{
    if (entry != endEntry_ || entry != laidOut_ - 1) {
        // An entry not counted yet keeps the threads' counts: the one of its longer text no
        // longer fits its size, and it is counted here.
        if (entry < laidOut_)
            forget(entry);
        else
            forgetFrom(entry);
        return;
    }
    // The unit ended the last row: that row goes only when the unit had wrapped to it alone.
    const TranscriptPresentation::Shown text = store_.bytes(entry);
    const bool afterBreak =
        text.size() > 0 && (text.view().back() == '\n' || text.view().back() == '\r');
    end_.column -= 1;
    if (end_.row > 0 && end_.column == indent(entry) && !afterBreak) {
        rowEnd_.set(rowEnd_.size() - 1, rowEnd_[rowEnd_.size() - 1] - 1);
        endEntry_ = -1;  // where the row before ends is not known
    }
    end_.offset = text.size();
}

void TranscriptLayout::entriesRemoved(qsizetype entry, qsizetype end, qsizetype removed)
{
    endEntry_ = -1;
    for (Marks& marks : marks_) {
        if (marks.entry >= end + removed)
            marks.entry -= removed;
        else if (marks.entry >= entry)
            marks.entry = -1;
    }
    if (laidOut_ < end + removed) {
        // Counting had not passed the removed entries: it goes on from the first that changed.
        if (entry < laidOut_) {
            rowEnd_.truncate(entry);
            laidOut_ = entry;
            partial_ = {};
        }
        restartCounting();
        return;
    }
    // The changed entries are short (a marker, notes): they are counted now, and the rows of the
    // entries after them are those counted before, moved by as many rows as went.
    std::vector<qint64> counted;
    qint64 rows = entry > 0 ? rowEnd_[entry - 1] : 0;
    for (qsizetype changed = entry; changed < end; ++changed) {
        rows += walkWhole(changed).row + 1;
        counted.push_back(rows);
    }
    const qint64 gone = rowEnd_[end + removed - 1] - rows;
    rowEnd_.erase(end, end + removed);
    for (qsizetype changed = entry; changed < end; ++changed)
        rowEnd_.set(changed, counted[size_t(changed - entry)]);
    for (qsizetype after = end; after < rowEnd_.size(); ++after)
        rowEnd_.set(after, rowEnd_[after] - gone);
    laidOut_ -= removed;
    restartCounting();
}

void TranscriptLayout::setColumns(int columns)
{
    columns = std::max(columns, 1);
    if (columns == columns_)
        return;
    columns_ = columns;
    endEntry_ = -1;
    rowEnd_.truncate(0);
    laidOut_ = 0;
    partial_ = {};
    for (Marks& marks : marks_)
        marks.entry = -1;
    restartCounting();
}

void TranscriptLayout::submitAhead()
{
    if (!counter_)
        return;
    submitted_ = std::max(submitted_, laidOut_);
    qint64 queued = counter_->bytesQueued();
    std::vector<RowCounter::Job> jobs;
    // In order, up to the first entry the threads cannot take: a long one (its marks are made
    // here) or one shown as hex rows.
    while (submitted_ < store_.count() && queued < CountAhead) {
        const qsizetype size = store_.size(submitted_);
        if (size >= LongEntry)
            break;
        std::optional<TranscriptPresentation::TextParts> parts = store_.textParts(submitted_);
        if (!parts)
            break;
        jobs.push_back({submitted_, generation_, columns_, indent(submitted_),
                        std::move(parts->lead), std::move(parts->text)});
        queued += size;
        ++submitted_;
    }
    counter_->submit(std::move(jobs));
}

TranscriptLayout::Ahead TranscriptLayout::countedAhead(qsizetype entry, bool wait, WrapPos& end)
{
    while (!counts_.empty() && counts_.front().entry < entry)
        counts_.pop_front();
    if (counts_.empty())
        counter_->take(entry, wait, counts_);
    if (counts_.empty() || counts_.front().entry != entry)
        return Ahead::Counting;
    const RowCounter::Count count = counts_.front();
    counts_.pop_front();
    if (count.size != store_.size(entry))
        return Ahead::Unusable;  // its text changed since
    end = count.end;
    scanned_ += count.size;
    return Ahead::Counted;
}

bool TranscriptLayout::countRows(const QDeadlineTimer& deadline, bool leaveToThreads)
{
    waiting_ = false;
    submitAhead();
    while (laidOut_ < store_.count()) {
        if (laidOut_ < submitted_ && partial_.offset == 0) {
            WrapPos end;
            const Ahead ahead = countedAhead(laidOut_, leaveToThreads, end);
            if (ahead == Ahead::Counted) {
                counted(end);
                if (deadline.hasExpired())
                    break;
                continue;
            }
            if (ahead == Ahead::Counting && leaveToThreads) {
                submitAhead();
                waiting_ = true;
                return false;
            }
        }
        // A long entry is counted by building its marks, a slice at a time: painting its rows
        // later reads a mark's span, not the whole entry.
        if (Marks* marks = buildMarks(laidOut_, deadline)) {
            if (!marks->complete)
                break;
            rowEnd_.push_back(rowsBefore(laidOut_) + marks->rows);
            ++laidOut_;
            partial_ = {};
            if (deadline.hasExpired())
                break;
            continue;
        }
        const qsizetype size = store_.size(laidOut_);
        partial_ = partial_.offset == 0 ? walkWhole(laidOut_)
                                        : walk(laidOut_, partial_, NoRow,
                                               std::min(size, partial_.offset + LayOutSlice));
        if (partial_.offset >= size)
            counted(partial_);
        if (deadline.hasExpired())
            break;
    }
    return laidOut_ == store_.count();
}

void TranscriptLayout::counted(WrapPos end)
{
    rowEnd_.push_back(rowsBefore(laidOut_) + end.row + 1);
    endEntry_ = laidOut_;
    end_ = end;
    ++laidOut_;
    partial_ = {};
    // Counting here or by the threads has reached what they were given: more go.
    if (laidOut_ >= submitted_)
        submitAhead();
}

void TranscriptLayout::layOutThrough(qsizetype entry)
{
    // An expired deadline stops after one entry, or one slice of a long one.
    while (laidOut_ <= entry && laidOut_ < store_.count())
        countRows(QDeadlineTimer(0), false);
}

WrapPos TranscriptLayout::walk(qsizetype entry, WrapPos from, qint64 row, qsizetype stop) const
{
    const TranscriptPresentation::Shown bytes = store_.bytes(entry);
    const WrapPos reached =
        transcript::walk(bytes.view(), columns_, from, row, stop, indent(entry));
    scanned_ += reached.offset - from.offset;
    return reached;
}

WrapPos TranscriptLayout::walkWhole(qsizetype entry) const
{
    if (store_.hexShown(entry))
        return store_.hexRowsEnd(entry, columns_);
    return walk(entry, {}, NoRow, store_.size(entry));
}

int TranscriptLayout::indent(qsizetype entry) const { return store_.indent(entry, columns_); }

const TranscriptLayout::Marks* TranscriptLayout::marksFor(qsizetype entry) const
{
    // A query adds one span to the marks at most: LayOut's slices count the rest.
    return buildMarks(entry, QDeadlineTimer(0));
}

TranscriptLayout::Marks* TranscriptLayout::buildMarks(qsizetype entry,
                                                      const QDeadlineTimer& deadline) const
{
    const qsizetype size = store_.size(entry);
    if (size < LongEntry)
        return nullptr;
    Marks* found = nullptr;
    for (Marks& marks : marks_)
        if (marks.entry == entry)
            found = &marks;
    if (!found) {
        found = &marks_[nextMarks_];
        nextMarks_ = (nextMarks_ + 1) % marks_.size();
        *found = {entry, {WrapPos{}}, 0, false};
    }
    Marks& marks = *found;
    // The clock is read after each span.
    while (!marks.complete) {
        const WrapPos at = marks.starts.back();
        const WrapPos reached = walk(entry, at, NoRow, at.offset + MarkSpan);
        const WrapPos next = walk(entry, reached, reached.row + 1, size);
        if (next.row == reached.row) {
            marks.rows = next.row + 1;
            marks.complete = true;
            break;
        }
        marks.starts.push_back(next);
        if (deadline.hasExpired())
            break;
    }
    return &marks;
}

qint64 TranscriptLayout::rows(qsizetype entry) const
{
    if (entry < laidOut_)
        return rowEnd_[entry] - (entry > 0 ? rowEnd_[entry - 1] : 0);
    if (const Marks* marks = marksFor(entry))
        return marks->complete ? marks->rows : marks->starts.back().row + 1;
    return walkWhole(entry).row + 1;
}

qint64 TranscriptLayout::estimate(qsizetype from, qsizetype to) const
{
    return (to - from) + (store_.start(to) - store_.start(from)) / columns_;
}

qint64 TranscriptLayout::rowsBefore(qsizetype entry) const
{
    if (entry <= laidOut_)
        return entry > 0 ? rowEnd_[entry - 1] : 0;
    return rowsBefore(laidOut_) + estimate(laidOut_, entry);
}

qint64 TranscriptLayout::totalRows() const { return rowsBefore(store_.count()); }

RowPos TranscriptLayout::atRow(qint64 row) const
{
    if (store_.count() == 0 || row <= 0)
        return {};
    if (row >= totalRows())
        return last();
    qsizetype entry = 0;
    if (row < rowsBefore(laidOut_)) {
        entry = rowEnd_.upperBound(0, rowEnd_.size(), row);
    } else {
        // The last entry whose estimated start is at or above the row.
        qsizetype low = laidOut_, high = store_.count() - 1;
        while (low < high) {
            const qsizetype middle = low + (high - low + 1) / 2;
            if (rowsBefore(middle) <= row)
                low = middle;
            else
                high = middle - 1;
        }
        entry = low;
    }
    return {entry, std::min(row - rowsBefore(entry), rows(entry) - 1)};
}

RowPos TranscriptLayout::last() const
{
    if (store_.count() == 0)
        return {};
    const qsizetype entry = store_.count() - 1;
    return {entry, rows(entry) - 1};
}

RowPos TranscriptLayout::move(RowPos from, qint64 steps) const
{
    if (store_.count() == 0)
        return {};
    RowPos at = from;
    while (steps > 0) {
        const qint64 below = rows(at.entry) - 1 - at.row;
        if (steps <= below || at.entry + 1 == store_.count()) {
            at.row += std::min(steps, below);
            break;
        }
        steps -= below + 1;
        ++at.entry;
        at.row = 0;
    }
    while (steps < 0) {
        if (-steps <= at.row || at.entry == 0) {
            at.row = std::max<qint64>(at.row + steps, 0);
            break;
        }
        steps += at.row + 1;
        --at.entry;
        at.row = rows(at.entry) - 1;
    }
    return at;
}

qsizetype TranscriptLayout::rowStart(RowPos at) const
{
    WrapPos from;
    if (const Marks* marks = marksFor(at.entry)) {
        const auto next =
            std::upper_bound(marks->starts.begin(), marks->starts.end(), at.row,
                             [](qint64 row, const WrapPos& mark) { return row < mark.row; });
        from = *std::prev(next);
    }
    return walk(at.entry, from, at.row, store_.size(at.entry)).offset;
}

qint64 TranscriptLayout::rowOf(qsizetype entry, qsizetype offset) const
{
    WrapPos from;
    if (const Marks* marks = marksFor(entry)) {
        const auto next =
            std::upper_bound(marks->starts.begin(), marks->starts.end(), offset,
                             [](qsizetype at, const WrapPos& mark) { return at < mark.offset; });
        from = *std::prev(next);
    }
    return walk(entry, from, NoRow, offset).row;
}

qint64 TranscriptLayout::bytesHeld() const
{
    qint64 held = rowEnd_.bytesHeld();
    for (const Marks& marks : marks_)
        held += qint64(marks.starts.capacity() * sizeof(WrapPos));
    return held;
}

// One column of the transcript's index: values in fixed chunks that copies share, the older ones
// kept on disk.
#pragma once

#include "controls/ColumnSpill.h"

#include <QtGlobal>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

// A copy costs two pointers per chunk, so a column of millions of values is copied in a moment. A
// copy never reads past the size it was made with, so appending writes into a shared chunk; every
// other change first copies the chunk it touches while another column shares it. A copy may be
// read on another thread while the original is appended to, if both are made, changed and
// destroyed on one thread.
//
// Given a spill, the column keeps in memory only its newest chunks, those read lately and those
// whose write is not done: a full chunk goes to the spill's file as the column grows past it, and
// is read back when a value in it is wanted. A copy reads back what the original had let go of
// when it was made, from the same file, which only grows. The first value of every chunk stays in
// memory, so that a search in a sorted column reads one chunk.
template <typename T>
class SharedColumn {
public:
    SharedColumn() = default;
    // A copy reads, and never writes to the spill.
    SharedColumn(const SharedColumn& other)
        : chunks_(other.chunks_), firsts_(other.firsts_), size_(other.size_)
    {
    }
    SharedColumn& operator=(const SharedColumn& other)
    {
        if (this != &other)
            *this = SharedColumn(other);
        return *this;
    }
    SharedColumn(SharedColumn&&) noexcept = default;
    SharedColumn& operator=(SharedColumn&&) noexcept = default;

    // Full chunks go to `spill` from here on (nullptr: all stay in memory).
    void setSpill(std::shared_ptr<ColumnSpill> spill) { spill_ = std::move(spill); }

    qsizetype size() const { return size_; }
    T operator[](qsizetype index) const
    {
        return chunk(size_t(index >> Shift))->values[index & Mask];
    }
    void set(qsizetype index, const T& value)
    {
        own(index)->values[index & Mask] = value;
        if ((index & Mask) == 0)
            firsts_[size_t(index >> Shift)] = value;
    }

    void push_back(const T& value)
    {
        const auto at = size_t(size_ >> Shift);
        if (at == chunks_.size()) {
            // Room first, so that a failure leaves the column as it was.
            if (firsts_.size() == firsts_.capacity())
                firsts_.reserve(std::max<size_t>(16, firsts_.size() * 2));
            chunks_.push_back(Ref{std::make_shared_for_overwrite<Chunk>(), nullptr});
            firsts_.push_back(value);
            if (at >= Newest)
                letGo(at - Newest);
            settle();
        }
        Ref& ref = chunks_[at];
        // A chunk appended to again after a truncate: what the file holds of it is out of date.
        if (!ref.chunk || ref.stored)
            makeWritable(at);
        ref.chunk->values[size_ & Mask] = value;
        if ((size_ & Mask) == 0)
            firsts_[at] = value;
        ++size_;
    }
    // Forget values appended since the column was last copied: a failed group of push_backs undone.
    void pop_back() { --size_; }
    void truncate(qsizetype size)
    {
        size_ = std::min(size_, size);
        trimChunks();
    }
    // Removes the values [from, to); those after them move up.
    void erase(qsizetype from, qsizetype to)
    {
        const qsizetype removed = to - from;
        if (removed <= 0)
            return;
        for (qsizetype at = from; at + removed < size_; ++at)
            set(at, (*this)[at + removed]);
        size_ -= removed;
        trimChunks();
        if (size_ > 0)
            own(size_ - 1);  // appending goes on past a copy's end
    }
    // The first index in [from, to) whose value is not less than `value`, in a sorted column.
    qsizetype lowerBound(qsizetype from, qsizetype to, const T& value) const
    {
        return search(from, to, [&](const T& at) { return at < value; });
    }
    // The first index in [from, to) whose value is greater than `value`, in a sorted column.
    qsizetype upperBound(qsizetype from, qsizetype to, const T& value) const
    {
        return search(from, to, [&](const T& at) { return !(value < at); });
    }

    // Memory the column takes: the values of the chunks it holds (a chunk's memory is touched
    // only as far as values were put in it), and one record for each chunk.
    qint64 bytesHeld() const
    {
        qint64 held = qint64(chunks_.capacity() * sizeof(Ref) + firsts_.capacity() * sizeof(T));
        for (size_t at = 0; at < chunks_.size(); ++at)
            if (chunks_[at].chunk)
                held += std::clamp<qint64>(size_ - qint64(at << Shift), 0, Mask + 1)
                        * qint64(sizeof(T));
        return held;
    }

private:
    static constexpr int Shift = 12;
    static constexpr qsizetype Mask = (qsizetype(1) << Shift) - 1;
    // Chunks kept in memory whatever happens: the newest ones, and as many read back lately.
    static constexpr size_t Newest = 2;
    static constexpr size_t Recent = 8;
    struct Chunk {
        T values[size_t(1) << Shift];
    };
    // A chunk: in memory, in the file, or both (while its write is pending, or once read back).
    struct Ref {
        std::shared_ptr<Chunk> chunk;
        std::shared_ptr<const ColumnSpill::Chunk> stored;
    };

    // Chunks past the size go.
    void trimChunks()
    {
        const auto kept = size_t((size_ + Mask) >> Shift);
        if (kept >= chunks_.size())
            return;
        chunks_.resize(kept);
        firsts_.resize(kept);
        std::erase_if(recent_, [kept](size_t at) { return at >= kept; });
        std::erase_if(writing_, [kept](size_t at) { return at >= kept; });
    }

    // The chunk's values, read back from the file when not in memory.
    const Chunk* chunk(size_t at) const
    {
        const Ref& ref = chunks_[at];
        return ref.chunk ? ref.chunk.get() : readBack(at);
    }

    const Chunk* readBack(size_t at) const
    {
        settle();
        Ref& ref = chunks_[at];
        ref.chunk = std::make_shared_for_overwrite<Chunk>();
        readSpilled(*ref.stored->file, ref.stored->offset, ref.chunk.get(), sizeof(Chunk));
        recent_.push_back(at);
        if (recent_.size() > Recent) {
            const size_t oldest = recent_.front();
            recent_.pop_front();
            letGo(oldest);
        }
        return ref.chunk.get();
    }

    // The chunk, in memory and not shared, for a change; what the file holds of it goes stale.
    Chunk* own(qsizetype index)
    {
        const auto at = size_t(index >> Shift);
        makeWritable(at);
        return chunks_[at].chunk.get();
    }

    void makeWritable(size_t at)
    {
        Ref& ref = chunks_[at];
        if (!ref.chunk)
            readBack(at);
        if (ref.chunk.use_count() > 1)
            ref.chunk = std::make_shared<Chunk>(*ref.chunk);
        ref.stored.reset();
    }

    // The chunk may leave memory: once the file holds it, and unless it is among the newest or
    // was read lately. Only the original writes a chunk to the file; a copy lets go of those the
    // file holds.
    void letGo(size_t at) const
    {
        if (at >= chunks_.size() || at + Newest >= chunks_.size()
            || std::find(recent_.begin(), recent_.end(), at) != recent_.end())
            return;
        Ref& ref = chunks_[at];
        if (!ref.chunk)
            return;
        if (ref.stored
            && ref.stored->state.load(std::memory_order_acquire) == ColumnSpill::Chunk::Stored) {
            ref.chunk.reset();
            return;
        }
        if (!spill_)
            return;
        if (!ref.stored) {
            ref.stored = spill_->submit(ref.chunk, ref.chunk.get(), sizeof(Chunk));
            if (!ref.stored)
                return;  // no file: the chunk stays
        }
        if (std::find(writing_.begin(), writing_.end(), at) == writing_.end())
            writing_.push_back(at);
    }

    // Chunks whose write is done leave memory; those whose write failed are tried again.
    void settle() const
    {
        const std::deque<size_t> writing = std::exchange(writing_, {});
        for (const size_t at : writing) {
            Ref& ref = chunks_[at];
            const int state = ref.stored ? ref.stored->state.load(std::memory_order_acquire)
                                         : ColumnSpill::Chunk::Failed;
            if (state == ColumnSpill::Chunk::Pending) {
                writing_.push_back(at);
                continue;
            }
            if (state == ColumnSpill::Chunk::Failed)
                ref.stored.reset();
            letGo(at);
        }
    }

    template <typename Less>
    qsizetype search(qsizetype from, qsizetype to, Less before) const
    {
        if (from >= to)
            return from;
        // The chunks' first values narrow the search to one chunk.
        const auto first = firsts_.begin() + (from >> Shift) + 1;
        const auto last = firsts_.begin() + ((to - 1) >> Shift) + 1;
        const qsizetype next =
            std::partition_point(first, last, [&](const T& at) { return before(at); })
            - firsts_.begin();
        from = std::max(from, (next - 1) << Shift);
        to = std::min(to, next << Shift);
        while (from < to) {
            const qsizetype middle = from + (to - from) / 2;
            if (before((*this)[middle]))
                from = middle + 1;
            else
                to = middle;
        }
        return from;
    }

    mutable std::vector<Ref> chunks_;
    std::vector<T> firsts_;  // the first value of each chunk
    qsizetype size_ = 0;
    std::shared_ptr<ColumnSpill> spill_;  // the original's alone
    mutable std::deque<size_t> recent_;   // chunks read back lately, oldest first
    mutable std::deque<size_t> writing_;  // chunks let go of whose write is not done
};

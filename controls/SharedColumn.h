// One column of the transcript store's index: values in fixed chunks that copies share.
#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

// A copy costs one pointer per chunk, so a column of millions of values is copied in a moment. A
// copy never reads past the size it was made with, so appending writes into a shared chunk; every
// other change first copies the chunk it touches while another column shares it. A copy may be
// read on another thread while the original is appended to, if both are made, changed and
// destroyed on one thread.
template <typename T>
class SharedColumn {
public:
    qsizetype size() const { return size_; }
    const T& operator[](qsizetype index) const
    {
        return chunks_[size_t(index >> Shift)]->values[index & Mask];
    }
    void set(qsizetype index, const T& value) { own(index)->values[index & Mask] = value; }

    void push_back(const T& value)
    {
        if (size_t(size_ >> Shift) == chunks_.size())
            chunks_.push_back(std::make_shared_for_overwrite<Chunk>());
        chunks_[size_t(size_ >> Shift)]->values[size_ & Mask] = value;
        ++size_;
    }
    // Forget values appended since the column was last copied: a failed group of push_backs undone.
    void pop_back() { --size_; }
    void truncate(qsizetype size) { size_ = std::min(size_, size); }
    // Removes the values [from, to); those after them move up.
    void erase(qsizetype from, qsizetype to)
    {
        const qsizetype removed = to - from;
        if (removed <= 0)
            return;
        for (qsizetype at = from; at + removed < size_; ++at)
            own(at)->values[at & Mask] = (*this)[at + removed];
        size_ -= removed;
        chunks_.resize(size_t((size_ + Mask) >> Shift));
        if (size_ > 0)
            own(size_ - 1);  // appending goes on past a copy's end
    }
    // The first index in [from, to) whose value is not less than `value`, in a sorted column.
    qsizetype lowerBound(qsizetype from, qsizetype to, const T& value) const
    {
        while (from < to) {
            const qsizetype middle = from + (to - from) / 2;
            if ((*this)[middle] < value)
                from = middle + 1;
            else
                to = middle;
        }
        return from;
    }

private:
    static constexpr int Shift = 12;
    static constexpr qsizetype Mask = (qsizetype(1) << Shift) - 1;
    struct Chunk {
        T values[size_t(1) << Shift];
    };

    Chunk* own(qsizetype index)
    {
        std::shared_ptr<Chunk>& chunk = chunks_[size_t(index >> Shift)];
        if (chunk.use_count() > 1)
            chunk = std::make_shared<Chunk>(*chunk);
        return chunk.get();
    }

    std::vector<std::shared_ptr<Chunk>> chunks_;
    qsizetype size_ = 0;
};

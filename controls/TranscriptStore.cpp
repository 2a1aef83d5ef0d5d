// The transcript's entries: their bytes kept append-only in large blocks, with a compact index.
#include "controls/TranscriptStore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Large enough that the index and the allocator's bookkeeping stay negligible, small enough that
// the unused end of the newest block is a small part of what is held.
constexpr qint64 BlockSize = 1 << 20;

}  // namespace

void TranscriptStore::Append(QByteArrayView bytes, const QColor& colour)
{
    // Every step that can fail to allocate comes before the first change that counts, so a
    // failed append leaves the store as it was.
    const qint64 size = bytes.size();
    Block* block = size > 0 ? &blockFor(size) : nullptr;
    starts_.push_back(total_);
    try {
        colours_.push_back(colour.rgba64());
    } catch (...) {
        starts_.pop_back();
        throw;
    }
    if (block) {
        std::memcpy(block->data.get() + block->used, bytes.data(), size_t(size));
        block->used += size;
    }
    total_ += size;
}

TranscriptStore::Block& TranscriptStore::blockFor(qint64 size)
{
    if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().used >= size)
        return blocks_.back();
    const qint64 capacity = std::max(BlockSize, size);
    std::unique_ptr<char, FreeDeleter> data(static_cast<char*>(std::malloc(size_t(capacity))));
    if (!data)
        throw std::bad_alloc();
    blocks_.reserve(blocks_.size() + 1);
    if (!blocks_.empty() && blocks_.back().used == 0)
        blocks_.pop_back();  // left empty by an append that failed
    if (!blocks_.empty()) {
        // Give the unused end of the full block back; shrinking keeps the contents where they are.
        Block& full = blocks_.back();
        if (char* shrunk = static_cast<char*>(std::realloc(full.data.get(), size_t(full.used)))) {
            full.data.release();
            full.data.reset(shrunk);
            full.capacity = full.used;
        }
    }
    blocks_.push_back(Block{std::move(data), total_, capacity, 0});
    return blocks_.back();
}

QByteArrayView TranscriptStore::Bytes(qsizetype entry) const
{
    const qint64 start = starts_[entry];
    const qint64 size = Start(entry + 1) - start;
    if (size == 0)
        return {};
    // The last block that starts at or before the entry holds it: entries never straddle blocks.
    const auto block = std::prev(std::upper_bound(blocks_.begin(), blocks_.end(), start,
                                                  [](qint64 at, const Block& b) { return at < b.start; }));
    return QByteArrayView(block->data.get() + (start - block->start), size);
}

qint64 TranscriptStore::BytesHeld() const
{
    qint64 held = qint64(blocks_.capacity() * sizeof(Block) + starts_.capacity() * sizeof(qint64) +
                         colours_.capacity() * sizeof(QRgba64));
    for (const Block& block : blocks_)
        held += block.capacity;
    return held;
}

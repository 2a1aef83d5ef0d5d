// The transcript's entries: their bytes kept append-only in large blocks, with a compact index.
#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QRgba64>

#include <cstdlib>
#include <memory>
#include <vector>

class TranscriptStore {
public:
    // Appends one entry: a copy of the bytes and the colour.
    void Append(QByteArrayView bytes, const QColor& colour);

    qsizetype Count() const { return qsizetype(starts_.size()); }
    // The entry's bytes, valid as long as the store lives (blocks never move once filled).
    QByteArrayView Bytes(qsizetype entry) const;
    QColor Colour(qsizetype entry) const { return QColor::fromRgba64(colours_[entry]); }
    // Bytes of all entries before `entry` (entry may be Count()).
    qint64 Start(qsizetype entry) const { return entry < Count() ? starts_[entry] : total_; }
    qint64 TotalBytes() const { return total_; }
    // Memory taken for the entries: the blocks as allocated and the index as reserved.
    qint64 BytesHeld() const;

private:
    struct FreeDeleter {
        void operator()(char* data) const { std::free(data); }
    };
    struct Block {
        std::unique_ptr<char, FreeDeleter> data;
        qint64 start = 0;  // Start() of the first entry in the block
        qint64 capacity = 0;
        qint64 used = 0;
    };

    Block& blockFor(qint64 size);

    std::vector<Block> blocks_;
    std::vector<qint64> starts_;
    std::vector<QRgba64> colours_;
    qint64 total_ = 0;
};

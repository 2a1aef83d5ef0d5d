// The transcript's entries: their bytes kept append-only in blocks, full blocks in an unlinked temporary file.
#pragma once

#include <QByteArrayView>
#include <QColor>
#include <QRgba64>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class TranscriptStore {
public:
    struct Options {
        qint64 blockSize = 1 << 20;
        int cachedBlocks = 8;           // full blocks kept in memory after writing or reading back
        qint64 memoryBound = 64 << 20;  // blocks that could not be written, kept until this much
        QString directory;              // of the temporary file; empty: $XDG_CACHE_HOME/vastel, else /tmp
    };

    // An entry's bytes, kept in memory for as long as this lives.
    class Data {
    public:
        QByteArrayView view() const { return view_; }
        qsizetype size() const { return view_.size(); }
        QByteArray toByteArray() const { return view_.toByteArray(); }

    private:
        friend class TranscriptStore;
        std::shared_ptr<const void> keep_;
        QByteArrayView view_;
    };

    // Entries of the oldest blocks that could not be written were dropped: entry `entry` now
    // stands for them (it shows how many bytes), and `removed` entries after it are gone.
    struct Dropped {
        qsizetype entry = 0;
        qsizetype removed = 0;
    };

    TranscriptStore() : TranscriptStore(Options{}) {}
    explicit TranscriptStore(Options options);
    ~TranscriptStore();
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    // Appends one entry: a copy of the bytes, the colour and the time (microseconds since the
    // epoch; the clock's now when negative).
    void append(QByteArrayView bytes, const QColor& colour, qint64 time = -1);
    // Appends an entry of the store's own, kept in memory, never dropped, counted in no byte total.
    void appendNote(const QByteArray& text, const QColor& colour);
    // Forgets every entry and gives the temporary file's space back.
    void clear();

    qsizetype count() const { return qsizetype(starts_.size()); }
    // The entry's bytes, read back from the file when they are no longer in memory.
    Data bytes(qsizetype entry) const;
    qsizetype size(qsizetype entry) const;
    QColor colour(qsizetype entry) const { return QColor::fromRgba64(colours_[entry]); }
    // When the entry was added, in microseconds since the epoch.
    qint64 time(qsizetype entry) const { return times_[entry]; }
    // Bytes of all entries before `entry` (entry may be count()), dropped ones included.
    qint64 start(qsizetype entry) const { return entry < count() ? starts_[entry] : total_; }
    qint64 totalBytes() const { return total_; }
    // Memory taken for the entries: the blocks in memory and the index as reserved.
    qint64 bytesHeld() const;

    // What went wrong with the temporary file, once each time writing to it starts failing.
    std::optional<QString> takeWriteFailure();
    // The entries dropped since the last call, if any.
    std::optional<Dropped> takeDropped();

private:
    struct Block {
        qint64 start = 0;  // start() of the first entry in the block
        qint64 used = 0;
        qint64 capacity = 0;
        qint64 fileOffset = -1;  // -1 until written
        bool dropped = false;
        std::shared_ptr<char[]> data;  // while in memory
    };

    Block& blockFor(qint64 size);
    void seal(size_t index);
    bool write(Block& block);
    void keepCached(size_t index) const;
    void dropOldestUnwritten();
    bool openFile();
    qsizetype blockOf(qint64 start) const;
    bool isMarker(qsizetype entry) const;
    const QByteArray* noteAt(qsizetype entry) const;
    QByteArray markerText(qsizetype entry) const;

    Options options_;
    mutable std::vector<Block> blocks_;
    std::vector<qint64> starts_;
    std::vector<QRgba64> colours_;
    std::vector<qint64> times_;
    std::vector<qsizetype> markers_;  // entries that stand for dropped bytes, in order
    std::vector<std::pair<qsizetype, QByteArray>> notes_;  // by entry, in order
    std::deque<size_t> unwritten_;    // full blocks the file did not take, oldest first
    mutable std::deque<size_t> cached_;  // full blocks in memory that are also in the file, newest last
    mutable std::shared_ptr<char[]> spare_;  // a block's memory to use again
    mutable qint64 spareCapacity_ = 0;
    qint64 total_ = 0;
    int fd_ = -1;
    bool fileFailed_ = false;  // the file could not be made: no retry
    qint64 fileEnd_ = 0;
    bool failing_ = false;
    std::optional<QString> failure_;
    std::optional<Dropped> dropped_;
};

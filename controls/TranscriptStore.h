// The transcript's entries: their bytes kept append-only in blocks, full blocks in an unlinked
// temporary file.
#pragma once

#include "controls/BlockWriter.h"
#include "controls/SharedColumn.h"

#include <QByteArrayView>
#include <QColor>
#include <QRgba64>
#include <QString>

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TranscriptStore {
public:
    struct Options {
        qint64 blockSize = 1 << 20;
        int cachedBlocks = 8;           // full blocks kept in memory after writing or reading back
        qint64 memoryBound = 64 << 20;  // blocks that could not be written, kept until this much
        // Of the temporary file; empty: $XDG_CACHE_HOME/vastel, else QDir::tempPath() ($TMPDIR,
        // else /tmp).
        QString directory;
        // Full blocks waiting for the file, see writesBehind().
        qint64 writeBacklogBound = 32 << 20;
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
    // stands for them (it shows how many bytes), and `removed` entries after it are gone. The
    // entries from `entry` to `end` changed (the marker, the notes moved up behind it); those
    // from `end` on are the ones that were `removed` entries further on, unchanged.
    struct Dropped {
        qsizetype entry = 0;
        qsizetype removed = 0;
        qsizetype end = 0;
    };

    class Snapshot;
    // What an entry is: bytes of a stream, or a line of the program's own (a status, an error),
    // or a datagram. The data entries of one colour and one peer are one stream: their bytes
    // continue each other. A datagram's bytes stand alone: they start at offset 0 and continue
    // nothing.
    enum class Kind : quint8 { Data, Status, Datagram };

    TranscriptStore() : TranscriptStore(Options{}) {}
    explicit TranscriptStore(Options options);
    ~TranscriptStore();
    TranscriptStore(const TranscriptStore&) = delete;
    TranscriptStore& operator=(const TranscriptStore&) = delete;

    // Appends one entry: a copy of the bytes, the colour, the time (microseconds since the epoch;
    // the clock's now when negative) and the peer it came from or went to (0: none).
    void append(QByteArrayView bytes, const QColor& colour, qint64 time = -1,
                Kind kind = Kind::Data, quint32 peer = 0);
    // Appends an entry of the store's own, kept in memory, never dropped, counted in no byte total.
    void appendNote(const QByteArray& text, const QColor& colour);
    // Forgets every entry and gives the temporary file's space back. Blocks waiting for the file
    // are forgotten with them; the one being written finishes on the writer's thread.
    void clear();

    qsizetype count() const { return qsizetype(starts_.size()); }
    // The entry's bytes, read back from the file when they are no longer in memory.
    Data bytes(qsizetype entry) const;
    qsizetype size(qsizetype entry) const;
    QColor colour(qsizetype entry) const { return QColor::fromRgba64(colours_[entry]); }
    // When the entry was added, in microseconds since the epoch.
    qint64 time(qsizetype entry) const { return times_[entry]; }
    // The number of the peer the entry came from or went to, while several are served at once;
    // 0 for none.
    quint32 peer(qsizetype entry) const
    {
        return entry < firstPeered_ ? 0 : peers_[entry - firstPeered_];
    }
    // The largest peer number of any entry since the store was made or cleared (0: none).
    quint32 largestPeer() const { return largestPeer_; }
    // Where a data entry's bytes start in its stream: the bytes of its colour and peer before it,
    // dropped ones included, since the store was made or cleared. -1 for every other entry.
    qint64 streamOffset(qsizetype entry) const
    {
        const qint64 stream = streams_[size_t(entry)];
        return stream == DatagramStream ? 0 : stream < 0 ? -1 : stream >> 2;
    }
    bool isDatagram(qsizetype entry) const { return streams_[size_t(entry)] == DatagramStream; }
    // A character that one data entry began and the next one of its stream, right after it,
    // ended is shown whole at the start of the second: its text starts with this many bytes of
    // the entry before (0 to 3), and the first one's text ends without them.
    int carried(qsizetype entry) const
    {
        return entry < count() && streams_[size_t(entry)] > 0 ? int(streams_[size_t(entry)] & 3)
                                                              : 0;
    }
    // Bytes of the entry's text, exact, without reading it.
    qsizetype textSize(qsizetype entry) const
    {
        return size(entry) + carried(entry) - carried(entry + 1);
    }
    // The bytes the entry's text shows: its own, less those the next entry carried, after those
    // it carried.
    Data text(qsizetype entry) const;
    // Bytes of all entries before `entry` (entry may be count()), dropped ones included.
    qint64 start(qsizetype entry) const { return entry < count() ? starts_[entry] : total_; }
    qint64 totalBytes() const { return total_; }
    // Memory taken for the entries: the blocks in memory and the index as reserved.
    qint64 bytesHeld() const;
    // The entries as they are now, for reading on another thread while this store goes on.
    Snapshot snapshot() const;
    // Where the index columns keep their older chunks, for other columns of one value per entry
    // (a new one after each clear).
    const std::shared_ptr<ColumnSpill>& indexSpill() const { return spill_; }

    // Full blocks go to the file on a thread of their own; until written they stay in memory.
    // Bytes waiting for the file:
    qint64 writeBacklog() const { return writer_.backlog(); }
    // True from when the backlog is over its bound until it falls to half of it: a producer that
    // can wait (a socket) should, until the progress handler has been called.
    bool writesBehind() const { return writer_.behind(); }
    void setWriteBacklogBound(qint64 bytes) { writer_.setBound(bytes); }
    // While held, no further block goes to the file: the backlog grows and stays readable.
    void setWritesHeld(bool held) { writer_.setHeld(held); }
    // Called on the writer's thread when a write failed, when every block is written, or when the
    // backlog that was behind has fallen to half its bound: the owner then calls
    // collectWrites() on its own thread.
    void setWriteProgressHandler(std::function<void()> handler)
    {
        writer_.setProgressHandler(std::move(handler));
    }
    // Takes in what the writer has done: written blocks leave memory, refused ones are kept (or
    // dropped, past the memory bound) and the failure is told by takeWriteFailure.
    void collectWrites();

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

    void pushEntry(const QColor& colour, qint64 time, qint64 stream, quint32 peer);
    void spillIndex();
    int carriedInto(const Block* block, QByteArrayView bytes, const QColor& colour,
                    quint32 peer) const;
    void clearPeer(qsizetype entry);
    void erasePeers(qsizetype from, qsizetype to);
    Block& blockFor(qint64 size);
    void seal(size_t index);
    void submit(size_t index);
    void writeFailed(int error);
    void keepUnwritten(size_t index);
    void keepCached(size_t index) const;
    void trimUnwritten();
    void dropOldestUnwritten();
    bool openFile();
    qsizetype blockOf(qint64 start) const;
    bool isMarker(qsizetype entry) const;
    const QByteArray* noteAt(qsizetype entry) const;
    QByteArray markerText(qsizetype entry) const;

    Options options_;
    mutable std::vector<Block> blocks_;
    // One element per entry, in chunks: growing never copies what is there, which for a vector
    // of millions of entries took milliseconds at every doubling, and a snapshot shares them.
    // Older chunks live in the spill's file, so that entries cost disk, not memory.
    std::shared_ptr<ColumnSpill> spill_;
    SharedColumn<qint64> starts_;
    SharedColumn<QRgba64> colours_;
    SharedColumn<qint64> times_;
    // A data entry's stream offset times four plus the bytes it carried; DatagramStream for a
    // datagram; -1 for other entries.
    static constexpr qint64 DatagramStream = -2;
    SharedColumn<qint64> streams_;
    // Bytes of each stream, by peer and colour.
    std::map<std::pair<quint32, quint64>, qint64> streamTotals_;
    // The peers of the entries from the first one that had a peer on: no column at all, and no
    // cost, while no entry has one.
    static constexpr qsizetype NoPeers = std::numeric_limits<qsizetype>::max();
    qsizetype firstPeered_ = NoPeers;
    SharedColumn<quint32> peers_;
    quint32 largestPeer_ = 0;
    std::vector<qsizetype> markers_;  // entries that stand for dropped bytes, in order
    std::vector<std::pair<qsizetype, QByteArray>> notes_;  // by entry, in order
    std::deque<size_t> unwritten_;  // full blocks the file did not take, oldest first
    std::deque<size_t>
        submitted_;  // full blocks with the writer, their outcome not collected yet, oldest first
    mutable std::deque<size_t>
        cached_;  // full blocks in memory that are also in the file, newest last
    mutable std::shared_ptr<char[]> spare_;  // a block's memory to use again
    mutable qint64 spareCapacity_ = 0;
    qint64 total_ = 0;
    std::shared_ptr<BlockFile> file_;
    bool failing_ = false;
    std::optional<QString> failure_;
    std::optional<Dropped> dropped_;
    BlockWriter writer_{options_.writeBacklogBound};
};

// What a store held when the snapshot was taken; later appends, drops and a clear leave it as it
// is. It is made and destroyed on the store's thread and may be read on one other thread:
// blocks in memory are shared (their bytes before the snapshot's end never change), and blocks
// in the file are read back with pread, which the block writer's appends past them leave alone.
class TranscriptStore::Snapshot {
public:
    qsizetype count() const { return starts_.size(); }
    QRgba64 colour(qsizetype entry) const { return colours_[entry]; }
    qint64 time(qsizetype entry) const { return times_[entry]; }
    quint32 peer(qsizetype entry) const
    {
        return entry < firstPeered_ ? 0 : peers_[entry - firstPeered_];
    }
    qint64 start(qsizetype entry) const { return entry < count() ? starts_[entry] : total_; }
    // The entry's bytes, valid until the next call.
    QByteArrayView bytes(qsizetype entry);

private:
    friend class TranscriptStore;
    Snapshot() = default;

    SharedColumn<qint64> starts_;
    SharedColumn<QRgba64> colours_;
    SharedColumn<qint64> times_;
    qsizetype firstPeered_ = NoPeers;
    SharedColumn<quint32> peers_;
    std::vector<qsizetype> markers_;
    std::vector<std::pair<qsizetype, QByteArray>> notes_;
    std::vector<Block> blocks_;
    std::shared_ptr<BlockFile> file_;
    qint64 total_ = 0;
    QByteArray text_;                   // the last marker's text
    std::unique_ptr<char[]> readBack_;  // the last block read from the file
    qint64 readBackSize_ = 0;
    qsizetype readBlock_ = -1;
    qsizetype lastBlock_ = -1;  // of the last entry read
};

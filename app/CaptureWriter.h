// The capture's writer: received chunks appended to the capture file on a thread of its own, in
// order.
#pragma once

#include "app/CaptureFile.h"
#include "controls/TranscriptStore.h"
#include "io/WriterThread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>

// Each chunk is appended with the file name it was queued with, exactly as CaptureFile appends it
// when called in turn, the chunks waiting for one name in one write; what changed (capture failing,
// then resumed) is handed back to be told. The progress call comes when an append changed
// something, when the queue ran empty, or when a backlog that was behind fell to half the bound;
// takeChanges takes what it tells.
class CaptureWriter : public WriterThread {
public:
    // A file kept open is let go after this long without a chunk (a FIFO only once its reader
    // has gone, see CaptureFile::closeIdle).
    static constexpr std::chrono::milliseconds IdleRelease{1000};
    // How long going away waits for the chunks still queued to be written.
    static constexpr std::chrono::milliseconds DrainWait{5000};
    // The most chunks one write takes.
    static constexpr size_t ChunksPerWrite = 256;
    // How long the writer looks out for the next chunk before it sleeps: a flood's chunks come
    // microseconds apart, and a wake-up for each cost the GUI thread a system call per chunk.
    static constexpr std::chrono::microseconds NextChunkWait{50};

    explicit CaptureWriter(qint64 backlogBound) : WriterThread(backlogBound) {}
    // Writes the chunks still queued, for DrainWait at most; the progress handler is not called.
    ~CaptureWriter();

    // Queues the chunk for the file at path (an empty path captures nothing).
    void append(const QString& path, const QByteArray& chunk);
    // The same for bytes the transcript holds: they are shared, not copied.
    void append(const QString& path, const TranscriptStore::Data& chunk);
    // The changes since the last call, in the order of the chunks that made them.
    std::vector<CaptureFile::Change> takeChanges();

    // Nothing queued, nothing being written, no change left to take.
    bool settled() const;

private:
    // A chunk and what keeps its bytes: an array of its own, or the transcript's block.
    struct Job {
        QString path;
        QByteArrayView bytes;
        QByteArray owned;
        TranscriptStore::Data shared;
    };

    void queue(Job job);
    void run() override;

    // Waits NextChunkWait at most, without the lock, for a chunk after the last one taken.
    void awaitNextChunk(std::unique_lock<std::mutex>& lock);

    std::condition_variable drained_;
    std::deque<Job> jobs_;
    std::atomic<quint64> queued_ = 0;  // chunks queued since the start, read without the lock
    std::vector<CaptureFile::Change> changes_;
    CaptureFile file_;      // the writer thread's alone once it runs
    bool writing_ = false;  // the chunk being written counts in the backlog until done
};

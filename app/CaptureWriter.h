// The capture's writer: received chunks appended to the capture file on a thread of its own, in order.
#pragma once

#include "app/CaptureFile.h"
#include "controls/WriteBacklog.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Each chunk is appended with the file name it was queued with, exactly as CaptureFile appends it
// when called in turn; what changed (capture failing, then resumed) is handed back to be told.
class CaptureWriter {
public:
    // A file kept open is let go after this long without a chunk.
    static constexpr std::chrono::milliseconds IdleRelease{1000};
    // How long going away waits for the chunks still queued to be written.
    static constexpr std::chrono::milliseconds DrainWait{5000};

    explicit CaptureWriter(qint64 backlogBound) : backlog_(backlogBound) {}
    // Writes the chunks still queued, for DrainWait at most; the progress handler is not called.
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Called on the writer's thread, with the writer's lock held, when an append changed
    // something, when the queue ran empty, or when a backlog that was behind fell to half the
    // bound; once until the next takeChanges.
    void setProgressHandler(std::function<void()> handler);
    // Queues the chunk for the file at path (an empty path captures nothing).
    void append(const QString& path, const QByteArray& chunk);
    // The changes since the last call, in the order of the chunks that made them.
    std::vector<CaptureFile::Change> takeChanges();

    // Bytes queued and not written yet, the chunk being written included.
    qint64 backlog() const;
    // True from when the backlog is over the bound until it falls to half of it.
    bool behind() const;
    void setBound(qint64 bytes);
    // Nothing queued, nothing being written, no change left to take.
    bool settled() const;

private:
    struct Job {
        QString path;
        QByteArray chunk;
    };

    void run();
    void notifyLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Job> jobs_;
    std::vector<CaptureFile::Change> changes_;
    std::function<void()> handler_;
    CaptureFile file_;  // the writer thread's alone once it runs
    WriteBacklog backlog_;
    bool writing_ = false;
    bool notified_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// What the program's writer threads share: a backlog under one lock, the progress call to their
// owner, and the thread itself.
#pragma once

#include "io/WriteBacklog.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A writer queues jobs under mutex_ and counts their bytes in backlog_; its thread, started with
// the first job, runs run(). The progress handler is called on that thread, with the lock held,
// once until the owner takes what the writer has to tell.
class WriterThread {
public:
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    void setProgressHandler(std::function<void()> handler);
    // Bytes queued and not written yet.
    qint64 backlog() const;
    // True from when the backlog is over the bound until it falls to half of it.
    bool behind() const;
    void setBound(qint64 bytes);

protected:
    explicit WriterThread(qint64 backlogBound) : backlog_(backlogBound) {}
    ~WriterThread() = default;

    // The thread's loop: it returns once stopping_ is set.
    virtual void run() = 0;
    // Starts the thread with the first job and wakes it for every one; called without the lock.
    void wake();
    // Called by the writer's destructor: no progress call from here on, then the thread ends.
    void silenceLocked() { handler_ = nullptr; }
    void stop();
    // The progress call, once until takenLocked().
    void notifyLocked();
    void takenLocked() { notified_ = false; }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    WriteBacklog backlog_;
    bool stopping_ = false;

private:
    std::function<void()> handler_;
    bool notified_ = false;
    std::thread thread_;
};

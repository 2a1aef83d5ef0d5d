// What the program's writer threads share: a backlog under one lock, the progress call to their
// owner, and the thread itself.
#include "io/WriterThread.h"

void WriterThread::setProgressHandler(std::function<void()> handler)
{
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

qint64 WriterThread::backlog() const
{
    const std::lock_guard lock(mutex_);
    return backlog_.bytes();
}

bool WriterThread::behind() const { return backlog_.behind(); }

void WriterThread::setBound(qint64 bytes)
{
    const std::lock_guard lock(mutex_);
    backlog_.setBound(bytes);
}

void WriterThread::wake()
{
    // A thread of its own, unlike everything else in the program: while the kernel writes dirty
    // pages back, a buffered write can wait a second on the file's block map or in the throttle
    // of dirty pages, and on the GUI thread that second froze the window.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void WriterThread::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WriterThread::notifyLocked()
{
    if (notified_ || !handler_)
        return;
    notified_ = true;
    handler_();
}

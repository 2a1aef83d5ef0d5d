// The capture's writer: received chunks appended to the capture file on a thread of its own, in order.
#include "app/CaptureWriter.h"

#include <utility>

CaptureWriter::~CaptureWriter()
{
    {
        std::unique_lock lock(mutex_);
        handler_ = nullptr;
        drained_.wait_for(lock, DrainWait, [this] { return jobs_.empty() && !writing_; });
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CaptureWriter::setProgressHandler(std::function<void()> handler)
{
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void CaptureWriter::append(const QString& path, const QByteArray& chunk)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{path, chunk});
        backlog_.add(chunk.size());
    }
    // A thread of its own, unlike everything else in the program: a buffered write into a file
    // the kernel is writing back can wait a second on the file's block map, or in the throttle of
    // dirty pages, and on the GUI thread that second froze the window. Started with the first chunk.
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void CaptureWriter::run()
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return stopping_ || !jobs_.empty(); };
    for (;;) {
        if (!wake_.wait_for(lock, IdleRelease, ready)) {
            lock.unlock();
            file_.close();
            lock.lock();
            wake_.wait(lock, ready);
        }
        if (stopping_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        writing_ = true;
        lock.unlock();
        const CaptureFile::Change change = file_.append(job.path, job.chunk);
        lock.lock();
        writing_ = false;
        const bool caughtUp = backlog_.remove(job.chunk.size());
        if (change.kind != CaptureFile::Change::None)
            changes_.push_back(change);
        if (jobs_.empty())
            drained_.notify_all();
        if (change.kind != CaptureFile::Change::None || jobs_.empty() || caughtUp)
            notifyLocked();
    }
}

void CaptureWriter::notifyLocked()
{
    if (notified_ || !handler_)
        return;
    notified_ = true;
    handler_();
}

std::vector<CaptureFile::Change> CaptureWriter::takeChanges()
{
    const std::lock_guard lock(mutex_);
    notified_ = false;
    return std::exchange(changes_, {});
}

qint64 CaptureWriter::backlog() const
{
    const std::lock_guard lock(mutex_);
    return backlog_.bytes();
}

bool CaptureWriter::behind() const
{
    const std::lock_guard lock(mutex_);
    return backlog_.behind();
}

void CaptureWriter::setBound(qint64 bytes)
{
    const std::lock_guard lock(mutex_);
    backlog_.setBound(bytes);
}

bool CaptureWriter::settled() const
{
    const std::lock_guard lock(mutex_);
    return jobs_.empty() && !writing_ && changes_.empty();
}

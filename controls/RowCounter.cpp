// Counts the rows of whole entries on a thread of its own, ahead of the layout.
#include "controls/RowCounter.h"

RowCounter::~RowCounter()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void RowCounter::submit(Job job)
{
    {
        const std::lock_guard lock(mutex_);
        queued_ += job.lead.size() + job.text.size();
        jobs_.push_back(std::move(job));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    work_.notify_one();
}

qint64 RowCounter::bytesQueued() const
{
    const std::lock_guard lock(mutex_);
    return queued_;
}

void RowCounter::takeCounts(std::deque<Count>& into)
{
    const std::lock_guard lock(mutex_);
    for (const Count& count : counts_)
        queued_ -= count.size;
    into.insert(into.end(), counts_.begin(), counts_.end());
    counts_.clear();
}

void RowCounter::wakeWhenCounted(qsizetype entry)
{
    {
        const std::lock_guard lock(mutex_);
        if (lastCounted_ < entry) {
            wakeAt_ = entry;
            return;
        }
    }
    wake_();
}

void RowCounter::cancelBefore(quint64 generation)
{
    const std::lock_guard lock(mutex_);
    generation_ = generation;
    jobs_.clear();
    counts_.clear();
    queued_ = 0;
    wakeAt_ = -1;
    lastCounted_ = -1;
}

void RowCounter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        Count count{job.entry, job.generation, job.lead.size() + job.text.size(), {}};
        if (job.lead.isEmpty()) {
            count.end = transcript::walk(job.text.view(), job.columns, {}, transcript::NoRow,
                                         job.text.size(), job.indent);
        } else {
            const QByteArray whole = job.lead + job.text.toByteArray();
            count.end = transcript::walk(whole, job.columns, {}, transcript::NoRow, whole.size(),
                                         job.indent);
        }
        lock.lock();
        if (job.generation != generation_)
            continue;  // cancelled while it was counted: queued_ no longer holds it
        counts_.push_back(count);
        lastCounted_ = job.entry;
        if (wakeAt_ >= 0 && job.entry >= wakeAt_) {
            wakeAt_ = -1;
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

// Counts the rows of whole entries on threads of their own, ahead of the layout.
#include "controls/RowCounter.h"

#include <algorithm>

RowCounter::~RowCounter()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void RowCounter::submit(Job job)
{
    {
        const std::lock_guard lock(mutex_);
        queued_ += job.lead.size() + job.text.size();
        jobs_.push_back(std::move(job));
        while (threads_.size() < Threads)
            threads_.emplace_back([this] { run(); });
    }
    work_.notify_one();
}

qint64 RowCounter::bytesQueued() const
{
    const std::lock_guard lock(mutex_);
    return queued_;
}

std::optional<RowCounter::Count> RowCounter::take(qsizetype entry, bool wakeWhenDone)
{
    const std::lock_guard lock(mutex_);
    while (!counts_.empty() && counts_.front().entry < entry) {
        queued_ -= counts_.front().size;
        counts_.pop_front();
    }
    if (counts_.empty() || counts_.front().entry != entry) {
        if (wakeWhenDone)
            wakeAt_ = entry;
        return std::nullopt;
    }
    const Count count = counts_.front();
    queued_ -= count.size;
    counts_.pop_front();
    return count;
}

void RowCounter::cancelBefore(quint64 generation)
{
    const std::lock_guard lock(mutex_);
    generation_ = generation;
    jobs_.clear();
    counts_.clear();
    queued_ = 0;
    wakeAt_ = -1;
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
        Count count{job.entry, job.lead.size() + job.text.size(), {}};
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
        const auto after = std::find_if(counts_.rbegin(), counts_.rend(), [&](const Count& done) {
                               return done.entry < count.entry;
                           }).base();
        counts_.insert(after, count);
        if (job.entry == wakeAt_) {
            wakeAt_ = -1;
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

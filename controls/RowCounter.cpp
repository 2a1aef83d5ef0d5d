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

void RowCounter::submit(std::vector<Job>&& jobs)
{
    if (jobs.empty())
        return;
    size_t waiting = 0;
    {
        const std::lock_guard lock(mutex_);
        waiting = jobs_.size();
        for (Job& job : jobs) {
            queued_ += job.lead.size() + job.text.size();
            jobs_.push_back(std::move(job));
        }
        while (threads_.size() < Threads)
            threads_.emplace_back([this] { run(); });
    }
    // A thread is woken for a burst of jobs, the other too once enough wait: waking them for
    // every entry cost more than counting a text entry.
    if (waiting + jobs.size() >= JoinAt)
        work_.notify_all();
    else if (waiting == 0)
        work_.notify_one();
}

qint64 RowCounter::bytesQueued() const
{
    const std::lock_guard lock(mutex_);
    return queued_;
}

void RowCounter::take(qsizetype entry, bool wakeWhenDone, std::deque<Count>& into)
{
    const std::lock_guard lock(mutex_);
    while (!counts_.empty() && counts_.front().entry < entry) {
        queued_ -= counts_.front().size;
        counts_.pop_front();
    }
    if (counts_.empty() || counts_.front().entry != entry) {
        if (wakeWhenDone)
            wakeAt_ = entry;
        return;
    }
    for (qsizetype next = entry; !counts_.empty() && counts_.front().entry == next; ++next) {
        queued_ -= counts_.front().size;
        into.push_back(counts_.front());
        counts_.pop_front();
    }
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
    std::vector<Job> jobs;
    std::vector<Count> counts;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        while (!jobs_.empty() && jobs.size() < Batch) {
            jobs.push_back(std::move(jobs_.front()));
            jobs_.pop_front();
        }
        lock.unlock();
        for (const Job& job : jobs) {
            Count count{job.entry, job.lead.size() + job.text.size(), {}};
            if (job.lead.isEmpty()) {
                count.end = transcript::walk(job.text.view(), job.columns, {}, transcript::NoRow,
                                             job.text.size(), job.indent);
            } else {
                const QByteArray whole = job.lead + job.text.toByteArray();
                count.end = transcript::walk(whole, job.columns, {}, transcript::NoRow,
                                             whole.size(), job.indent);
            }
            counts.push_back(count);
        }
        const quint64 generation = jobs.front().generation;
        jobs.clear();  // lets go of their blocks outside the lock
        lock.lock();
        // Cancelled while they were counted: queued_ no longer holds them.
        if (generation == generation_) {
            // The batch's entries are in order, and the other thread's batches lie wholly before
            // or after them.
            const auto after =
                std::find_if(counts_.rbegin(), counts_.rend(), [&](const Count& done) {
                    return done.entry < counts.front().entry;
                }).base();
            counts_.insert(after, counts.begin(), counts.end());
        }
        const bool woken = generation == generation_ && wakeAt_ >= counts.front().entry
                           && wakeAt_ <= counts.back().entry;
        counts.clear();
        if (woken) {
            wakeAt_ = -1;
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

// The capture's writer: received chunks appended to the capture file on a thread of its own, in
// order.
#include "app/CaptureWriter.h"

#include <thread>
#include <utility>

CaptureWriter::~CaptureWriter()
{
    {
        std::unique_lock lock(mutex_);
        silenceLocked();
        drained_.wait_for(lock, DrainWait, [this] { return jobs_.empty() && !writing_; });
        jobs_.clear();
    }
    stop();
}

void CaptureWriter::append(const QString& path, const QByteArray& chunk)
{
    queue(Job{path, chunk, chunk, {}});
}

void CaptureWriter::append(const QString& path, const TranscriptStore::Data& chunk)
{
    queue(Job{path, chunk.view(), {}, chunk});
}

void CaptureWriter::queue(Job job)
{
    const qsizetype size = job.bytes.size();
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        backlog_.add(size);
        queued_.fetch_add(1, std::memory_order_relaxed);
    }
    wake();
}

void CaptureWriter::awaitNextChunk(std::unique_lock<std::mutex>& lock)
{
    const quint64 queued = queued_.load(std::memory_order_relaxed);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + NextChunkWait;
    while (queued_.load(std::memory_order_relaxed) == queued
           && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    lock.lock();
}

void CaptureWriter::run()
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return stopping_ || !jobs_.empty(); };
    std::vector<Job> run;
    std::vector<QByteArrayView> chunks;
    for (;;) {
        if (!ready())
            awaitNextChunk(lock);
        if (!wake_.wait_for(lock, IdleRelease, ready)) {
            lock.unlock();
            file_.closeIdle();
            lock.lock();
            wake_.wait(lock, ready);
        }
        if (stopping_)
            return;
        // Every chunk waiting for the same name, in one write.
        const QString path = jobs_.front().path;
        while (!jobs_.empty() && jobs_.front().path == path && run.size() < ChunksPerWrite) {
            run.push_back(std::move(jobs_.front()));
            jobs_.pop_front();
        }
        writing_ = true;
        lock.unlock();
        chunks.clear();
        for (const Job& job : run)
            chunks.push_back(job.bytes);
        qsizetype taken = 0;
        const CaptureFile::Change change = file_.append(path, chunks, taken);
        qint64 written = 0;
        for (qsizetype i = 0; i < taken; ++i)
            written += chunks[size_t(i)].size();
        // The chunks written let go of their bytes before the lock is taken again.
        run.erase(run.begin(), run.begin() + taken);
        lock.lock();
        writing_ = false;
        // What the write did not take goes first next time, in its order.
        for (auto job = run.rbegin(); job != run.rend(); ++job)
            jobs_.push_front(std::move(*job));
        run.clear();
        const bool caughtUp = backlog_.remove(written);
        if (change.kind != CaptureFile::Change::None)
            changes_.push_back(change);
        if (jobs_.empty())
            drained_.notify_all();
        if (change.kind != CaptureFile::Change::None || jobs_.empty() || caughtUp)
            notifyLocked();
    }
}

std::vector<CaptureFile::Change> CaptureWriter::takeChanges()
{
    const std::lock_guard lock(mutex_);
    takenLocked();
    return std::exchange(changes_, {});
}

bool CaptureWriter::settled() const
{
    const std::lock_guard lock(mutex_);
    return jobs_.empty() && !writing_ && changes_.empty();
}

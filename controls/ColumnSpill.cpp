// Where the transcript's index columns keep their older chunks: an unlinked temporary file of its
// own, written on a thread of its own.
#include "controls/ColumnSpill.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

ColumnSpill::ColumnSpill(QString directory)
    : WriterThread(qint64(1) << 40), directory_(std::move(directory))
{
}

ColumnSpill::~ColumnSpill()
{
    {
        const std::lock_guard lock(mutex_);
        silenceLocked();
        jobs_.clear();
    }
    stop();
}

std::shared_ptr<const ColumnSpill::Chunk> ColumnSpill::submit(std::shared_ptr<const void> keep,
                                                              const void* bytes, qint64 size)
{
    if (!file_ && !unusable_) {
        file_ = openTemporaryFile(directory_);
        unusable_ = !file_;
    }
    if (!file_)
        return nullptr;
    auto chunk = std::make_shared<Chunk>();
    chunk->file = file_;
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(keep), bytes, size, chunk});
        backlog_.add(size);
    }
    wake();
    return chunk;
}

void ColumnSpill::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        BlockFile& file = *job.chunk->file;
        const char* bytes = static_cast<const char*>(job.bytes);
        qint64 done = 0;
        while (done < job.size) {
            const ssize_t n =
                ::pwrite(file.fd, bytes + done, size_t(job.size - done), file.end + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        if (done == job.size) {
            job.chunk->offset = file.end;
            file.end += job.size;
        }
        job.chunk->state.store(done == job.size ? Chunk::Stored : Chunk::Failed,
                               std::memory_order_release);
        job.keep.reset();
        lock.lock();
        backlog_.remove(job.size);
    }
}

bool readSpilled(const BlockFile& file, qint64 offset, void* data, qint64 size)
{
    char* into = static_cast<char*>(data);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(file.fd, into + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::memset(into + done, 0, size_t(size - done));
            return false;
        }
        done += n;
    }
    return true;
}

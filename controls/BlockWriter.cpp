// The transcript store's writer: full blocks written to its temporary file on a thread of its own,
// in order.
#include "controls/BlockWriter.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// 0, or the error number that stopped the write.
int writeAll(int fd, const char* data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

}  // namespace

BlockFile::~BlockFile() { ::close(fd); }  // unlinked: closing it frees its space

std::shared_ptr<BlockFile> openTemporaryFile(const QString& directory)
{
    QDir().mkpath(directory);
    const QByteArray name = QFile::encodeName(directory);
    int fd = ::open(name.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT && errno != EACCES && errno != ENOSPC) {
        // A file system without O_TMPFILE: a named file, unlinked at once.
        QByteArray path = name + "/vastel-transcript-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(path.constData());
    }
    return fd < 0 ? nullptr : std::make_shared<BlockFile>(fd);
}

BlockWriter::~BlockWriter()
{
    {
        const std::lock_guard lock(mutex_);
        silenceLocked();
        jobs_.clear();
    }
    stop();
}

void BlockWriter::submit(size_t block, std::shared_ptr<const char[]> data, qint64 size,
                         std::shared_ptr<BlockFile> file)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(Job{block, std::move(data), size, std::move(file)});
        backlog_.add(size);
    }
    wake();
}

void BlockWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (!held_ && !jobs_.empty()); });
        if (stopping_)
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        const quint64 generation = generation_;
        lock.unlock();
        const qint64 offset = job.file->end;
        const int error = writeAll(job.file->fd, job.data.get(), job.size, offset);
        if (!error)
            job.file->end += job.size;
        // Released before the outcome is told, so that the store may use the block's memory again.
        job.data.reset();
        job.file.reset();
        lock.lock();
        if (generation != generation_)
            continue;
        const bool caughtUp = backlog_.remove(job.size);
        results_.push_back(Result{job.block, error ? -1 : offset, error});
        if (error)
            failQueued(error);
        if (error || jobs_.empty() || caughtUp)
            notifyLocked();
    }
}

// A disk that refused one block refuses the ones queued behind it: they come back at once, and
// the store tries them again with its next full block.
void BlockWriter::failQueued(int error)
{
    for (const Job& job : jobs_) {
        backlog_.remove(job.size);
        results_.push_back(Result{job.block, -1, error});
    }
    jobs_.clear();
}

std::vector<BlockWriter::Result> BlockWriter::takeResults()
{
    const std::lock_guard lock(mutex_);
    takenLocked();
    return std::exchange(results_, {});
}

void BlockWriter::discard()
{
    const std::lock_guard lock(mutex_);
    ++generation_;
    jobs_.clear();
    results_.clear();
    backlog_.clear();
}

void BlockWriter::setHeld(bool held)
{
    {
        const std::lock_guard lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

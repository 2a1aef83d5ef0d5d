// Bytes handed to a writer thread and not written yet, and whether the writer is behind.
#pragma once

#include <QtGlobal>

#include <atomic>

// The writer is behind from when its backlog goes over the bound until it falls to half of it:
// reading pauses and resumes on that, not at every block. Changed only under its writer's mutex;
// behind() may be read without it, so that the producer's check at every chunk takes no lock.
class WriteBacklog {
public:
    explicit WriteBacklog(qint64 bound) : bound_(bound) {}

    qint64 bytes() const { return bytes_; }
    bool behind() const { return behind_.load(std::memory_order_relaxed); }

    void add(qint64 bytes)
    {
        bytes_ += bytes;
        setBehind(behind() || bytes_ > bound_);
    }
    // True when this caught the writer up: it was behind and is now at half the bound or less.
    bool remove(qint64 bytes)
    {
        bytes_ -= bytes;
        const bool caughtUp = behind() && bytes_ <= bound_ / 2;
        setBehind(behind() && !caughtUp);
        return caughtUp;
    }
    void clear()
    {
        bytes_ = 0;
        setBehind(false);
    }
    void setBound(qint64 bound)
    {
        bound_ = bound;
        setBehind(bytes_ > bound_ || (behind() && bytes_ > bound_ / 2));
    }

private:
    void setBehind(bool behind) { behind_.store(behind, std::memory_order_relaxed); }

    qint64 bound_;
    qint64 bytes_ = 0;
    std::atomic<bool> behind_ = false;
};

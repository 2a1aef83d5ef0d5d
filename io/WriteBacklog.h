// Bytes handed to a writer thread and not written yet, and whether the writer is behind.
#pragma once

#include <QtGlobal>

// The writer is behind from when its backlog goes over the bound until it falls to half of it:
// reading pauses and resumes on that, not at every block. Not locked: each writer keeps it
// under its own mutex.
class WriteBacklog {
public:
    explicit WriteBacklog(qint64 bound) : bound_(bound) {}

    qint64 bytes() const { return bytes_; }
    bool behind() const { return behind_; }

    void add(qint64 bytes)
    {
        bytes_ += bytes;
        behind_ = behind_ || bytes_ > bound_;
    }
    // True when this caught the writer up: it was behind and is now at half the bound or less.
    bool remove(qint64 bytes)
    {
        bytes_ -= bytes;
        const bool caughtUp = behind_ && bytes_ <= bound_ / 2;
        behind_ = behind_ && !caughtUp;
        return caughtUp;
    }
    void clear() { *this = WriteBacklog(bound_); }
    void setBound(qint64 bound)
    {
        bound_ = bound;
        behind_ = bytes_ > bound_ || (behind_ && bytes_ > bound_ / 2);
    }

private:
    qint64 bound_;
    qint64 bytes_ = 0;
    bool behind_ = false;
};

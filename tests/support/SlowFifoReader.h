// Test support: a FIFO's reader on a thread of its own, taking at most a set number of bytes a
// millisecond.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class SlowFifoReader {
public:
    // Opened before any writer comes, so that a writer's open finds a reader.
    SlowFifoReader(const QString& fifo, qsizetype bytesPerMs)
        : fd_(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        thread_ = std::thread([this, bytesPerMs] {
            char buffer[65536];
            const size_t most = size_t(std::min<qsizetype>(bytesPerMs, sizeof buffer));
            while (!stop_) {
                const ssize_t n = ::read(fd_, buffer, most);
                if (n > 0) {
                    const std::lock_guard lock(mutex_);
                    read_.append(buffer, n);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~SlowFifoReader()
    {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // What has been read so far.
    QByteArray bytes() const
    {
        const std::lock_guard lock(mutex_);
        return read_;
    }
    // What has been read once `size` bytes have come, or after `ms`.
    QByteArray waitFor(qsizetype size, int ms) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (bytes().size() < size && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return bytes();
    }

private:
    const int fd_;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    QByteArray read_;
    std::thread thread_;
};

// Test support: `cat` reading a FIFO into a file, as a person's reader of a capture would.
#pragma once

#include "tests/support/TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

class FifoCat {
public:
    // Starts `cat fifo > output` and waits until cat is the FIFO's reader. cat's open waits for a
    // writer, so until letGo() this holds a writing end: the writer under test may open the FIFO
    // meanwhile, and once it has, letGo() leaves cat with its writers alone.
    FifoCat(const QString& fifo, const QString& output) : output_(output)
    {
        cat_.setStandardOutputFile(output);
        cat_.start("cat", {fifo});
        if (!cat_.waitForStarted())
            return;
        // A writer's non-blocking open fails until a reader has the FIFO open.
        const QByteArray name = QFile::encodeName(fifo);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((holder_ = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Room for everything a test sends, so that cat never meets the writer's wait for room
        // however late a busy machine runs it.
        if (holder_ >= 0)
            ::fcntl(holder_, F_SETPIPE_SZ, 1 << 20);
    }
    ~FifoCat()
    {
        letGo();
        if (cat_.state() != QProcess::NotRunning) {
            cat_.kill();
            cat_.waitForFinished();
        }
    }
    FifoCat(const FifoCat&) = delete;
    FifoCat& operator=(const FifoCat&) = delete;

    // cat has the FIFO open for reading.
    bool reading() const { return holder_ >= 0 && cat_.state() == QProcess::Running; }
    void letGo()
    {
        if (holder_ >= 0)
            ::close(holder_);
        holder_ = -1;
    }
    // What cat has written once `size` bytes have come, or after `ms`.
    QByteArray waitFor(qsizetype size, int ms) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (ReadFile(output_).size() < size && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ReadFile(output_);
    }
    // cat has ended on the end of its data (not by a signal) within `ms`.
    bool endsWithin(int ms)
    {
        return cat_.waitForFinished(ms) && cat_.exitStatus() == QProcess::NormalExit
               && cat_.exitCode() == 0;
    }
    bool running() const { return cat_.state() == QProcess::Running; }
    // The reader goes away, as a person ending it with Ctrl+C would.
    void quit()
    {
        letGo();
        ::kill(pid_t(cat_.processId()), SIGINT);
        cat_.waitForFinished();
    }

private:
    QString output_;
    QProcess cat_;
    int holder_ = -1;
};

// Appends received chunks to the capture file, each where a fresh open of the name puts it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <span>

#include <sys/stat.h>

// A regular file or a FIFO stays open between chunks, but each write first checks that the path
// still names that same file, with the same permissions, on the same mount: a file renamed,
// deleted, replaced or made unwritable between writes is opened again at the path, so every write
// meets exactly what a fresh open would. The chunks waiting for one name go in one write. A FIFO is
// kept only while it has a reader: a reader takes the last writer's close for the end of the data,
// so closing between chunks would end it. Once the reader has gone, the FIFO is let go and the next
// chunk opens it afresh, which fails while no reader is there and finds a reader that came back.
// Anything else (a device) is opened and closed per chunk. A write that cannot go through at once
// waits a bounded time at most and then counts as a failure, so a reader that does not read never
// holds up the capture. Used from one thread at a time.
class CaptureFile {
public:
    // What an append changed: capture started failing, or captured again after failing.
    struct Change {
        enum Kind { None, Failed, Resumed };
        Kind kind = None;
        QString reason;  // why it failed
        bool operator==(const Change&) const = default;
    };

    // How long one chunk may wait for room in a pipe or device before it counts as failed.
    static constexpr int WriteWaitMs = 100;

    CaptureFile() = default;
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Appends the bytes to the file at path, creating it when missing. An empty path captures
    // nothing. A failure is told once per outage (the first failing chunk); the first chunk
    // captured whole after it is told as resumed.
    Change append(const QString& path, QByteArrayView bytes);
    // Appends the chunks in turn, as that many appends would, with one check of the path and one
    // write for those that follow each other without a change to tell. Sets `taken` to the chunks
    // dealt with (at least one when there are any): those written, and the one that failed.
    Change append(const QString& path, std::span<const QByteArrayView> chunks, qsizetype& taken);
    // Lets go of a file kept open; the next chunk opens it again.
    void close();
    // Lets go of a regular file kept open, and of a FIFO whose reader has gone; a FIFO that still
    // has its reader stays open, since closing it would end the reader's data.
    void closeIdle();

private:
    // The descriptor to write this chunk to, or -1 with errno set.
    int openFor(const QString& path);
    bool keptFileStillAtPath() const;
    bool keptFifoLostItsReader() const;
    Change failed(const QString& reason);

    int keptFd_ = -1;
    QString keptPath_;
    QByteArray keptName_;
    struct statx keptIdentity_ {};
    bool keptFifo_ = false;
    bool failing_ = false;
};

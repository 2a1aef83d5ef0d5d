// Send File: a file's bytes streamed to the peer at the pace the peer takes them, a chunk at a
// time, never the whole file in memory.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <optional>

class SocketComponent;
class TrafficCounters;

class FileSender : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 ChunkSize = 64 * 1024;
    // Chunks handed over in one turn of the event loop while the network takes them at once.
    static constexpr int ChunksPerTurn = 16;

    enum class Outcome { Sent, Cancelled, Failed };

    // Counts what it hands to the socket in `traffic`, which must outlive it.
    FileSender(SocketComponent* socket, TrafficCounters& traffic, QObject* parent = nullptr);

    // Opens the file and starts sending; the reason when it cannot be opened.
    std::optional<QString> start(const QString& path);
    bool running() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    // The size when the file has one (not a pipe); -1 otherwise.
    qint64 size() const { return size_; }
    // Bytes the network has taken.
    qint64 sent() const;

    // The socket took everything queued: the next chunks go.
    void dataNeeded();
    void cancel();
    // Ends the send for a reason that is not the file's (the session closed).
    void stop(const QString& reason);

signals:
    void progressed(int percent);
    // Bytes: those the network took. Reason: why a failed send stopped.
    void finished(FileSender::Outcome outcome, qint64 bytes, const QString& reason);

private:
    void pump();
    void finish(Outcome outcome, const QString& reason = {});

    SocketComponent* socket_;
    TrafficCounters& traffic_;
    QFile file_;
    qint64 size_ = -1;
    qint64 handedOver_ = 0;  // bytes given to sendText
    qint64 taken_ = 0;       // of those, the bytes the network had taken when last looked at
    bool turnPosted_ = false;
    bool atEnd_ = false;
};

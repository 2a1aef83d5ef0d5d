// Send File: a file's bytes streamed to the peer at the pace the peer takes them, a chunk at a
// time, never the whole file in memory; over UDP, one datagram per chunk.
#pragma once

#include "net/Endpoint.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SocketComponent;

class FileSender : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 ChunkSize = 64 * 1024;
    // Chunks handed over in one turn of the event loop while the network takes them at once:
    // those of a stream, and datagrams, each a send of its own.
    static constexpr int ChunksPerTurn = 16;
    static constexpr int DatagramsPerTurn = 64;
    // The datagrams' size unless the person chooses another.
    static constexpr int DefaultDatagramSize = 1024;

    enum class Outcome { Sent, Cancelled, Failed };

    // Tells `counted` each chunk it hands to the socket, as it hands it over.
    FileSender(SocketComponent* socket, std::function<void(qint64 bytes)> counted,
               QObject* parent = nullptr);

    // Opens the file and starts sending; the reason when it cannot be opened. A datagram size
    // above 0 sends the file over UDP, that many bytes a datagram (the last one shorter), to the
    // peer lines go to now.
    std::optional<QString> start(const QString& path, int datagramSize = 0);
    bool running() const { return file_.isOpen(); }
    // The connection the file goes to; another one for the next start (a listener's peer).
    SocketComponent* socket() const { return socket_; }
    void setSocket(SocketComponent* socket) { socket_ = socket; }
    QString path() const { return file_.fileName(); }
    // The size when the file has one (not a pipe); -1 otherwise.
    qint64 size() const { return size_; }
    // Bytes the network has taken.
    qint64 sent() const;
    // Over UDP: the bytes of each datagram, and the datagrams handed over; 0 for a stream.
    int datagramSize() const { return datagramSize_; }
    qint64 datagrams() const { return datagrams_; }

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
    // The next chunk into `chunk`: a datagram is filled up to its size unless the file ends.
    qint64 readChunk(QByteArray& chunk);
    bool sessionOpen() const;
    void finish(Outcome outcome, const QString& reason = {});

    SocketComponent* socket_;
    std::function<void(qint64)> counted_;
    QFile file_;
    qint64 size_ = -1;
    int datagramSize_ = 0;
    Endpoint peer_;          // where the datagrams go
    qint64 handedOver_ = 0;  // bytes given to sendText
    qint64 taken_ = 0;       // of those, the bytes the network had taken when last looked at
    qint64 datagrams_ = 0;
    bool turnPosted_ = false;
    bool atEnd_ = false;
};

// Send File: reads a chunk only when the socket has taken the last one, so the file's bytes wait
// on disk, not in memory, while the peer is slow; over UDP each chunk is one datagram.
#include "app/FileSender.h"

#include "net/SocketComponent.h"

#include <QTimer>

FileSender::FileSender(SocketComponent* socket, std::function<void(qint64)> counted,
                       QObject* parent)
    : QObject(parent), socket_(socket), counted_(std::move(counted))
{
}

std::optional<QString> FileSender::start(const QString& path, int datagramSize)
{
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return file_.errorString();
    size_ = file_.isSequential() ? -1 : file_.size();
    datagramSize_ = datagramSize;
    peer_ = datagramSize > 0 ? socket_->datagramPeer() : Endpoint();
    handedOver_ = 0;
    taken_ = 0;
    datagrams_ = 0;
    atEnd_ = false;
    pump();
    return std::nullopt;
}

// A UDP listener has no data socket: its bound socket sends.
bool FileSender::sessionOpen() const
{
    return socket_->dataSocket() >= 0 || (datagramSize_ > 0 && socket_->listenSocket() >= 0);
}

// Once the connection is gone, what it still held is dropped: the count stays where it was.
qint64 FileSender::sent() const
{
    return sessionOpen() ? handedOver_ - socket_->pendingBytes() : taken_;
}

void FileSender::dataNeeded()
{
    if (running())
        pump();
}

// While the network takes each chunk at once, a turn hands over a few and leaves the event loop
// to run before the next; once it holds some back, the next chunk waits for dataNeeded.
void FileSender::pump()
{
    const bool datagrams = datagramSize_ > 0;
    QByteArray chunk(datagrams ? datagramSize_ : ChunkSize, Qt::Uninitialized);
    taken_ = sent();
    const int turn = datagrams ? DatagramsPerTurn : ChunksPerTurn;
    for (int n = 0; n < turn && running() && socket_->pendingBytes() == 0; ++n) {
        if (atEnd_) {
            finish(Outcome::Sent);
            return;
        }
        // A listener's lines go to its last sender: a new one would get the rest of the file.
        if (datagrams && socket_->datagramPeer() != peer_) {
            finish(Outcome::Failed, "datagrams from " + socket_->datagramPeer().text()
                                        + " made it the peer lines go to");
            return;
        }
        const qint64 read = readChunk(chunk);
        if (read < 0) {
            finish(Outcome::Failed, "the file cannot be read: " + file_.errorString());
            return;
        }
        if (read == 0) {
            atEnd_ = true;
            // A file cut short while it was sent: what it held went out, the rest is not there.
            if (size_ >= 0 && handedOver_ < size_) {
                finish(
                    Outcome::Failed,
                    QString("the file ended after %1 of its %2 bytes").arg(handedOver_).arg(size_));
                return;
            }
            continue;
        }
        handedOver_ += read;
        datagrams_ += datagrams;
        // A send that fails is reported, and the session's end (over UDP, the failed datagram)
        // stops this send meanwhile.
        socket_->sendText(read == chunk.size() ? chunk : chunk.first(read));
        counted_(read);
    }
    if (!running())
        return;
    taken_ = sent();
    if (size_ > 0)
        emit progressed(int(taken_ * 100 / size_));
    if (socket_->pendingBytes() == 0 && !turnPosted_) {
        turnPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            turnPosted_ = false;
            dataNeeded();
        });
    }
}

// A stream takes what one read gives; a datagram is whole unless the file ends within it.
qint64 FileSender::readChunk(QByteArray& chunk)
{
    qint64 filled = 0;
    do {
        const qint64 read = file_.read(chunk.data() + filled, chunk.size() - filled);
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        filled += read;
    } while (datagramSize_ > 0 && filled < chunk.size());
    return filled;
}

void FileSender::cancel()
{
    if (running())
        finish(Outcome::Cancelled);
}

void FileSender::stop(const QString& reason)
{
    if (running())
        finish(Outcome::Failed, reason);
}

void FileSender::finish(Outcome outcome, const QString& reason)
{
    const qint64 bytes = sent();
    file_.close();
    emit finished(outcome, bytes, reason);
}

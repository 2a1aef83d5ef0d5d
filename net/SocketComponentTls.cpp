// SocketComponent: TLS over the data socket — the handshake after the connect or the accept, the
// trust question's answers, plaintext both ways.
#include "net/SocketComponent.h"

#include <utility>

using State = TlsSession::State;

namespace {
// Ciphertext read while the certificate awaits trust, at most: an unverified peer cannot fill
// memory meanwhile, TCP holds the rest of what it sends.
constexpr qsizetype TrustHoldLimit = 1 << 20;
}  // namespace

bool SocketComponent::usesTls() const { return usesTls_; }

void SocketComponent::setUsesTls(bool value)
{
    if (value == usesTls_)
        return;
    usesTls_ = value;
    update();
}

QString SocketComponent::tlsCertificateFile() const { return tlsCertificateFile_; }

void SocketComponent::setTlsCertificateFile(const QString& value) { tlsCertificateFile_ = value; }

QString SocketComponent::tlsKeyFile() const { return tlsKeyFile_; }

void SocketComponent::setTlsKeyFile(const QString& value) { tlsKeyFile_ = value; }

int SocketComponent::tlsHandshakeTimeLimit() const { return tlsHandshakeTimeLimit_; }

void SocketComponent::setTlsHandshakeTimeLimit(int milliseconds)
{
    tlsHandshakeTimeLimit_ = milliseconds;
}

void SocketComponent::setTlsSession(std::unique_ptr<TlsSession> session)
{
    tls_ = std::move(session);
    plaintext_.clear();
    plaintextTaken_.clear();
    ciphertextWaiting_ = false;
    endBehindPlaintext_ = {};
    endDuringQuestion_ = {};
    tlsOpenTold_ = false;
    writeHeld_ = false;
    tlsHandshakeTimer_.stop();
}

// Blocking calls would carry the plaintext on the socket as it is.
bool SocketComponent::tlsModeUsable()
{
    if (!usesTls_ || mode_ == Mode::Notification)
        return true;
    if (onTlsFailed)
        onTlsFailed(this, winsock::INVALID_SOCKET,
                    QStringLiteral("TLS works in notification mode only: blocking mode would send "
                                   "plaintext"));
    return false;
}

void SocketComponent::startTls()
{
    setTlsSession(TlsSession::client(host_));
    startHandshakeTimer();
    tlsProgress(State::Handshaking);
}

void SocketComponent::startTlsServer()
{
    setTlsSession(TlsSession::server(tlsCertificateFile_, tlsKeyFile_));
    startHandshakeTimer();
    tlsProgress(State::Handshaking);
}

// The peer's handlers are set once acceptPeer has returned: the session's first step, which
// fails at once on files it cannot use, is taken from the event loop.
void SocketComponent::startPeerTlsServer()
{
    setTlsSession(TlsSession::server(tlsCertificateFile_, tlsKeyFile_));
    startHandshakeTimer();
    const int socket = dataSocket_;
    QMetaObject::invokeMethod(
        this,
        [this, socket] {
            if (tls_ && dataSocket_ == socket && !tls_->hasOpened())
                tlsProgress(tls_->state());
        },
        Qt::QueuedConnection);
}

void SocketComponent::startHandshakeTimer()
{
    if (tlsHandshakeTimeLimit_ > 0)
        tlsHandshakeTimer_.start(tlsHandshakeTimeLimit_, Qt::PreciseTimer, this);
}

void SocketComponent::handshakeTimedOut()
{
    tlsHandshakeTimer_.stop();
    if (!tls_ || tls_->state() != State::Handshaking)
        return;
    failTlsHandshake(QStringLiteral("no complete handshake within %1 s")
                         .arg(QString::number(tlsHandshakeTimeLimit_ / 1000.0)));
}

void SocketComponent::acceptCertificate()
{
    if (!tls_ || tls_->state() != State::AwaitingTrust)
        return;
    const int socket = dataSocket_;
    tls_->acceptCertificate();
    tlsProgress(State::AwaitingTrust);
    if (!tls_ || dataSocket_ != socket)
        return;
    // What the question held back comes now, behind the opening: the peer's end, which the
    // session may have met already in the records it kept, or the bytes the system still holds,
    // of which no readiness tells again.
    if (auto end = std::exchange(endDuringQuestion_, {})) {
        if (tls_->state() == State::Open)
            tlsPeerEnded(std::move(end));
    } else if (std::exchange(ciphertextWaiting_, false)) {
        receiveCiphertext();
    }
}

void SocketComponent::refuseCertificate()
{
    if (!tls_ || tls_->state() != State::AwaitingTrust)
        return;
    tls_->close();
    const QByteArray goodbye = tls_->takeCiphertext();
    if (!goodbye.isEmpty())
        queueSend(goodbye);
    closeHeld(dataSocket_);
}

void SocketComponent::receiveCiphertext()
{
    const int length = maximumReceiveLength_ > 0 ? maximumReceiveLength_ : 8192;
    // Plaintext nobody took yet, or a question that holds what arrived: the socket is not read,
    // so that the peer is slowed by TCP instead of the bytes piling up here.
    const bool holding = tls_->state() == State::AwaitingTrust
                             ? tls_->bufferedCiphertext() >= TrustHoldLimit
                             : plaintext_.size() >= length;
    if (holding) {
        ciphertextWaiting_ = true;
        return;
    }
    QByteArray buffer(length, Qt::Uninitialized);
    const int n = winsock::recv(dataSocket_, buffer.data(), length, 0);
    if (n < 0) {
        const int error = winsock::WSAGetLastError();
        if (error == winsock::WSAEWOULDBLOCK)
            return;
        // A reset met here during the handshake cuts it short; later it is the connection's reset.
        const int socket = dataSocket_;
        tlsPeerEnded([this, socket, error] { reportError(socket, "GetText (Recv)", error); });
        return;
    }
    // The end of the stream comes with FD_CLOSE.
    if (n == 0)
        return;
    buffer.truncate(n);
    const State before = tls_->state();
    tls_->receiveCiphertext(buffer);
    tlsProgress(before);
}

void SocketComponent::tlsPeerEnded(std::function<void()> end)
{
    // Told once the person has answered: on Yes behind what arrived, on No not at all.
    if (tls_->state() == State::AwaitingTrust) {
        endDuringQuestion_ = std::move(end);
        return;
    }
    const int socket = dataSocket_;
    if (!tlsStreamEnded())
        return;
    // A broken last record is told as the session's failure, not as the peer's close.
    if (tls_->state() == State::Failed)
        endAfterPlaintext([this, socket] { failTlsSession(socket); });
    else
        endAfterPlaintext([this, socket, end = std::move(end)] {
            end();
            if (dataSocket_ == socket)
                closeHeld(dataSocket_);
        });
}

bool SocketComponent::tlsStreamEnded()
{
    tls_->endOfCiphertext();
    if (!tls_->hasOpened()) {
        failTlsHandshake(tls_->errorText());
        return false;
    }
    const int socket = dataSocket_;
    deliverPlaintext();
    // A handler may have ended the connection while taking the last plaintext.
    return dataSocket_ == socket && tls_;
}

void SocketComponent::tlsProgress(State before)
{
    const int socket = dataSocket_;
    const QByteArray ciphertext = tls_->takeCiphertext();
    if (!ciphertext.isEmpty())
        queueSend(ciphertext);
    const auto current = [&] { return tls_ && dataSocket_ == socket; };
    if (!current())
        return;
    const State now = tls_->state();
    if (!tls_->hasOpened()) {
        if (now == State::Failed || now == State::Closed) {
            failTlsHandshake(tls_->errorText());
        } else if (before == State::Handshaking && now == State::AwaitingTrust) {
            // The person's time over the question is not the handshake's.
            tlsHandshakeTimer_.stop();
            if (onCertificateUntrusted)
                onCertificateUntrusted(this, socket);
        }
        return;
    }
    if (!std::exchange(tlsOpenTold_, true)) {
        tlsHandshakeTimer_.stop();
        if (!tls_->isClient()) {
            if (onTlsSessionAccepted)
                onTlsSessionAccepted(this, socket);
        } else {
            raiseEvent(winsock::FD_CONNECT, socket);
        }
        if (current() && std::exchange(writeHeld_, false))
            raiseEvent(winsock::FD_WRITE, socket);
        if (!current())
            return;
    }
    deliverPlaintext();
    if (current() && (tls_->state() == State::Closed || tls_->state() == State::Failed))
        endTlsSession();
}

void SocketComponent::deliverPlaintext()
{
    plaintext_ += tls_->takePlaintext();
    if (!plaintext_.isEmpty())
        raiseEvent(winsock::FD_READ, dataSocket_);
}

void SocketComponent::failTlsHandshake(const QString& reason)
{
    const int socket = dataSocket_;
    closeHeld(dataSocket_);
    if (onTlsFailed)
        onTlsFailed(this, socket,
                    reason.isEmpty() ? QStringLiteral("the connection closed during the handshake")
                                     : reason);
}

// The session ended after it opened (the peer's close_notify, a broken record): told as the
// peer's close or as the session's failure, and the connection goes with it, so no later
// notification tells it again.
void SocketComponent::endTlsSession()
{
    const int socket = dataSocket_;
    if (tls_->state() == State::Failed)
        endAfterPlaintext([this, socket] { failTlsSession(socket); });
    else
        endAfterPlaintext([this, socket] { closeTlsConnection(socket); });
}

void SocketComponent::closeTlsConnection(int socket)
{
    raiseEvent(winsock::FD_CLOSE, socket);
    if (dataSocket_ == socket)
        closeHeld(dataSocket_);
}

void SocketComponent::failTlsSession(int socket)
{
    const QString reason = tls_->errorText();
    closeHeld(dataSocket_);
    if (onTlsFailed)
        onTlsFailed(this, socket, reason);
}

void SocketComponent::endAfterPlaintext(std::function<void()> end)
{
    if (plaintext_.isEmpty()) {
        endBehindPlaintext_ = {};
        end();
        return;
    }
    endBehindPlaintext_ = std::move(end);
}

// SocketComponent: TLS over the data socket — the handshake after the connect or the accept, the
// trust question's answers, plaintext both ways.
#include "net/SocketComponent.h"

#include <utility>

using State = TlsSession::State;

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

void SocketComponent::setTlsSession(std::unique_ptr<TlsSession> session)
{
    tls_ = std::move(session);
    plaintext_.clear();
    ciphertextWaiting_ = false;
    endBehindPlaintext_ = {};
}

void SocketComponent::startTls()
{
    setTlsSession(TlsSession::client(host_));
    tlsProgress(State::Handshaking);
}

void SocketComponent::startTlsServer()
{
    setTlsSession(TlsSession::server(tlsCertificateFile_, tlsKeyFile_));
    tlsProgress(State::Handshaking);
}

void SocketComponent::acceptCertificate()
{
    if (!tls_ || tls_->state() != State::AwaitingTrust)
        return;
    tls_->acceptCertificate();
    tlsProgress(State::AwaitingTrust);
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
    // Plaintext nobody took yet: the socket is not read, so that the peer is slowed by TCP
    // instead of the plaintext piling up here.
    if (plaintext_.size() >= length) {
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
        const State before = tls_->state();
        const int socket = dataSocket_;
        if (before == State::Handshaking || before == State::AwaitingTrust)
            tlsStreamEnded();
        else
            endAfterPlaintext(
                [this, socket, error] { reportError(socket, "GetText (Recv)", error); });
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

bool SocketComponent::tlsStreamEnded()
{
    const State before = tls_->state();
    tls_->endOfCiphertext();
    if (before == State::Handshaking || before == State::AwaitingTrust) {
        failTlsHandshake();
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
    const bool handshaking = before == State::Handshaking || before == State::AwaitingTrust;
    if (handshaking && (now == State::Failed || now == State::Closed)) {
        failTlsHandshake();
        return;
    }
    if (handshaking && now == State::Open && !tls_->isClient()) {
        if (onTlsSessionAccepted)
            onTlsSessionAccepted(this, socket);
    } else if (handshaking && now == State::Open)
        raiseEvent(winsock::FD_CONNECT, socket);
    else if (before == State::Handshaking && now == State::AwaitingTrust && onCertificateUntrusted)
        onCertificateUntrusted(this, socket);
    if (!current())
        return;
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

void SocketComponent::failTlsHandshake()
{
    const QString reason = tls_->errorText();
    const int socket = dataSocket_;
    closeHeld(dataSocket_);
    if (onTlsFailed)
        onTlsFailed(this, socket, reason);
}

// The session ended after it opened (the peer's close_notify, a broken record): told as the
// peer's close, and the connection goes with it, so no later notification tells it again.
void SocketComponent::endTlsSession()
{
    const int socket = dataSocket_;
    endAfterPlaintext([this, socket] {
        raiseEvent(winsock::FD_CLOSE, socket);
        if (dataSocket_ == socket)
            closeHeld(dataSocket_);
    });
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

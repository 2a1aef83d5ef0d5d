// TLS test peers on 127.0.0.1: openssl s_server and s_client, the loop that carries a session's
// ciphertext, broken servers, and a scripted server of the test's own.
#include "tests/unit/tls_peers.h"

#include "tests/unit/socket_peer.h"

#include <QRegularExpression>

#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

namespace tlstest {

OpenSslServer::OpenSslServer(const Credentials& credentials, const QStringList& extraArguments)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("openssl",
                   QStringList{"s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert",
                               credentials.certificateFile, "-key", credentials.keyFile}
                       + extraArguments);
    // It prints "ACCEPT 127.0.0.1:<port>" once it listens.
    const QRegularExpression accept("ACCEPT 127\\.0\\.0\\.1:(\\d+)");
    QByteArray printed;
    while (process_.waitForReadyRead(10000)) {
        printed += process_.readAll();
        const QRegularExpressionMatch match = accept.match(QString::fromLatin1(printed));
        if (match.hasMatch()) {
            port_ = std::uint16_t(match.captured(1).toUInt());
            return;
        }
    }
    throw std::runtime_error("openssl s_server did not start: " + printed.toStdString());
}

OpenSslClient::OpenSslClient(std::uint16_t port)
{
    process_.start("openssl", QStringList{"s_client", "-connect",
                                          "127.0.0.1:" + QString::number(port), "-quiet"});
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("openssl s_client did not start");
}

OpenSslClient::~OpenSslClient()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

void OpenSslClient::send(const QByteArray& plaintext) { process_.write(plaintext); }

QByteArray OpenSslClient::received()
{
    received_ += process_.readAllStandardOutput();
    return received_;
}

OpenSslServer::~OpenSslServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

void OpenSslServer::write(const QByteArray& input) { process_.write(input); }

QByteArray OpenSslServer::finishedOutput()
{
    process_.waitForFinished(10000);
    return process_.readAll();
}

void carry(TlsSession& session, int fd, const std::function<bool()>& done)
{
    bool streamEnded = false;
    for (;;) {
        // The peer may be gone already; what it cannot take any more is of no use to it.
        const QByteArray out = session.takeCiphertext();
        if (!out.isEmpty())
            ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
        if (done() || streamEnded)
            return;
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, 10000) <= 0)
            return;
        char buffer[65536];
        const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
        if (size > 0) {
            session.receiveCiphertext(QByteArray(buffer, size));
        } else {
            streamEnded = true;
            session.endOfCiphertext();
        }
    }
}

bool handshakeOver(const TlsSession& session)
{
    return session.state() != TlsSession::State::Handshaking;
}

bool ended(const TlsSession& session)
{
    return session.state() == TlsSession::State::Closed
           || session.state() == TlsSession::State::Failed;
}

void PrintTo(const BrokenServerCase& c, std::ostream* out) { *out << c.name; }

ServedConnection::ServedConnection(int fd, const Credentials& credentials,
                                   std::atomic<qint64>& sent)
    : session_(TlsSession::server(credentials.certificateFile, credentials.keyFile)),
      fd_(fd),
      sent_(sent)
{
}

bool ServedConnection::Handshake()
{
    carry(*session_, fd_, [&] { return handshakeOver(*session_); });
    return session_->state() == TlsSession::State::Open;
}

QByteArray ServedConnection::Encrypt(const QByteArray& plaintext)
{
    session_->sendPlaintext(plaintext);
    return session_->takeCiphertext();
}

bool ServedConnection::SendRaw(const QByteArray& bytes)
{
    try {
        peer::SendAll(fd_, bytes);
    } catch (const std::exception&) {
        return false;
    }
    sent_ += bytes.size();
    return true;
}

bool ServedConnection::Send(const QByteArray& plaintext)
{
    // In pieces, so that what was sent can be followed while the client holds the rest back.
    for (qsizetype at = 0; at < plaintext.size(); at += 65536)
        if (!SendRaw(Encrypt(plaintext.mid(at, 65536))))
            return false;
    return true;
}

bool ServedConnection::SayGoodbye()
{
    session_->close();
    return SendRaw(session_->takeCiphertext());
}

ScriptedTlsServer::ScriptedTlsServer(const Credentials& credentials, Script script,
                                     peer::Loopback loopback)
    : listener_(0, loopback)
{
    thread_ = std::thread([this, credentials, script = std::move(script)] {
        fd_ = listener_.Accept();
        if (fd_ >= 0) {
            ServedConnection connection(fd_, credentials, sent_);
            if (connection.Handshake())
                script(connection);
            peer::Close(fd_.exchange(-1));
        }
        finished_ = true;
    });
}

ScriptedTlsServer::~ScriptedTlsServer()
{
    // A send blocked on a client that stopped reading ends here; an accept that waits gives up
    // after its limit.
    if (const int fd = fd_.load(); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    thread_.join();
}

BrokenServerCase PlainBannerServer()
{
    return {"PlainBanner",
            [](int fd) {
                peer::SendAll(fd, "220 mail.example.test ESMTP ready\r\n");
                peer::SeesEnd(fd);
                peer::Close(fd);
            },
            "wrong version number"};
}

BrokenServerCase ResetAfterClientHelloServer()
{
    return {"ResetAfterTheClientHello",
            [](int fd) {
                peer::Receive(fd, 1);
                peer::Reset(fd);
            },
            "unexpected eof while reading"};
}

}  // namespace tlstest

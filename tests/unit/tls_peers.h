// TLS test peers on 127.0.0.1: openssl s_server and s_client, the loop that carries a session's
// ciphertext, broken servers, and a scripted server of the test's own.
#pragma once

#include "net/TlsSession.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/tls_certificates.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace tlstest {

// `openssl s_server` on 127.0.0.1 at a free port for one connection; with no extra arguments
// it prints what it receives and sends what is written to it.
class OpenSslServer {
public:
    OpenSslServer(const Credentials& credentials, const QStringList& extraArguments = {});
    ~OpenSslServer();
    std::uint16_t port() const { return port_; }
    // Writes to its input: without -www, text it sends, or a command ("R\n": renegotiate).
    void write(const QByteArray& input);
    // Waits for the server to end after its connection; everything it printed.
    QByteArray finishedOutput();

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

// `openssl s_client` connected to 127.0.0.1 at port, quiet: what it reads on its input it sends
// as plaintext, and its output holds only the plaintext it received. It goes on whatever the
// server's certificate.
class OpenSslClient {
public:
    explicit OpenSslClient(std::uint16_t port);
    ~OpenSslClient();
    void send(const QByteArray& plaintext);
    // All the plaintext received so far (the event loop must run meanwhile).
    QByteArray received();

private:
    QProcess process_;
    QByteArray received_;
};

// Carries ciphertext between the session and the connected socket fd, each way, until done()
// holds or the stream ended (the session is told); gives up after ten quiet seconds.
void carry(TlsSession& session, int fd, const std::function<bool()>& done);

// The session has left the handshake, or ended.
bool handshakeOver(const TlsSession& session);
// The session has ended.
bool ended(const TlsSession& session);

// A server that is no TLS server, or breaks off the handshake, and the reason the handshake then
// fails with; the cases that both the engine's and the component's tests meet.
struct BrokenServerCase {
    const char* name;
    std::function<void(int fd)> serve;
    const char* reason;
};
void PrintTo(const BrokenServerCase& c, std::ostream* out);
// The server's end of one TLS connection, over a blocking socket: what a script does once the
// handshake is done. Each step is told whether the client is still there.
class ServedConnection {
public:
    // Counts the ciphertext bytes sent after the handshake into `sent`.
    ServedConnection(int fd, const Credentials& credentials, std::atomic<qint64>& sent);
    // Carries the handshake until it is done; false when it failed.
    bool Handshake();
    // Encrypts the plaintext and sends all of it; false when the client is gone.
    bool Send(const QByteArray& plaintext);
    // The records that carry the plaintext, made but not sent.
    QByteArray Encrypt(const QByteArray& plaintext);
    bool SendRaw(const QByteArray& bytes);
    // Sends a close_notify.
    bool SayGoodbye();
    int fd() const { return fd_; }

private:
    std::unique_ptr<TlsSession> session_;
    int fd_;
    std::atomic<qint64>& sent_;
};

// A listener on the loopback address whose one connection a thread serves over TLS: the handshake,
// then `script`, then the socket is closed (as a close without a reset).
class ScriptedTlsServer {
public:
    using Script = std::function<void(ServedConnection&)>;
    ScriptedTlsServer(const Credentials& credentials, Script script,
                      peer::Loopback loopback = peer::Loopback::IPv4);
    // Ends a script still blocked in a send, then waits for it.
    ~ScriptedTlsServer();
    std::uint16_t port() const { return listener_.port(); }
    // Ciphertext bytes the script has sent so far.
    qint64 sent() const { return sent_; }
    // The script has ended and the socket is closed.
    bool finished() const { return finished_; }

private:
    peer::Listener listener_;
    std::atomic<qint64> sent_ = 0;
    std::atomic<bool> finished_ = false;
    std::atomic<int> fd_ = -1;
    std::thread thread_;
};

// A plain SMTP server's banner, then it waits for the end.
BrokenServerCase PlainBannerServer();
// Reads the start of the ClientHello, then resets.
BrokenServerCase ResetAfterClientHelloServer();

}  // namespace tlstest

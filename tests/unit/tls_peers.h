// TLS test peers on 127.0.0.1: openssl s_server and s_client, the loop that carries a session's
// ciphertext, and broken servers.
#pragma once

#include "net/TlsSession.h"
#include "tests/unit/tls_certificates.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <ostream>

namespace tlstest {

// `openssl s_server` on 127.0.0.1 at a free port for one connection; with no extra arguments
// it prints what it receives and sends what is written to it.
class OpenSslServer {
public:
    OpenSslServer(const Credentials& credentials, const QStringList& extraArguments = {});
    ~OpenSslServer();
    std::uint16_t port() const { return port_; }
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
// A plain SMTP server's banner, then it waits for the end.
BrokenServerCase PlainBannerServer();
// Reads the start of the ClientHello, then resets.
BrokenServerCase ResetAfterClientHelloServer();

}  // namespace tlstest

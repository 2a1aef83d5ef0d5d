// SocketComponent with TLS against openssl s_server and broken servers on 127.0.0.1: the question,
// the verified session, failures.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <gtest/gtest.h>

#include <future>

namespace {

const QByteArray Request = "GET / HTTP/1.0\r\n\r\n";

class SocketTls : public SocketTest {
protected:
    // The test CA stands for the system's store.
    void SetUp() override
    {
        systemStore_ = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_FILE", certificates.authorityFile().toLocal8Bit());
        RecordEvents();
        sockets.onCertificateUntrusted = [this](SocketComponent*, int socket) {
            events.push_back({"untrusted", socket});
            if (answer)
                answer();
        };
        sockets.onTlsFailed = [this](SocketComponent*, int socket, const QString& reason) {
            events.push_back({"tlsFailed", socket, 0, reason});
        };
        // The plaintext of every read, kept as a window would.
        sockets.onDataAvailable = [this](SocketComponent*, int) {
            received += sockets.receiveText();
        };
    }

    void TearDown() override
    {
        systemStore_.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", systemStore_);
    }

    void Connect(const QString& host, std::uint16_t port)
    {
        sockets.setUsesTls(true);
        sockets.setHost(host);
        sockets.setPort(QString::number(port));
        sockets.connectToHost();
    }

    tlstest::CertificateMaker certificates;
    std::function<void()> answer;
    QByteArray received;

private:
    QByteArray systemStore_;
};

// A certificate from the trusted store opens the session at once: connected, then plaintext
// both ways, then the server's close.
TEST_F(SocketTls, VerifiedCertificateConnectsWithoutAQuestionAndCarriesPlaintext)
{
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}), {"-www"});
    Connect("localhost", openssl.port());
    ASSERT_TRUE(PumpUntilEvent({"connected", "tlsFailed", "error"}));
    ASSERT_EQ(Count("connected"), 1) << testing::PrintToString(events);
    const TlsSession* tls = sockets.tlsSession();
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(tls->state(), TlsSession::State::Open);
    EXPECT_EQ(tls->peerCertificate().issuer, "CN=Vastel Test CA");

    sockets.sendText(Request);
    ASSERT_TRUE(PumpUntilEvent({"closed", "error"}));
    EXPECT_EQ(Count("untrusted"), 0);
    EXPECT_EQ(Count("error"), 0) << testing::PrintToString(events);
    EXPECT_EQ(Count("closed"), 1);
    EXPECT_TRUE(received.startsWith("HTTP/1.0 200 ok\r\n")) << received.left(200).toStdString();
    EXPECT_EQ(sockets.tlsSession(), nullptr) << "the session goes with its connection";
}

struct TrustCase {
    const char* name;
    const char* host;
    QStringList altNames;
    bool selfSigned;
    QStringList problems;
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

class SocketTlsTrust : public SocketTls,
                       public testing::WithParamInterface<std::tuple<TrustCase, bool>> {};

// A certificate that does not verify is asked about once; refused, the connection ends and the
// server never sees the plaintext; accepted, the session connects and carries it.
TEST_P(SocketTlsTrust, AsksOnceThenConnectsOrEndsByTheAnswer)
{
    const auto& [c, accept] = GetParam();
    tlstest::OpenSslServer openssl(certificates.make(c.host, c.altNames, c.selfSigned), {"-www"});
    QStringList problems;
    answer = [&, accept = accept] {
        problems = sockets.tlsSession()->verificationProblems();
        // Written while the question is open: it goes out only if the certificate is accepted.
        sockets.sendText(Request);
        accept ? sockets.acceptCertificate() : sockets.refuseCertificate();
    };
    Connect("localhost", openssl.port());
    ASSERT_TRUE(PumpUntilEvent({"untrusted", "tlsFailed", "error"}));
    EXPECT_EQ(problems, c.problems);

    if (!accept) {
        EXPECT_EQ(sockets.dataSocket(), -1);
        const QByteArray printed = openssl.finishedOutput();
        EXPECT_FALSE(printed.contains("GET /")) << printed.toStdString();
        peer::PumpPending();
        EXPECT_EQ(Count("connected"), 0);
    } else {
        ASSERT_EQ(Count("connected"), 1) << testing::PrintToString(events);
        ASSERT_TRUE(PumpUntilEvent({"closed", "error"}));
        EXPECT_TRUE(received.startsWith("HTTP/1.0 200 ok\r\n")) << received.left(200).toStdString();
    }
    EXPECT_EQ(Count("untrusted"), 1);
    EXPECT_EQ(Count("error") + Count("tlsFailed"), 0) << testing::PrintToString(events);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketTlsTrust,
                         testing::Combine(testing::Values(TrustCase{"SelfSigned",
                                                                    "localhost",
                                                                    {"DNS:localhost"},
                                                                    true,
                                                                    {"self-signed certificate"}},
                                                          TrustCase{"WrongName",
                                                                    "mail.example.test",
                                                                    {"DNS:mail.example.test"},
                                                                    false,
                                                                    {"hostname mismatch"}}),
                                          testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                    + (std::get<1>(info.param) ? "Accepted" : "Refused");
                         });

using tlstest::BrokenServerCase;

class SocketTlsBroken : public SocketTls, public testing::WithParamInterface<BrokenServerCase> {};

// The handshake's failure is told once, with OpenSSL's reason, and the connection is gone: no
// connected, no close, no Windows Sockets error.
TEST_P(SocketTlsBroken, FailsOnceWithTheReasonAndClosesTheConnection)
{
    peer::Listener listener;
    auto server = std::async(std::launch::async, [&] {
        const int accepted = listener.Accept();
        GetParam().serve(accepted);
    });
    Connect("localhost", listener.port());
    ASSERT_TRUE(PumpUntilEvent({"tlsFailed", "error", "closed"}));
    peer::PumpPending();
    server.get();
    peer::PumpPending();

    const std::vector<RecordedEvent> failed = {
        {"tlsFailed", events.back().socket, 0, GetParam().reason}};
    EXPECT_EQ(std::vector<RecordedEvent>(events.end() - 1, events.end()), failed)
        << testing::PrintToString(events);
    EXPECT_EQ(Count("tlsFailed"), 1);
    EXPECT_EQ(Count("connected") + Count("closed") + Count("error"), 0)
        << testing::PrintToString(events);
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_EQ(sockets.tlsSession(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketTlsBroken,
                         testing::Values(tlstest::PlainBannerServer(),
                                         tlstest::ResetAfterClientHelloServer()),
                         [](const auto& info) { return std::string(info.param.name); });

// A handler that leaves the plaintext (a window whose transcript file lags) hears of the server's
// close only once resumeReceiving raised the read again and the plaintext was taken: whether the
// close came in behind the plaintext (a receive's worth holds the whole page) or the reading
// stopped short of it.
TEST_F(SocketTls, CloseBehindUntakenPlaintextIsToldAfterIt)
{
    for (const int length : {8192, 1000}) {
        SCOPED_TRACE(length);
        events.clear();
        received.clear();
        tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}), {"-www"});
        sockets.setMaximumReceiveLength(length);
        bool taking = false;
        sockets.onDataAvailable = [&](SocketComponent*, int socket) {
            events.push_back({"read", socket});
            if (taking)
                received += sockets.receiveText();
        };
        Connect("localhost", openssl.port());
        ASSERT_TRUE(PumpUntilEvent({"connected", "tlsFailed", "error"}));
        ASSERT_EQ(Count("connected"), 1) << testing::PrintToString(events);
        sockets.sendText(Request);
        ASSERT_TRUE(PumpUntilEvent({"read"}));
        peer::PumpUntil([] { return false; }, 500);  // the server has long sent its page and closed
        EXPECT_EQ(Count("closed") + Count("error"), 0) << testing::PrintToString(events);

        taking = true;
        sockets.resumeReceiving();
        ASSERT_TRUE(PumpUntilEvent({"closed", "error"}));
        EXPECT_EQ(events.back().name, "closed") << testing::PrintToString(events);
        EXPECT_TRUE(received.startsWith("HTTP/1.0 200 ok\r\n")) << received.left(200).toStdString();
        EXPECT_TRUE(received.endsWith("</HTML>\r\n\r\n")) << received.right(200).toStdString();
    }
}

// With TLS off the component speaks plain TCP: what the peer sends arrives as it was sent.
TEST_F(SocketTls, OffLeavesTheConnectionPlain)
{
    peer::Listener listener;
    sockets.setHost("127.0.0.1");
    sockets.setPort(QString::number(listener.port()));
    sockets.connectToHost();
    ASSERT_TRUE(PumpUntilEvent({"connected", "error"}));
    const int accepted = listener.Accept();
    peer::SendAll(accepted, "plain\n");
    ASSERT_TRUE(peer::PumpUntil([&] { return received == "plain\n"; }));
    EXPECT_EQ(sockets.tlsSession(), nullptr);
    peer::Close(accepted);
}

}  // namespace

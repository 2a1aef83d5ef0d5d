// SocketComponent with TLS against openssl s_server and broken servers on 127.0.0.1: the question,
// the verified session, failures.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <poll.h>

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

// A TLS client's events come in a plain connection's order: connected, then room to send.
TEST_F(SocketTls, ConnectedIsToldBeforeTheRoomToSend)
{
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}), {"-www"});
    Connect("localhost", openssl.port());
    ASSERT_TRUE(PumpUntilEvent({"needed", "tlsFailed", "error"}));
    ASSERT_GE(events.size(), 2u) << testing::PrintToString(events);
    const int data = sockets.dataSocket();
    EXPECT_EQ(std::vector<RecordedEvent>(events.begin(), events.begin() + 2),
              (std::vector<RecordedEvent>{{"connected", data}, {"needed", data}}));
    EXPECT_EQ(Count("needed"), 1);
}

// How a session that opened ends, as the component tells it: the server's last step, whether the
// plaintext sent before it arrives whole, and the last event.
struct SessionEndCase {
    const char* name;
    std::function<void(tlstest::ServedConnection&, const QByteArray&)> serve;
    // The last event: "closed" (closedWithoutNotify as given), or "tlsFailed" with the reason.
    RecordedEvent last;
    bool closedWithoutNotify;
};

void PrintTo(const SessionEndCase& c, std::ostream* out) { *out << c.name; }

class SocketTlsSessionEnd : public SocketTls, public testing::WithParamInterface<SessionEndCase> {};

TEST_P(SocketTlsSessionEnd, EveryByteArrivesThenTheEndIsToldForWhatItIs)
{
    const SessionEndCase& c = GetParam();
    const QByteArray sent = peer::Pattern(100000, 3);
    tlstest::ScriptedTlsServer server(
        certificates.make("localhost", {"DNS:localhost"}),
        [&](tlstest::ServedConnection& connection) { c.serve(connection, sent); });
    std::optional<bool> withoutNotify;
    sockets.onSessionClosed = [&](SocketComponent*, int socket) {
        events.push_back({"closed", socket});
        withoutNotify = sockets.tlsSession()->closedWithoutNotify();
    };
    Connect("localhost", server.port());
    ASSERT_TRUE(PumpUntilEvent({"closed", "tlsFailed", "error"})) << testing::PrintToString(events);
    const int data = events.back().socket;
    peer::PumpPending();

    EXPECT_TRUE(received == sent) << received.size();
    RecordedEvent last = c.last;
    last.socket = data;
    EXPECT_EQ(events.back(), last) << testing::PrintToString(events);
    EXPECT_EQ(Count("closed") + Count("tlsFailed") + Count("error"), 1)
        << testing::PrintToString(events);
    if (last.name == "closed") {
        EXPECT_EQ(withoutNotify, c.closedWithoutNotify);
    }
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_EQ(sockets.tlsSession(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketTlsSessionEnd,
    testing::Values(
        SessionEndCase{"CloseNotify",
                       [](tlstest::ServedConnection& connection, const QByteArray& sent) {
                           connection.Send(sent);
                           connection.SayGoodbye();
                       },
                       {"closed", 0},
                       false},
        SessionEndCase{"CloseWithoutCloseNotify",
                       [](tlstest::ServedConnection& connection, const QByteArray& sent) {
                           connection.Send(sent);
                       },
                       {"closed", 0},
                       true},
        SessionEndCase{"CloseInTheMiddleOfARecord",
                       [](tlstest::ServedConnection& connection, const QByteArray& sent) {
                           connection.Send(sent);
                           connection.SendRaw(connection.Encrypt("never whole").left(12));
                       },
                       {"closed", 0},
                       true},
        SessionEndCase{"TamperedRecord",
                       [](tlstest::ServedConnection& connection, const QByteArray& sent) {
                           connection.Send(sent);
                           QByteArray forged = connection.Encrypt("forged");
                           forged[8] = char(forged[8] ^ 0x40);
                           connection.SendRaw(forged);
                           peer::SeesEnd(connection.fd());
                       },
                       {"tlsFailed", 0, 0, "decryption failed or bad record mac"},
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// A TLS 1.2 server that asks to renegotiate is refused, and the session ends saying so.
TEST_F(SocketTls, RenegotiationIsRefusedAndTold)
{
    tlstest::OpenSslServer openssl(certificates.make("localhost", {"DNS:localhost"}), {"-tls1_2"});
    Connect("localhost", openssl.port());
    ASSERT_TRUE(PumpUntilEvent({"connected", "tlsFailed", "error"}));
    ASSERT_EQ(Count("connected"), 1) << testing::PrintToString(events);
    openssl.write("before\n");
    ASSERT_TRUE(peer::PumpUntil([&] { return received.contains('\n'); }));
    openssl.write("r\n");
    ASSERT_TRUE(PumpUntilEvent({"closed", "tlsFailed", "error"}));
    peer::PumpPending();
    EXPECT_EQ(received, "before\n");
    EXPECT_EQ(events.back(), RecordedEvent("tlsFailed", events.back().socket, 0,
                                           "the peer asked to renegotiate, which is refused"))
        << testing::PrintToString(events);
    EXPECT_EQ(Count("closed") + Count("error"), 0) << testing::PrintToString(events);
}

// While the question is open, what the server sends and its close wait: Yes shows them in order,
// after the connect; No drops them. Nothing fails meanwhile.
class SocketTlsQuestionHolds : public SocketTls, public testing::WithParamInterface<bool> {};

TEST_P(SocketTlsQuestionHolds, WhatArrivesDuringTheQuestionWaitsForTheAnswer)
{
    const bool accept = GetParam();
    tlstest::ScriptedTlsServer server(
        certificates.make("localhost", {"DNS:localhost"}, true),
        [](tlstest::ServedConnection& connection) {
            connection.Send("+OK ready\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            connection.SayGoodbye();
        });
    answer = [&] {
        // A box stays open while the server speaks and closes.
        peer::PumpUntil([&] { return server.finished(); });
        peer::PumpUntil([] { return false; }, 100);
        EXPECT_EQ(Count("tlsFailed") + Count("closed") + Count("error"), 0)
            << testing::PrintToString(events);
        accept ? sockets.acceptCertificate() : sockets.refuseCertificate();
    };
    Connect("localhost", server.port());
    ASSERT_TRUE(PumpUntilEvent({"untrusted", "tlsFailed", "error"}));
    ASSERT_TRUE(PumpUntilEvent({"closed", "tlsFailed", "error"}) || !accept);
    peer::PumpPending();
    std::vector<QString> names;
    for (const RecordedEvent& e : events)
        if (e.name != "read" && e.name != "needed")
            names.push_back(e.name);
    const std::vector<QString> expected =
        accept ? std::vector<QString>{"untrusted", "connected", "closed"}
               : std::vector<QString>{"untrusted"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(received, accept ? "+OK ready\r\n" : "");
    EXPECT_EQ(sockets.dataSocket(), -1);
}

INSTANTIATE_TEST_SUITE_P(Answers, SocketTlsQuestionHolds, testing::Bool(),
                         [](const auto& info) { return info.param ? "Yes" : "No"; });

// A server that floods while the question is open: no more than about 1 MiB is read meanwhile,
// and after Yes every byte comes, in order.
TEST_F(SocketTls, QuestionReadsABoundedAmountAndTheRestAfterYes)
{
    const QByteArray sent = peer::Pattern(16 << 20, 5);
    tlstest::ScriptedTlsServer server(certificates.make("localhost", {"DNS:localhost"}, true),
                                      [&](tlstest::ServedConnection& connection) {
                                          connection.Send(sent);
                                          connection.SayGoodbye();
                                      });
    qsizetype mostHeld = 0;
    answer = [&] {
        const auto held = [&] {
            mostHeld = std::max(mostHeld, sockets.tlsSession()->bufferedCiphertext());
            return mostHeld;
        };
        peer::PumpUntil([&] { return held() >= (1 << 20) || server.finished(); });
        peer::PumpUntil([&] { return held() < 0; }, 300);
        sockets.acceptCertificate();
    };
    Connect("localhost", server.port());
    ASSERT_TRUE(PumpUntilEvent({"closed", "tlsFailed", "error"}));
    EXPECT_GE(mostHeld, 1 << 20);
    EXPECT_LE(mostHeld, (1 << 20) + 8192) << "one receive past the bound at most";
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(events.back().name, "closed") << testing::PrintToString(events);
}

// A server that never answers the ClientHello: the handshake fails at its time limit.
TEST_F(SocketTls, SilentServerFailsTheHandshakeAtItsTimeLimit)
{
    peer::Listener listener;
    sockets.setTlsHandshakeTimeLimit(200);
    Connect("localhost", listener.port());
    const int accepted = listener.Accept();
    ASSERT_TRUE(PumpUntilEvent({"tlsFailed", "error", "connected"}));
    EXPECT_EQ(events.back(), RecordedEvent("tlsFailed", events.back().socket, 0,
                                           "no complete handshake within 0.2 s"))
        << testing::PrintToString(events);
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_FALSE(peer::Receive(accepted, 1 << 20).isEmpty()) << "the ClientHello, then the end";
    EXPECT_TRUE(peer::SeesEnd(accepted));
    peer::Close(accepted);
}

// Blocking mode would carry the plaintext as it is: TLS is refused there, before any connection.
TEST_F(SocketTls, BlockingModeRefusesTlsBeforeConnectingOrListening)
{
    peer::Listener listener;
    sockets.setNonBlocking(false);
    for (const bool listen : {false, true}) {
        SCOPED_TRACE(listen ? "listen" : "connect");
        events.clear();
        if (listen) {
            sockets.setUsesTls(true);
            sockets.setPort("0");
            sockets.startListening();
        } else {
            Connect("127.0.0.1", listener.port());
        }
        EXPECT_EQ(events, (std::vector<RecordedEvent>{
                              {"tlsFailed", -1, 0,
                               "TLS works in notification mode only: blocking mode would send "
                               "plaintext"}}));
        EXPECT_EQ(sockets.dataSocket(), -1);
        EXPECT_EQ(sockets.listenSocket(), -1);
    }
    pollfd waiting{listener.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 100), 0) << "a connection reached the listener";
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

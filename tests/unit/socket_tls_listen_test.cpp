// SocketComponent listening with TLS on 127.0.0.1: openssl s_client through the server handshake,
// and clients it refuses.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <gtest/gtest.h>

namespace {

class SocketTlsListen : public SocketTest {
protected:
    void SetUp() override
    {
        RecordEvents();
        // Accepts as the window does.
        sockets.onSessionAvailable = [this](SocketComponent*, int socket) {
            events.push_back({"available", socket});
            accepted = sockets.acceptSession();
        };
        sockets.onTlsSessionAccepted = [this](SocketComponent*, int socket) {
            events.push_back({"tlsAccepted", socket});
        };
        sockets.onTlsFailed = [this](SocketComponent*, int socket, const QString& reason) {
            events.push_back({"tlsFailed", socket, 0, reason});
        };
        sockets.onDataAvailable = [this](SocketComponent*, int) {
            received += sockets.receiveText();
        };
    }

    // Listens with TLS on 127.0.0.1 at a free port; the port.
    std::uint16_t Listen(const tlstest::Credentials& credentials)
    {
        sockets.setUsesTls(true);
        sockets.setTlsCertificateFile(credentials.certificateFile);
        sockets.setTlsKeyFile(credentials.keyFile);
        sockets.setListensOnAddressOnly(true);
        sockets.setHost("127.0.0.1");
        sockets.setPort("0");
        sockets.startListening();
        return std::uint16_t(sockets.localEndpoint(sockets.listenSocket()).port());
    }

    tlstest::CertificateMaker certificates;
    int accepted = -2;
    QByteArray received;
};

// The accept starts the handshake; the session counts once it is done, and plaintext goes both
// ways.
TEST_F(SocketTlsListen, OpenSslClientCompletesTheHandshakeAndPlaintextGoesBothWays)
{
    const std::uint16_t port = Listen(certificates.make("localhost", {"DNS:localhost"}, true));
    ASSERT_NE(port, 0);
    tlstest::OpenSslClient client(port);
    ASSERT_TRUE(PumpUntilEvent({"available"}));
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(Count("tlsAccepted"), 0) << "counted before the handshake";
    ASSERT_NE(sockets.tlsSession(), nullptr);
    EXPECT_FALSE(sockets.tlsSession()->isClient());

    ASSERT_TRUE(PumpUntilEvent({"tlsAccepted", "tlsFailed", "error"}))
        << testing::PrintToString(events);
    ASSERT_EQ(Count("tlsAccepted"), 1) << testing::PrintToString(events);
    EXPECT_EQ(events.back(), RecordedEvent("tlsAccepted", accepted));
    EXPECT_EQ(sockets.tlsSession()->state(), TlsSession::State::Open);
    EXPECT_TRUE(sockets.tlsSession()->protocol().startsWith("TLSv1"))
        << sockets.tlsSession()->protocol().toStdString();
    EXPECT_EQ(Count("connected"), 0);

    client.send("hello from the client\n");
    ASSERT_TRUE(peer::PumpUntil([&] { return received.contains('\n'); }));
    EXPECT_EQ(received, "hello from the client\n");
    sockets.sendText("and back\r\n");
    ASSERT_TRUE(peer::PumpUntil([&] { return client.received().contains('\n'); }));
    EXPECT_EQ(client.received(), "and back\r\n");
    EXPECT_EQ(Count("tlsFailed") + Count("error"), 0) << testing::PrintToString(events);
}

// A handler that leaves the plaintext for a while (a window whose transcript file lags): the
// socket is not read meanwhile, so a receive then returns about one receive's worth, not all that
// came; taken again, everything arrives, in order.
TEST_F(SocketTlsListen, PlaintextLeftUntakenStopsTheReadingUntilItIsTaken)
{
    const std::uint16_t port = Listen(certificates.make("localhost", {"DNS:localhost"}, true));
    ASSERT_NE(port, 0);
    tlstest::OpenSslClient client(port);
    ASSERT_TRUE(PumpUntilEvent({"tlsAccepted", "tlsFailed", "error"}))
        << testing::PrintToString(events);
    ASSERT_EQ(Count("tlsAccepted"), 1) << testing::PrintToString(events);

    bool taking = false;
    int reads = 0;
    sockets.onDataAvailable = [&](SocketComponent*, int) {
        ++reads;
        if (taking)
            received += sockets.receiveText();
    };
    QByteArray payload;
    for (int i = 0; payload.size() < (1 << 20); ++i)
        payload += QByteArray::number(i) + '\n';
    client.send(payload);
    ASSERT_TRUE(peer::PumpUntil([&] { return reads > 0; }));
    peer::PumpUntil([] { return false; }, 500);  // the client has long sent everything

    const QByteArray first = sockets.receiveText();
    EXPECT_GT(first.size(), 0);
    EXPECT_LE(first.size(), 8192 + 16384) << "a receive's worth and at most one record more";
    received = first;
    taking = true;
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() >= payload.size(); }, 20000))
        << received.size();
    EXPECT_TRUE(received == payload) << "every byte, in order";
    EXPECT_EQ(Count("tlsFailed") + Count("error"), 0) << testing::PrintToString(events);
}

// A client that connects and says nothing: the server handshake fails at its time limit.
TEST_F(SocketTlsListen, SilentClientFailsTheHandshakeAtItsTimeLimit)
{
    sockets.setTlsHandshakeTimeLimit(200);
    const std::uint16_t port = Listen(certificates.make("localhost", {"DNS:localhost"}, true));
    const int fd = peer::Connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(PumpUntilEvent({"tlsFailed", "tlsAccepted", "error"}));
    EXPECT_EQ(events.back(),
              RecordedEvent("tlsFailed", accepted, 0, "no complete handshake within 0.2 s"))
        << testing::PrintToString(events);
    EXPECT_EQ(sockets.dataSocket(), winsock::INVALID_SOCKET);
    EXPECT_TRUE(peer::SeesEnd(fd));
    peer::Close(fd);
}

struct RefusedCase {
    const char* name;
    bool usableFiles;
    // What the plain TCP client sends after connecting.
    QByteArray sent;
    // A part of the reason told.
    const char* reason;
};

// A client that speaks no TLS, or files that cannot be used when a client comes: one failure with
// OpenSSL's reason, and the connection is gone.
TEST_F(SocketTlsListen, HandshakeFailureIsToldOnceWithItsReasonAndClosesTheConnection)
{
    const RefusedCase cases[] = {
        {"plain text client", true, "GET / HTTP/1.0\r\n\r\n", "http request"},
        {"missing key file", false, "", "key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        accepted = -2;
        tlstest::Credentials credentials = certificates.make("localhost", {"DNS:localhost"}, true);
        if (!c.usableFiles)
            credentials.keyFile += ".missing";
        const std::uint16_t port = Listen(credentials);
        const int fd = peer::Connect(port);
        ASSERT_GE(fd, 0);
        if (!c.sent.isEmpty())
            peer::SendAll(fd, c.sent);
        ASSERT_TRUE(PumpUntilEvent({"tlsFailed", "tlsAccepted", "error"}))
            << testing::PrintToString(events);
        ASSERT_EQ(Count("tlsFailed"), 1) << testing::PrintToString(events);
        const RecordedEvent failure =
            *std::find_if(events.begin(), events.end(),
                          [](const RecordedEvent& e) { return e.name == "tlsFailed"; });
        EXPECT_TRUE(failure.text.contains(c.reason)) << failure.text.toStdString();
        EXPECT_EQ(sockets.dataSocket(), winsock::INVALID_SOCKET);
        EXPECT_EQ(sockets.tlsSession(), nullptr);
        EXPECT_TRUE(peer::SeesEnd(fd));
        peer::PumpPending();
        EXPECT_EQ(Count("tlsAccepted") + Count("error") + Count("closed"), 0)
            << testing::PrintToString(events);
        peer::Close(fd);
        sockets.cancelListen();
    }
}

}  // namespace

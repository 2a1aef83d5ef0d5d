// SocketComponent accepting TLS peers into components of their own on 127.0.0.1: two openssl
// s_client peers through their handshakes, and a plain client whose failed handshake ends only
// its own peer.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"
#include "tests/unit/tls_certificates.h"
#include "tests/unit/tls_peers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct TlsPeer {
    std::unique_ptr<SocketComponent> socket;
    std::vector<RecordedEvent> events;
    QByteArray received;

    long Count(const QString& name) const
    {
        return std::count_if(events.begin(), events.end(),
                             [&](const RecordedEvent& e) { return e.name == name; });
    }
};

class SocketTlsPeers : public SocketTest {
protected:
    void SetUp() override
    {
        RecordEvents();
        sockets.onSessionAvailable = [this](SocketComponent*, int) {
            auto accepted = sockets.acceptPeer();
            ASSERT_NE(accepted, nullptr);
            ASSERT_NE(accepted->tlsSession(), nullptr) << "the handshake starts at the accept";
            auto& p = *peers.emplace_back(std::make_unique<TlsPeer>());
            p.socket = std::move(accepted);
            p.socket->onTlsSessionAccepted = [&p](SocketComponent*, int s) {
                p.events.push_back({"tlsAccepted", s});
            };
            p.socket->onTlsFailed = [&p](SocketComponent*, int s, const QString& reason) {
                p.events.push_back({"tlsFailed", s, 0, reason});
            };
            p.socket->onDataAvailable = [&p](SocketComponent* sender, int) {
                p.received += sender->receiveText();
            };
            p.socket->onErrorOccurred = [&p](SocketComponent*, int s, int error,
                                             const QString& text) {
                p.events.push_back({"error", s, error, text});
            };
        };
        const tlstest::Credentials credentials =
            certificates.make("localhost", {"DNS:localhost"}, true);
        sockets.setUsesTls(true);
        sockets.setTlsCertificateFile(credentials.certificateFile);
        sockets.setTlsKeyFile(credentials.keyFile);
        sockets.setListensOnAddressOnly(true);
        sockets.setHost("127.0.0.1");
        sockets.setPort("0");
        sockets.startListening();
        port = std::uint16_t(sockets.localEndpoint(sockets.listenSocket()).port());
        ASSERT_NE(port, 0);
    }

    tlstest::CertificateMaker certificates;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<TlsPeer>> peers;
};

TEST_F(SocketTlsPeers, AFailedHandshakeEndsOnlyItsOwnPeer)
{
    tlstest::OpenSslClient first(port);
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return peers.size() == 1 && peers[0]->Count("tlsAccepted") == 1; }, 20000));
    const int plain = peer::Connect(port);
    ASSERT_GE(plain, 0);
    peer::SendAll(plain, "GET / HTTP/1.0\r\n\r\n");
    tlstest::OpenSslClient second(port);
    ASSERT_TRUE(peer::PumpUntil(
        [&] {
            return peers.size() == 3 && std::all_of(peers.begin(), peers.end(), [](const auto& p) {
                       return p->Count("tlsAccepted") + p->Count("tlsFailed") == 1;
                   });
        },
        20000));
    // The plain client's peer was accepted second.
    ASSERT_EQ(peers[1]->Count("tlsFailed"), 1);
    EXPECT_TRUE(peers[1]->events[0].text.contains("http request"))
        << peers[1]->events[0].text.toStdString();
    EXPECT_EQ(peers[1]->socket->dataSocket(), winsock::INVALID_SOCKET);
    EXPECT_TRUE(peer::SeesEnd(plain));
    peer::Close(plain);

    for (const std::size_t i : {0u, 2u}) {
        EXPECT_EQ(peers[i]->socket->tlsSession()->state(), TlsSession::State::Open);
        EXPECT_EQ(peers[i]->Count("tlsFailed") + peers[i]->Count("error"), 0)
            << testing::PrintToString(peers[i]->events);
    }
    first.send("first says\n");
    second.send("second says\n");
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return peers[0]->received.endsWith('\n') && peers[2]->received.endsWith('\n'); }));
    EXPECT_EQ(peers[0]->received, "first says\n");
    EXPECT_EQ(peers[2]->received, "second says\n");
    peers[0]->socket->sendText("to the first\n");
    peers[2]->socket->sendText("to the second\n");
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return first.received().endsWith('\n') && second.received().endsWith('\n'); }));
    EXPECT_EQ(first.received(), "to the first\n");
    EXPECT_EQ(second.received(), "to the second\n");
    EXPECT_NE(sockets.listenSocket(), winsock::INVALID_SOCKET);
    EXPECT_EQ(Count("error"), 0) << testing::PrintToString(events);
}

// Files that cannot be used when a client comes: the peer's failure comes from the event loop,
// to the handlers set after the accept.
TEST_F(SocketTlsPeers, UnusableFilesFailThePeerThroughItsOwnHandler)
{
    sockets.setTlsKeyFile(sockets.tlsKeyFile() + ".missing");
    const int fd = peer::Connect(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(
        peer::PumpUntil([&] { return peers.size() == 1 && peers[0]->Count("tlsFailed") == 1; }));
    EXPECT_TRUE(peers[0]->events[0].text.contains("key")) << peers[0]->events[0].text.toStdString();
    EXPECT_EQ(peers[0]->socket->dataSocket(), winsock::INVALID_SOCKET);
    EXPECT_TRUE(peer::SeesEnd(fd));
    peer::Close(fd);
}

}  // namespace

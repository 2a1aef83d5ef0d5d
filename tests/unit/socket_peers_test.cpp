// SocketComponent accepting many peers into components of their own, over 127.0.0.1 and ::1: each
// peer's data, close, reset and paused read apart, the listener open, descriptors given back.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The descriptors this process has open.
qsizetype OpenDescriptors()
{
    return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
}

// One accepted peer: its component and what it raised.
struct AcceptedPeer {
    std::unique_ptr<SocketComponent> socket;
    std::vector<RecordedEvent> events;
    QByteArray received;
    bool taking = true;  // its reader takes every read

    long Count(const QString& name) const
    {
        return std::count_if(events.begin(), events.end(),
                             [&](const RecordedEvent& e) { return e.name == name; });
    }
};

class SocketPeers : public SocketTest, public testing::WithParamInterface<peer::Loopback> {
protected:
    void SetUp() override
    {
        if (GetParam() == peer::Loopback::IPv6 && !peer::HasIPv6Loopback())
            GTEST_SKIP() << "no IPv6 loopback here";
        RecordEvents();
        // Accepts as the window does in its keep-listening mode: each connection a peer.
        sockets.onSessionAvailable = [this](SocketComponent*, int socket) {
            events.push_back({"available", socket});
            if (auto accepted = sockets.acceptPeer())
                Adopt(std::move(accepted));
        };
        // Every address of both families, at a port the system picks.
        sockets.setPort("0");
        sockets.startListening();
        port = std::uint16_t(sockets.localEndpoint(sockets.listenSocket()).port());
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        for (const int fd : clients)
            if (fd >= 0)
                peer::Close(fd);
    }

    void Adopt(std::unique_ptr<SocketComponent> socket)
    {
        auto& p = *peers.emplace_back(std::make_unique<AcceptedPeer>());
        p.socket = std::move(socket);
        const auto record = [&p](const char* name) {
            return [&p, name](SocketComponent* sender, int s) {
                EXPECT_EQ(sender, p.socket.get());
                p.events.push_back({name, s});
            };
        };
        p.socket->onSessionClosed = record("closed");
        p.socket->onDataNeeded = record("needed");
        p.socket->onDataAvailable = [&p](SocketComponent* sender, int s) {
            EXPECT_EQ(sender, p.socket.get());
            p.events.push_back({"read", s});
            if (p.taking)
                p.received += sender->receiveText();
        };
        p.socket->onErrorOccurred = [&p](SocketComponent*, int s, int error, const QString& text) {
            p.events.push_back({"error", s, error, text});
        };
    }

    // Connects `count` clients of the test's loopback family and waits for their peers.
    void ConnectClients(int count)
    {
        const std::size_t wanted = peers.size() + std::size_t(count);
        for (int i = 0; i < count; ++i) {
            clients.push_back(peer::Connect(port, GetParam()));
            ASSERT_GE(clients.back(), 0);
        }
        ASSERT_TRUE(peer::PumpUntil([&] { return peers.size() == wanted; }))
            << peers.size() << " of " << wanted;
    }

    std::uint16_t port = 0;
    std::vector<int> clients;
    std::vector<std::unique_ptr<AcceptedPeer>> peers;
};

// Each client's bytes reach its own peer and each peer's reach its own client; one client's close
// and another's reset end only their own peers, and the listener accepts on.
TEST_P(SocketPeers, EachPeerKeepsItsDataCloseAndResetApart)
{
    ConnectClients(3);
    const QString loopback = GetParam() == peer::Loopback::IPv6 ? "::1" : "127.0.0.1";
    for (std::size_t i = 0; i < 3; ++i) {
        const int data = peers[i]->socket->dataSocket();
        ASSERT_GE(data, 0);
        EXPECT_EQ(peers[i]->socket->peerEndpoint(data).addressText(), loopback);
        peer::SendAll(clients[i], "from client " + QByteArray::number(int(i)) + "\n");
    }
    ASSERT_TRUE(peer::PumpUntil([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->received.endsWith('\n'); });
    }));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(peers[i]->received, "from client " + QByteArray::number(int(i)) + "\n");
        peers[i]->socket->sendText("to client " + QByteArray::number(int(i)) + "\n");
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const QByteArray expected = "to client " + QByteArray::number(int(i)) + "\n";
        EXPECT_EQ(peer::Receive(clients[i], expected.size()), expected);
    }

    peer::Close(std::exchange(clients[0], -1));
    peer::Reset(std::exchange(clients[1], -1));
    ASSERT_TRUE(
        peer::PumpUntil([&] { return peers[0]->Count("closed") + peers[1]->Count("error") == 2; }));
    peer::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(peers[0]->Count("closed"), 1);
    EXPECT_EQ(peers[0]->Count("error"), 0);
    EXPECT_EQ(peers[1]->Count("closed"), 0);
    ASSERT_EQ(peers[1]->Count("error"), 1) << "one reset, told once";
    EXPECT_EQ(peers[1]->events.back().error, 10054);
    EXPECT_EQ(peers[2]->Count("closed") + peers[2]->Count("error"), 0);
    EXPECT_EQ(Count("error"), 0) << "the listener saw nothing of it";

    peers[2]->socket->sendText("still here\n");
    EXPECT_EQ(peer::Receive(clients[2], 11), "still here\n");
    ASSERT_NE(sockets.listenSocket(), winsock::INVALID_SOCKET);
    ConnectClients(1);
    peers.back()->socket->sendText("fourth\n");
    EXPECT_EQ(peer::Receive(clients.back(), 7), "fourth\n");
}

// A peer whose reader lags leaves its read untaken: the others go on, and its own
// resumeReceiving brings what waited, in order.
TEST_P(SocketPeers, OnePeersPausedReadHoldsOnlyThatPeer)
{
    ConnectClients(2);
    peers[0]->taking = false;
    peer::SendAll(clients[0], "waited\n");
    ASSERT_TRUE(peer::PumpUntil([&] { return peers[0]->Count("read") == 1; }));
    peer::SendAll(clients[1], "went on\n");
    ASSERT_TRUE(peer::PumpUntil([&] { return peers[1]->received == "went on\n"; }));
    EXPECT_EQ(peers[0]->Count("read"), 1) << "no read again before a receive";
    EXPECT_TRUE(peers[0]->received.isEmpty());

    peers[1]->socket->resumeReceiving();
    peers[0]->taking = true;
    peers[0]->socket->resumeReceiving();
    ASSERT_TRUE(peer::PumpUntil([&] { return peers[0]->received == "waited\n"; }));
    EXPECT_EQ(peers[1]->Count("read"), 1) << "nothing was untaken there";
}

// A thousand clients that connect and close: each peer's component is deleted from the loop
// after its close, which closes its socket, and the process has as many descriptors as before.
TEST_P(SocketPeers, ThousandConnectAndCloseRoundsGiveBackEveryDescriptor)
{
    const auto round = [&] {
        ConnectClients(1);
        AcceptedPeer& p = *peers.back();
        p.socket->onSessionClosed = [&p](SocketComponent* sender, int) {
            p.events.push_back({"closed", 0});
            // Deleting the component closes its socket.
            EXPECT_EQ(sender, p.socket.get());
            p.socket.release()->deleteLater();
        };
        peer::Close(std::exchange(clients.back(), -1));
        ASSERT_TRUE(peer::PumpUntil([&] { return p.Count("closed") == 1; }));
        peer::PumpPending();
    };
    // The first rounds make what the process keeps for the run (the loop's notifier set, caches).
    for (int i = 0; i < 5; ++i)
        round();
    const qsizetype before = OpenDescriptors();
    for (int i = 0; i < 1000 && !HasFatalFailure(); ++i)
        round();
    peer::PumpPending();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(Count("error"), 0) << testing::PrintToString(events);
}

INSTANTIATE_TEST_SUITE_P(Loopbacks, SocketPeers,
                         testing::Values(peer::Loopback::IPv4, peer::Loopback::IPv6),
                         [](const auto& info) {
                             return info.param == peer::Loopback::IPv6 ? "IPv6" : "IPv4";
                         });

// An accept with nothing waiting gives no peer and one report, and the listener stays.
TEST_F(SocketTest, AcceptPeerWithNothingWaitingGivesNoPeerAndOneReport)
{
    RecordEvents();
    sockets.setPort("0");
    sockets.startListening();
    ASSERT_NE(sockets.listenSocket(), winsock::INVALID_SOCKET);
    EXPECT_EQ(sockets.acceptPeer(), nullptr);
    ASSERT_EQ(events.size(), 1u) << testing::PrintToString(events);
    EXPECT_EQ(events[0].name, "error");
    EXPECT_EQ(events[0].error, winsock::WSAEWOULDBLOCK);
    EXPECT_NE(sockets.listenSocket(), winsock::INVALID_SOCKET);
}

}  // namespace

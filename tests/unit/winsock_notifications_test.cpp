// WSAAsyncSelect's notifications on real connections: which come, in which order, and when again.
#include "platform/winsock/WinSock.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/winsock_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace winsock;

namespace {

constexpr unsigned Message = 1024;
constexpr long AllEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

struct Notification {
    SOCKET socket;
    long kind;
    int error;
    bool operator==(const Notification&) const = default;
};

void PrintTo(const Notification& n, std::ostream* out)
{
    *out << "{socket " << n.socket << ", kind " << n.kind << ", error " << n.error << "}";
}

// The target of the requests: records every notification and runs a reaction to it.
class Recorder : public QObject {
public:
    std::vector<Notification> got;
    std::function<void(const Notification&)> react;

    long count(long kind) const
    {
        return std::count_if(got.begin(), got.end(),
                             [kind](const Notification& n) { return n.kind == kind; });
    }

protected:
    void customEvent(QEvent* event) override
    {
        ASSERT_EQ(event->type(), SocketMessage::EventType());
        const auto* message = static_cast<const SocketMessage*>(event);
        ASSERT_EQ(message->message, Message);
        const Notification n{message->wParam, message->lParam & 0xffff, int(message->lParam >> 16)};
        got.push_back(n);
        if (react)
            react(n);
    }
};

class Notifications : public WinSockTest {
protected:
    // A socket connected (blocking) to the peer listener, then given a request for `events`.
    SOCKET ConnectedSocket(long events)
    {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const sockaddr_in address = Loopback(listener.port());
        EXPECT_EQ(connect(s, &address, sizeof address), 0);
        accepted = listener.Accept();
        EXPECT_EQ(WSAAsyncSelect(s, &recorder, Message, events), 0);
        return s;
    }

    // A listening socket on 127.0.0.1 with a request for `events`, and its port.
    std::pair<SOCKET, std::uint16_t> ListeningSocket(long events)
    {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = Loopback(0);
        EXPECT_EQ(bind(s, &address, sizeof address), 0);
        EXPECT_EQ(listen(s, 5), 0);
        EXPECT_EQ(WSAAsyncSelect(s, &recorder, Message, events), 0);
        int length = sizeof address;
        getsockname(s, &address, &length);
        return {s, ntohs(address.sin_port)};
    }

    peer::Listener listener;
    int accepted = -1;
    Recorder recorder;
};

TEST_F(Notifications, ConnectGivesConnectThenWrite)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    const sockaddr_in address = Loopback(listener.port());
    ASSERT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.got.size() >= 2; }));
    peer::PumpPending();
    const std::vector<Notification> expected = {{s, FD_CONNECT, 0}, {s, FD_WRITE, 0}};
    EXPECT_EQ(recorder.got, expected);
}

TEST_F(Notifications, RefusedConnectGivesOneConnectWithTheError)
{
    peer::ClosedPort closed;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    const sockaddr_in address = Loopback(closed.port());
    ASSERT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(peer::PumpUntil([&] { return !recorder.got.empty(); }));
    peer::PumpPending();
    const std::vector<Notification> expected = {{s, FD_CONNECT, WSAECONNREFUSED}};
    EXPECT_EQ(recorder.got, expected);
}

TEST_F(Notifications, ReadComesAgainAfterEachReceiveWhileDataRemains)
{
    const SOCKET s = ConnectedSocket(FD_READ | FD_CLOSE);
    QByteArray received;
    recorder.react = [&](const Notification& n) {
        char buffer[1000];
        if (n.kind == FD_READ)
            received.append(buffer, recv(s, buffer, sizeof buffer, 0));
    };
    peer::SendAll(accepted, peer::Pattern(3000));
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() == 3000; }));
    peer::PumpPending();
    EXPECT_EQ(recorder.count(FD_READ), 3);
    EXPECT_EQ(received, peer::Pattern(3000));
    EXPECT_EQ(recorder.count(FD_CLOSE), 0);

    peer::Close(accepted);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_CLOSE) == 1; }));
    peer::PumpPending();
    EXPECT_EQ(recorder.got.back(), (Notification{s, FD_CLOSE, 0}));
    EXPECT_EQ(recorder.count(FD_CLOSE), 1);
}

// Each recv may ask for another length: a shorter one leaves bytes that further FD_READs hand
// out, a longer one gets everything that waits; the close still comes after the last byte.
TEST_F(Notifications, ReceivesOfChangingLengthsGetEveryByteThenTheClose)
{
    const SOCKET s = ConnectedSocket(FD_READ | FD_CLOSE);
    const int lengths[] = {100, 7, 1, 5000, 64, 100000};
    int reads = 0;
    QByteArray received;
    recorder.react = [&](const Notification& n) {
        if (n.kind != FD_READ)
            return;
        const int length = lengths[std::min<size_t>(size_t(reads++), std::size(lengths) - 1)];
        QByteArray buffer(length, Qt::Uninitialized);
        const int got = recv(s, buffer.data(), length, 0);
        ASSERT_GT(got, 0);
        ASSERT_LE(got, length);
        received.append(buffer.constData(), got);
    };
    const QByteArray data = peer::Pattern(300000);
    peer::SendAll(accepted, data);
    peer::Close(accepted);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_CLOSE) == 1; }));
    peer::PumpPending();
    EXPECT_TRUE(received == data) << received.size();
    EXPECT_EQ(recorder.got.back(), (Notification{s, FD_CLOSE, 0}));
    EXPECT_EQ(recorder.count(FD_CLOSE), 1);
}

// The same receives without the copy: each hands out the bytes where the read took them, so
// those of one read follow each other in memory; one longer than what is left ahead gets the rest
// from the system right after it.
TEST_F(Notifications, ReceivesInPlaceGetEveryByteWhereItWasReadThenTheClose)
{
    const SOCKET s = ConnectedSocket(FD_READ | FD_CLOSE);
    const int lengths[] = {100, 7, 1, 5000, 64, 100000};
    int reads = 0;
    QByteArray received;
    std::vector<const char*> ends;  // where each receive's bytes end
    std::vector<const char*> starts;
    recorder.react = [&](const Notification& n) {
        if (n.kind != FD_READ)
            return;
        const int length = lengths[std::min<size_t>(size_t(reads++), std::size(lengths) - 1)];
        const char* bytes = nullptr;
        const int got = ReceiveInPlace(s, length, &bytes);
        ASSERT_GT(got, 0);
        ASSERT_LE(got, length);
        received.append(bytes, got);
        starts.push_back(bytes);
        ends.push_back(bytes + got);
    };
    const QByteArray data = peer::Pattern(300000);
    peer::SendAll(accepted, data);
    peer::Close(accepted);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_CLOSE) == 1; }));
    peer::PumpPending();
    EXPECT_TRUE(received == data) << received.size();
    EXPECT_EQ(recorder.got.back(), (Notification{s, FD_CLOSE, 0}));
    EXPECT_EQ(recorder.count(FD_CLOSE), 1);
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(starts[i], ends[i - 1]) << "receive " << i << " was copied";
}

TEST_F(Notifications, ReceiveInPlaceChecksItsArguments)
{
    const SOCKET s = ConnectedSocket(FD_READ);
    EXPECT_EQ(ReceiveInPlace(s, 10, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    const char* bytes = nullptr;
    EXPECT_EQ(ReceiveInPlace(s, -1, &bytes), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    closesocket(s);
    EXPECT_EQ(ReceiveInPlace(s, 10, &bytes), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// What one read took from the system is handed out by the FD_READs that follow at once, without
// a pass through the event loop per receive: a call posted in the first comes after them all.
TEST_F(Notifications, ReadsOfWhatWasReadAheadFollowBeforeAnythingPostedMeanwhile)
{
    const SOCKET s = ConnectedSocket(FD_READ | FD_CLOSE);
    QByteArray received;
    qsizetype receivedWhenPosted = -1;
    recorder.react = [&](const Notification& n) {
        if (n.kind != FD_READ)
            return;
        if (recorder.count(FD_READ) == 1)
            QMetaObject::invokeMethod(
                &recorder, [&] { receivedWhenPosted = received.size(); }, Qt::QueuedConnection);
        char buffer[1000];
        received.append(buffer, recv(s, buffer, sizeof buffer, 0));
    };
    const QByteArray data = peer::Pattern(3000);
    peer::SendAll(accepted, data);
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() == data.size(); }));
    peer::PumpPending();
    EXPECT_TRUE(received == data);
    EXPECT_EQ(recorder.count(FD_READ), 3);
    EXPECT_EQ(receivedWhenPosted, data.size());
}

TEST_F(Notifications, NoFurtherReadUntilTheApplicationReceives)
{
    const SOCKET s = ConnectedSocket(FD_READ);
    peer::SendAll(accepted, "first");
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_READ) == 1; }));
    peer::SendAll(accepted, "second");
    peer::PumpPending();
    EXPECT_EQ(recorder.count(FD_READ), 1);

    char buffer[64];
    EXPECT_EQ(recv(s, buffer, 5, 0), 5);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_READ) == 2; }));
}

TEST_F(Notifications, AcceptComesAgainWhileConnectionsWait)
{
    const auto [s, port] = ListeningSocket(FD_ACCEPT);
    std::vector<SOCKET> sessions;
    recorder.react = [&, s = s](const Notification& n) {
        if (n.kind == FD_ACCEPT)
            sessions.push_back(accept(s, nullptr, nullptr));
    };
    const int first = peer::Connect(port);
    const int second = peer::Connect(port);
    ASSERT_TRUE(peer::PumpUntil([&] { return sessions.size() == 2; }));
    peer::PumpPending();
    EXPECT_EQ(recorder.count(FD_ACCEPT), 2);
    EXPECT_NE(sessions[0], INVALID_SOCKET);
    EXPECT_NE(sessions[1], INVALID_SOCKET);
    EXPECT_NE(sessions[0], sessions[1]);
    peer::Close(first);
    peer::Close(second);
}

TEST_F(Notifications, AcceptedSocketInheritsTheRequest)
{
    const auto [s, port] = ListeningSocket(FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE);
    const int client = peer::Connect(port);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_ACCEPT) == 1; }));
    const SOCKET session = accept(s, nullptr, nullptr);
    ASSERT_NE(session, INVALID_SOCKET);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.got.size() == 2; }));
    peer::SendAll(client, "hello");
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.got.size() == 3; }));
    char buffer[16];
    EXPECT_EQ(recv(session, buffer, sizeof buffer, 0), 5);
    peer::Close(client);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.got.size() == 4; }));
    const std::vector<Notification> expected = {
        {s, FD_ACCEPT, 0}, {session, FD_WRITE, 0}, {session, FD_READ, 0}, {session, FD_CLOSE, 0}};
    EXPECT_EQ(recorder.got, expected);
}

TEST_F(Notifications, WriteComesAgainOnceRoomFreesAfterWouldBlock)
{
    const SOCKET s = ConnectedSocket(FD_WRITE);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_WRITE) == 1; }));
    const QByteArray chunk(65536, 'w');
    qsizetype sent = 0;
    int result = 0;
    while ((result = send(s, chunk.constData(), int(chunk.size()), 0)) > 0)
        sent += result;
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    peer::PumpPending();
    EXPECT_EQ(recorder.count(FD_WRITE), 1) << "no room yet, so no FD_WRITE";

    auto drained = peer::ReceiveInBackground(accepted, sent);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_WRITE) == 2; }));
    EXPECT_EQ(drained.get().size(), sent);
}

TEST_F(Notifications, PeerResetGivesCloseWithConnectionReset)
{
    const SOCKET s = ConnectedSocket(FD_READ | FD_CLOSE);
    peer::Reset(accepted);
    ASSERT_TRUE(peer::PumpUntil([&] { return !recorder.got.empty(); }));
    peer::PumpPending();
    const std::vector<Notification> expected = {{s, FD_CLOSE, WSAECONNRESET}};
    EXPECT_EQ(recorder.got, expected);
}

// A peer that sends a banner and resets before its side of the connection is handled here (a
// server answering "421 too many connections" and closing abortively): the connection itself was
// made, the banner is data, and the reset comes last.
TEST_F(Notifications, BannerThenResetBeforeTheConnectIsHandled)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    const sockaddr_in address = Loopback(listener.port());
    ASSERT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
    accepted = listener.Accept();
    peer::SendAll(accepted, "421 busy\r\n");
    peer::Reset(accepted);
    peer::WaitForLoopback();
    QByteArray received;
    sockaddr_in peerAddress;
    recorder.react = [&](const Notification& n) {
        char buffer[64];
        if (n.kind == FD_READ)
            received.append(buffer, recv(s, buffer, sizeof buffer, 0));
        int length = sizeof peerAddress;
        if (n.kind == FD_CONNECT) {
            EXPECT_EQ(getpeername(s, &peerAddress, &length), 0)
                << "the peer of a connection just made is known";
        }
    };
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_CLOSE) == 1; }));
    peer::PumpPending();
    const std::vector<Notification> expected = {
        {s, FD_CONNECT, 0}, {s, FD_READ, 0}, {s, FD_CLOSE, WSAECONNRESET}};
    EXPECT_EQ(recorder.got, expected);
    EXPECT_EQ(received, "421 busy\r\n");
    EXPECT_EQ(peerAddress.sin_port, address.sin_port);
}

TEST_F(Notifications, DataThenResetBeforeTheAcceptIsHandled)
{
    const auto [s, port] = ListeningSocket(FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE);
    const int client = peer::Connect(port);
    peer::SendAll(client, "hello");
    peer::Reset(client);
    peer::WaitForLoopback();
    SOCKET session = INVALID_SOCKET;
    QByteArray received;
    sockaddr_in peerAddress;
    recorder.react = [&, s = s](const Notification& n) {
        char buffer[64];
        int length = sizeof peerAddress;
        if (n.kind == FD_ACCEPT) {
            session = accept(s, nullptr, nullptr);
            EXPECT_EQ(getpeername(session, &peerAddress, &length), 0);
        }
        if (n.kind == FD_READ)
            received.append(buffer, recv(session, buffer, sizeof buffer, 0));
    };
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_CLOSE) == 1; }));
    peer::PumpPending();
    const std::vector<Notification> expected = {{s, FD_ACCEPT, 0},
                                                {session, FD_WRITE, 0},
                                                {session, FD_READ, 0},
                                                {session, FD_CLOSE, WSAECONNRESET}};
    EXPECT_EQ(recorder.got, expected);
    EXPECT_EQ(received, "hello");
    EXPECT_STREQ(inet_ntoa(peerAddress.sin_addr), "127.0.0.1");
}

// The system tells a reset once; a send that meets it first must not turn the close orderly.
TEST_F(Notifications, ResetMetFirstByASendStillClosesWithConnectionReset)
{
    const SOCKET s = ConnectedSocket(FD_READ | FD_CLOSE);
    peer::Reset(accepted);
    peer::WaitForLoopback();
    EXPECT_EQ(send(s, "late", 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    ASSERT_TRUE(peer::PumpUntil([&] { return !recorder.got.empty(); }));
    peer::PumpPending();
    const std::vector<Notification> expected = {{s, FD_CLOSE, WSAECONNRESET}};
    EXPECT_EQ(recorder.got, expected);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

// An IPv6-only listener on ::1 and a connection to it, with the notifications of IPv4.
TEST_F(Notifications, IPv6ConnectionOnTheLoopback)
{
    const SOCKET server = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(server, INVALID_SOCKET);
    const winsock::u_long only = 1;
    ASSERT_EQ(setsockopt(server, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                         sizeof only),
              0);
    sockaddr_in6 address;
    address.sin6_family = AF_INET6;
    address.sin6_addr.s6_addr[15] = 1;
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 5), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(length, 28);
    ASSERT_EQ(WSAAsyncSelect(server, &recorder, Message, FD_ACCEPT | FD_READ | FD_CLOSE), 0);

    const SOCKET client = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(client, &recorder, Message, FD_CONNECT), 0);
    EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return recorder.count(FD_ACCEPT) == 1 && recorder.count(FD_CONNECT) == 1; }));
    sockaddr_in6 from;
    length = sizeof from;
    const SOCKET session = accept(server, reinterpret_cast<sockaddr*>(&from), &length);
    ASSERT_NE(session, INVALID_SOCKET);
    EXPECT_EQ(from.sin6_family, AF_INET6);
    EXPECT_EQ(from.sin6_addr.s6_addr[15], 1);
    sockaddr_in tooShort;
    length = sizeof tooShort;
    EXPECT_EQ(getpeername(session, reinterpret_cast<sockaddr*>(&tooShort), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(send(client, "six", 3, 0), 3);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_READ) == 1; }));
    char buffer[8];
    EXPECT_EQ(recv(session, buffer, sizeof buffer, 0), 3);

    // The any address of IPv6 is no target either.
    sockaddr_in6 any = address;
    std::memset(any.sin6_addr.s6_addr, 0, 16);
    const SOCKET other = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(connect(other, reinterpret_cast<const sockaddr*>(&any), sizeof any), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
}

// Nothing is read ahead on a datagram socket: each FD_READ is one datagram, a zero-length one
// included, and none of them is a close.
TEST_F(Notifications, DatagramsGiveOneReadEach)
{
    const SOCKET s = DatagramSocket(AF_INET);
    const SOCKET sender = DatagramSocket(AF_INET);
    const Address to = NameOf(s);
    const std::vector<QByteArray> datagrams = {"one", "", "three", peer::Pattern(1000), "five"};
    for (const QByteArray& datagram : datagrams) {
        ASSERT_EQ(
            sendto(sender, datagram.constData(), int(datagram.size()), 0, to.get(), to.length),
            datagram.size());
    }
    std::vector<QByteArray> received;
    recorder.react = [&](const Notification& n) {
        QByteArray buffer(2000, '\0');
        if (n.kind == FD_READ)
            received.push_back(buffer.left(recv(s, buffer.data(), int(buffer.size()), 0)));
    };
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, AllEvents), 0);
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() == datagrams.size(); }));
    peer::PumpPending();
    EXPECT_EQ(received, datagrams);
    EXPECT_EQ(recorder.count(FD_READ), 5);
    EXPECT_EQ(recorder.count(FD_WRITE), 1) << "a datagram socket can send at once";
    EXPECT_EQ(recorder.got.size(), 6u) << "nothing but reads and the write";
}

TEST_F(Notifications, NoFurtherDatagramReadUntilTheApplicationReceives)
{
    const SOCKET s = DatagramSocket(AF_INET);
    const SOCKET sender = DatagramSocket(AF_INET);
    const Address to = NameOf(s);
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ), 0);
    ASSERT_EQ(sendto(sender, "first", 5, 0, to.get(), to.length), 5);
    ASSERT_EQ(sendto(sender, "second", 6, 0, to.get(), to.length), 6);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_READ) == 1; }));
    peer::WaitForLoopback();
    peer::PumpPending();
    EXPECT_EQ(recorder.count(FD_READ), 1);

    char buffer[16];
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 5);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_READ) == 2; }));
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 6);
    peer::PumpPending();
    EXPECT_EQ(recorder.count(FD_READ), 2) << "no datagram waits";
}

// The peer's host refusing a datagram (ICMP port unreachable) is told as FD_READ, whose recv
// fails with WSAECONNRESET; a datagram socket has no close to tell.
TEST_F(Notifications, RefusedDatagramGivesReadWhoseReceiveIsAReset)
{
    const SOCKET gone = DatagramSocket(AF_INET);
    const Address nobody = NameOf(gone);
    ASSERT_EQ(closesocket(gone), 0);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_EQ(connect(s, nobody.get(), nobody.length), 0);
    int error = 0;
    recorder.react = [&](const Notification& n) {
        char buffer[8];
        if (n.kind == FD_READ && recv(s, buffer, sizeof buffer, 0) == SOCKET_ERROR)
            error = WSAGetLastError();
    };
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ | FD_CONNECT | FD_CLOSE), 0);
    ASSERT_EQ(send(s, "ping", 4, 0), 4);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_READ) == 1; }));
    peer::PumpPending();
    EXPECT_EQ(error, WSAECONNRESET);
    const std::vector<Notification> expected = {{s, FD_READ, 0}};
    EXPECT_EQ(recorder.got, expected);
}

TEST_F(Notifications, EmptySetWithdrawsTheRequest)
{
    const SOCKET s = ConnectedSocket(AllEvents);
    ASSERT_TRUE(peer::PumpUntil([&] { return recorder.count(FD_WRITE) == 1; }));
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, 0), 0);
    peer::SendAll(accepted, "unseen");
    peer::Close(accepted);
    peer::PumpPending();
    EXPECT_EQ(recorder.got.size(), 1u);

    // Without a request the socket is still usable.
    char buffer[16];
    EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), 6);
}

TEST_F(Notifications, RequestNeedsATarget)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(WSAAsyncSelect(s, nullptr, Message, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    winsock::u_long blocking = 0;
    ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ), 0);
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &blocking), SOCKET_ERROR)
        << "a socket with a request stays non-blocking";
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// Sockets readable at once, each FD_READ's handler taking HandlerCost: one pass of the event
// loop (one processEvents) serves every socket that has bytes left, and all of them together for
// the read side's budget at most, with one FD_READ each beyond it.
class SharedPasses : public WinSockTest, public testing::WithParamInterface<int> {
protected:
    static constexpr int Sockets = 6;
    static constexpr int Reads = 40;  // FD_READs each socket needs
    static constexpr int Chunk = 1024;
    static constexpr std::chrono::microseconds HandlerCost{250};

    // The sockets, each with Reads × Chunk bytes waiting, with a request for FD_READ.
    void MakeSockets()
    {
        if (GetParam() == SOCK_DGRAM) {
            const SOCKET sender = DatagramSocket(AF_INET);
            for (int i = 0; i < Sockets; ++i) {
                readers.push_back(DatagramSocket(AF_INET));
                const Address to = NameOf(readers.back());
                for (int d = 0; d < Reads; ++d)
                    ASSERT_EQ(sendto(sender, peer::Pattern(Chunk, d).constData(), Chunk, 0,
                                     to.get(), to.length),
                              Chunk);
            }
            closesocket(sender);
        } else {
            for (int i = 0; i < Sockets; ++i) {
                readers.push_back(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
                const sockaddr_in address = Loopback(listener.port());
                ASSERT_EQ(connect(readers.back(), &address, sizeof address), 0);
                senders.push_back(listener.Accept());
                peer::SendAll(senders.back(), peer::Pattern(Reads * Chunk, i));
            }
        }
        peer::WaitForLoopback();
        for (const SOCKET s : readers)
            ASSERT_EQ(WSAAsyncSelect(s, &recorder, Message, FD_READ), 0);
    }
    void TearDown() override
    {
        for (const int fd : senders)
            peer::Close(fd);
        WinSockTest::TearDown();
    }

    peer::Listener listener;
    std::vector<int> senders;
    std::vector<SOCKET> readers;
    Recorder recorder;
};

TEST_P(SharedPasses, EverySocketHasATurnInEachPassWithinOneBudget)
{
    MakeSockets();
    std::map<SOCKET, qsizetype> received;
    recorder.react = [&](const Notification& n) {
        char buffer[Chunk];
        const int got = recv(n.socket, buffer, Chunk, 0);
        ASSERT_GT(got, 0);
        received[n.socket] += got;
        std::this_thread::sleep_for(HandlerCost);
    };
    const auto left = [&](SOCKET s) { return received[s] < Reads * Chunk; };
    // No more FD_READs can start within one budget than it holds handlers, the last one running
    // past it; a socket beyond them has one.
    const long bound = Sockets + long(ReadBudget / HandlerCost);
    QDeadlineTimer deadline(10000);
    int passes = 0;
    while (std::any_of(readers.begin(), readers.end(), left) && !deadline.hasExpired()) {
        std::set<SOCKET> due;
        std::copy_if(readers.begin(), readers.end(), std::inserter(due, due.end()), left);
        const size_t before = recorder.got.size();
        QCoreApplication::processEvents();
        if (recorder.got.size() == before)
            continue;  // the system had not told of the sockets yet
        ++passes;
        std::map<SOCKET, int> reads;
        for (size_t i = before; i < recorder.got.size(); ++i)
            ++reads[recorder.got[i].socket];
        EXPECT_LE(long(recorder.got.size() - before), bound) << "pass " << passes;
        for (const SOCKET s : due)
            EXPECT_GE(reads[s], 1) << "socket " << s << " had no turn in pass " << passes;
    }
    for (const SOCKET s : readers)
        EXPECT_EQ(received[s], Reads * Chunk) << "socket " << s;
    EXPECT_EQ(recorder.count(FD_READ), long(recorder.got.size())) << "nothing but reads";
}

INSTANTIATE_TEST_SUITE_P(Types, SharedPasses, testing::Values(SOCK_STREAM, SOCK_DGRAM),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SOCK_DGRAM ? "Datagrams" : "Connections";
                         });

}  // namespace

// The sockets layer's calls: handles, the Linux behaviours it hides, blocking calls, start-up.
#include "platform/winsock/WinSock.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/winsock_fixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace winsock;

namespace {

class WinSockCalls : public WinSockTest {};

TEST_F(WinSockCalls, ClosedHandleIsNeverGivenOutAgainNorReachesTheNewSocket)
{
    const SOCKET first = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(first, INVALID_SOCKET);
    ASSERT_EQ(closesocket(first), 0);
    const SOCKET second = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(second, INVALID_SOCKET);
    EXPECT_NE(second, first);

    // The new socket very likely got the old descriptor number; calls on the old handle must
    // fail without touching it.
    const sockaddr_in any = Loopback(0);
    sockaddr_in name;
    int length = sizeof name;
    char byte = 'x';
    winsock::u_long on = 1;
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"bind", [&] { return bind(first, &any, sizeof any); }},
        {"listen", [&] { return listen(first, 5); }},
        {"connect", [&] { return connect(first, &any, sizeof any); }},
        {"send", [&] { return send(first, &byte, 1, 0); }},
        {"recv", [&] { return recv(first, &byte, 1, 0); }},
        {"sendto", [&] { return sendto(first, &byte, 1, 0, &any, sizeof any); }},
        {"recvfrom", [&] { return recvfrom(first, &byte, 1, 0, &name, &length); }},
        {"setsockopt",
         [&] { return setsockopt(first, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&on), 4); }},
        {"getsockopt",
         [&] {
             return getsockopt(first, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&on), &length);
         }},
        {"DroppedDatagrams", [&] { return DroppedDatagrams(first, &on); }},
        {"shutdown", [&] { return shutdown(first, SD_BOTH); }},
        {"ioctlsocket", [&] { return ioctlsocket(first, FIONBIO, &on); }},
        {"getsockname", [&] { return getsockname(first, &name, &length); }},
        {"getpeername", [&] { return getpeername(first, &name, &length); }},
        {"WSAAsyncSelect", [&] { return WSAAsyncSelect(first, nullptr, 1024, 0); }},
        {"accept", [&] { return accept(first, nullptr, nullptr); }},
        {"closesocket", [&] { return closesocket(first); }},
    };
    for (const auto& [name, call] : calls) {
        WSASetLastError(0);
        EXPECT_EQ(call(), SOCKET_ERROR) << name;
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << name;
    }
    // Had the bind above reached the new socket, this listen would succeed.
    EXPECT_EQ(listen(second, 5), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(closesocket(second), 0);
}

TEST_F(WinSockCalls, ListenOnUnboundSocketIsRefused)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(listen(s, 5), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    sockaddr_in name;
    int length = sizeof name;
    ASSERT_EQ(getsockname(s, &name, &length), 0);
    EXPECT_EQ(name.sin_port, 0) << "listen must not have bound the socket";
}

TEST_F(WinSockCalls, SocketAndAddressArgumentsAreChecked)
{
    struct Case {
        const char* what;
        int af, type;
        int error;
    };
    const Case cases[] = {
        {"NetBIOS", 17, SOCK_STREAM, WSAEAFNOSUPPORT},
        {"raw", AF_INET, 3, WSAESOCKTNOSUPPORT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(socket(c.af, c.type, 0), INVALID_SOCKET) << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(s, &address, 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    address.sin_family = AF_INET6;
    EXPECT_EQ(bind(s, &address, sizeof address), SOCKET_ERROR) << "an IPv6 address takes 28 bytes";
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    address.sin_family = 17;
    EXPECT_EQ(bind(s, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(WinSockCalls, SendToAResetPeerFailsInsteadOfRaisingSigpipe)
{
    peer::Listener listener;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = Loopback(listener.port());
    ASSERT_EQ(connect(s, &address, sizeof address), 0);
    peer::Reset(listener.Accept());

    const QByteArray chunk(4096, 'x');
    int result = 0;
    for (int attempt = 0; attempt < 100 && result >= 0; ++attempt)
        result = send(s, chunk.constData(), int(chunk.size()), 0);
    ASSERT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    // Every later send still tells of the reset, not of a shutdown of ours.
    EXPECT_EQ(send(s, chunk.constData(), int(chunk.size()), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinSockCalls, SendAfterOurOwnShutdownIsShutdown)
{
    peer::Listener listener;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = Loopback(listener.port());
    ASSERT_EQ(connect(s, &address, sizeof address), 0);
    ASSERT_EQ(shutdown(s, SD_SEND), 0);
    EXPECT_EQ(send(s, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
}

TEST_F(WinSockCalls, NonBlockingConnectInProgressIsWouldBlock)
{
    peer::Listener listener;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    winsock::u_long nonBlocking = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &nonBlocking), 0);
    const sockaddr_in address = Loopback(listener.port());
    EXPECT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// Linux takes a connect to 0.0.0.0 to the local host; Windows Sockets refuses it at once.
TEST_F(WinSockCalls, ConnectToTheAnyAddressIsRefusedAtOnce)
{
    peer::Listener listener;
    for (const winsock::u_long blocking : {0u, 1u}) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        winsock::u_long nonBlocking = 1 - blocking;
        ASSERT_EQ(ioctlsocket(s, FIONBIO, &nonBlocking), 0);
        sockaddr_in address = Loopback(listener.port());
        address.sin_addr.s_addr = INADDR_ANY;
        EXPECT_EQ(connect(s, &address, sizeof address), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
        closesocket(s);
    }
}

TEST_F(WinSockCalls, BlockingConnectGivesItsOutcome)
{
    peer::Listener listener;
    peer::ClosedPort closed;
    struct Case {
        const char* what;
        std::uint16_t port;
        int result, error;
    };
    const Case cases[] = {
        {"listening", listener.port(), 0, 0},
        {"refused", closed.port(), SOCKET_ERROR, WSAECONNREFUSED},
    };
    for (const Case& c : cases) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const sockaddr_in address = Loopback(c.port);
        WSASetLastError(0);
        EXPECT_EQ(connect(s, &address, sizeof address), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
        }
        closesocket(s);
    }
}

TEST_F(WinSockCalls, BlockingReceiveLetsEventsThroughAndEndsWhenCancelled)
{
    peer::Listener listener;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = Loopback(listener.port());
    ASSERT_EQ(connect(s, &address, sizeof address), 0);
    const int accepted = listener.Accept();

    EXPECT_FALSE(WSAIsBlocking());
    EXPECT_EQ(WSACancelBlockingCall(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    bool blockingSeen = false;
    int nestedResult = 0;
    int nestedError = 0;
    QTimer::singleShot(0, [&] {
        blockingSeen = WSAIsBlocking();
        char other;
        // Only one blocking call at a time.
        nestedResult = recv(s, &other, 1, 0);
        nestedError = WSAGetLastError();
        WSACancelBlockingCall();
    });
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINTR);
    EXPECT_TRUE(blockingSeen);
    EXPECT_EQ(nestedResult, SOCKET_ERROR);
    EXPECT_EQ(nestedError, WSAEINPROGRESS);
    EXPECT_FALSE(WSAIsBlocking());

    // The socket still works after the cancelled call.
    peer::SendAll(accepted, "z");
    EXPECT_EQ(recv(s, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'z');
    peer::Close(accepted);
}

TEST_F(WinSockCalls, ClosingTheSocketEndsItsBlockingCall)
{
    peer::Listener listener;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = Loopback(listener.port());
    ASSERT_EQ(connect(s, &address, sizeof address), 0);
    QTimer::singleShot(0, [&] { closesocket(s); });
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINTR);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinSockCalls, LastCleanupClosesOpenSockets)
{
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(shutdown(s, SD_BOTH) == SOCKET_ERROR ? WSAGetLastError() : 0, WSAENOTCONN)
        << "one clean-up of two leaves the socket open";
    ASSERT_EQ(WSACleanup(), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);  // for TearDown
}

TEST(WinSockStartup, OffersVersionOneOne)
{
    struct Case {
        WORD requested;
        int result;
    };
    const Case cases[] = {
        {0x0101, 0}, {0x0202, 0}, {0x0001, WSAVERNOTSUPPORTED}, {0x0000, WSAVERNOTSUPPORTED}};
    for (const Case& c : cases) {
        WSADATA data;
        EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
        if (c.result == 0) {
            EXPECT_EQ(data.wVersion, 0x0101);
            WSACleanup();
        }
    }
}

}  // namespace

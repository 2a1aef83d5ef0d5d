// Datagram sockets on the loopback: boundaries, lengths, peers, options, multicast and drops.
#include "platform/winsock/WinSock.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/winsock_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace winsock;

namespace {

// One address family as the parameter of a test: the loops and helpers take one of these and open
// their sockets with its af, while name labels failures through SCOPED_TRACE.
struct Family {
    const char* name;
    int af;
    // The longest datagram the family carries: 65,535 less the IP and UDP headers.
    int longest;
};
// The IPv4 length field counts its own 20-byte header, so 65,535 - 20 - 8 = 65,507. The IPv6
// payload length leaves the fixed header out, so 65,535 - 8 = 65,527. The order matters: code
// below takes families[0] as IPv4 and families[1] as IPv6.
const Family families[] = {{"IPv4", AF_INET, 65507}, {"IPv6", AF_INET6, 65527}};

// Fixture for the tests below. Its static helpers wrap the calls that need a loop or a byte count,
// and leave the last error as the socket call set it, so a test can check it afterwards.
class Datagrams : public WinSockTest {
protected:
    // The families this machine has a loopback for.
    static std::vector<Family> Families()
    {
        // IPv4 is taken for granted and only IPv6 is probed, so a loop over the result runs at
        // least once.
        std::vector<Family> available = {families[0]};
        if (peer::HasIPv6Loopback())
            available.push_back(families[1]);
        return available;
    }

    // A failed assertion here returns from this helper only; the calling test records the failure
    // and goes on with a socket that may still block.
    static void SetNonBlocking(SOCKET s)
    {
        winsock::u_long on = 1;
        ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    }

    // Receives from a non-blocking socket until something other than WSAEWOULDBLOCK comes (within
    // the pump's limit); the result, with WSAGetLastError telling a failure.
    static int ReceiveSoon(SOCKET s, QByteArray& buffer)
    {
        // These starting values stand for "nothing yet", so the first pass calls recv. If the pump
        // gives up, they still read as SOCKET_ERROR with WSAEWOULDBLOCK, which is how a caller
        // sees the timeout.
        int result = SOCKET_ERROR;
        int error = WSAEWOULDBLOCK;
        peer::PumpUntil([&] {
            // Once there is a result, a further call of the predicate must not receive again: it
            // would take a second datagram and overwrite the first. A result of 0, an empty
            // datagram, also counts as an answer.
            if (result == SOCKET_ERROR && error == WSAEWOULDBLOCK) {
                result = recv(s, buffer.data(), int(buffer.size()), 0);
                error = WSAGetLastError();
            }
            return result != SOCKET_ERROR || error != WSAEWOULDBLOCK;
        });
        // The error was saved right after recv, because the pumping in between may make other
        // calls that change it. It is put back here for the caller to read.
        WSASetLastError(error);
        return result;
    }

    // Returns what sendto returns: the byte count or SOCKET_ERROR. A string literal passed as data
    // goes without its terminator, so "after" counts as 5 bytes.
    static int SendTo(SOCKET s, const QByteArray& data, const Address& to)
    {
        return sendto(s, data.constData(), int(data.size()), 0, to.get(), to.length);
    }
};

TEST_F(Datagrams, EachDatagramIsReadWholeAndInOrder)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        const SOCKET receiver = DatagramSocket(family.af);
        const SOCKET sender = DatagramSocket(family.af);
        // The address is read back from the bound socket, since the senders need the port it
        // really has.
        const Address to = NameOf(receiver);
        // One longest datagram, last: the receive buffer holds it beside the small ones.
        const int lengths[] = {5, 0, 1, 1400, 0, family.longest};
        // The index goes to Pattern at both the send and the check, so a datagram is compared with
        // the content made for its own place in the order. The zero lengths show that an empty
        // datagram is delivered as a result of 0 and neither skipped nor taken for the end.
        for (size_t i = 0; i < std::size(lengths); ++i)
            ASSERT_EQ(SendTo(sender, peer::Pattern(lengths[i], int(i)), to), lengths[i]);
        for (size_t i = 0; i < std::size(lengths); ++i) {
            // 70,000 bytes is more than the longest datagram of either family, so no read here can
            // be cut short.
            QByteArray buffer(70000, '\0');
            // A new Address for each call, because recvfrom uses its length both as the room
            // offered and as the size returned.
            Address from;
            const int got =
                recvfrom(receiver, buffer.data(), int(buffer.size()), 0, from.get(), &from.length);
            ASSERT_EQ(got, lengths[i]) << "datagram " << i;
            EXPECT_TRUE(buffer.left(got) == peer::Pattern(lengths[i], int(i))) << "datagram " << i;
            EXPECT_EQ(from.length, NameOf(sender).length);
            EXPECT_EQ(from.port(), NameOf(sender).port());
        }
        closesocket(receiver);
        closesocket(sender);
    }
}

// Received in place, each datagram is as whole: in the socket's own buffer, until the next one.
TEST_F(Datagrams, EachDatagramReceivedInPlaceIsWholeAndInOrder)
{
    const SOCKET receiver = DatagramSocket(AF_INET);
    const SOCKET sender = DatagramSocket(AF_INET);
    const Address to = NameOf(receiver);
    const int lengths[] = {5, 0, 1400, 65507};
    for (size_t i = 0; i < std::size(lengths); ++i)
        ASSERT_EQ(SendTo(sender, peer::Pattern(lengths[i], int(i)), to), lengths[i]);
    for (size_t i = 0; i < std::size(lengths); ++i) {
        const char* bytes = nullptr;
        const int got = ReceiveInPlace(receiver, 70000, &bytes);
        // This has to stop the test on failure: with a got of -1, the QByteArray constructor below
        // would look for a terminator instead of using a length.
        ASSERT_EQ(got, lengths[i]) << "datagram " << i;
        // The bytes are compared before the next ReceiveInPlace, which may reuse the buffer they
        // lie in.
        EXPECT_TRUE(QByteArray(bytes, got) == peer::Pattern(lengths[i], int(i)))
            << "datagram " << i;
    }
    closesocket(receiver);
    closesocket(sender);
}

TEST_F(Datagrams, DatagramTooLongForTheFamilyIsRefused)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        const SOCKET receiver = DatagramSocket(family.af);
        const SOCKET sender = DatagramSocket(family.af);
        const Address to = NameOf(receiver);
        // One byte over the limit, 65,508 for IPv4 and 65,528 for IPv6, so the test fixes the
        // exact edge that the first test reaches from below.
        EXPECT_EQ(SendTo(sender, QByteArray(family.longest + 1, 'x'), to), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
        // A valid datagram follows the refused one. Were any part of the refused one queued, the
        // recv below would meet that first and not return 5.
        ASSERT_EQ(SendTo(sender, "after", to), 5);
        char buffer[16];
        EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 5) << "nothing of the refused one";
        closesocket(receiver);
        closesocket(sender);
    }
}

// The buffer gets what fits, the call fails with WSAEMSGSIZE, and the rest of the datagram is gone.
TEST_F(Datagrams, ShortBufferGetsThePartThatFitsAndFailsWithMessageSize)
{
    struct Case {
        const char* what;
        int length;
        bool withSender;
    };
    // The second case offers a buffer of zero bytes to a 100-byte datagram: that too must fail
    // with WSAEMSGSIZE and not return 0, which would look like an empty datagram.
    const Case cases[] = {{"recvfrom, ten bytes", 10, true}, {"recv, no room", 0, false}};
    const SOCKET receiver = DatagramSocket(AF_INET);
    const SOCKET sender = DatagramSocket(AF_INET);
    const Address to = NameOf(receiver);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SendTo(sender, peer::Pattern(100), to), 100);
        // Queued before the short read, so that the later recv can tell whether the remaining 90
        // or 100 bytes were thrown away: it must get these 4 bytes and not the rest of the
        // pattern.
        ASSERT_EQ(SendTo(sender, "next", to), 4);
        QByteArray buffer(c.length, '\0');
        Address from;
        const int got =
            c.withSender ? recvfrom(receiver, buffer.data(), c.length, 0, from.get(), &from.length)
                         : recv(receiver, buffer.data(), c.length, 0);
        EXPECT_EQ(got, SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
        // The call failed, yet the buffer must hold the start of the datagram. This relies on
        // Pattern(10) being the first ten bytes of Pattern(100); with length 0 both sides are
        // empty.
        EXPECT_TRUE(buffer == peer::Pattern(c.length));
        // The sender's address is filled in even though recvfrom reports an error.
        if (c.withSender) {
            EXPECT_EQ(from.port(), NameOf(sender).port());
        }
        char next[16];
        EXPECT_EQ(recv(receiver, next, sizeof next, 0), 4);
        EXPECT_EQ(QByteArray(next, 4), "next");
    }
}

TEST_F(Datagrams, ConnectedSocketTalksWithItsPeerOnly)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        // Left unbound on purpose: the connect below has to give it a local address, which the
        // check on the sender's port confirms.
        const SOCKET s = socket(family.af, SOCK_DGRAM, IPPROTO_UDP);
        const SOCKET peerSocket = DatagramSocket(family.af);
        const SOCKET stranger = DatagramSocket(family.af);
        const Address peerAddress = NameOf(peerSocket);
        SetNonBlocking(s);
        // Connecting a datagram socket only sets its peer, with no handshake to wait for, so even
        // a non-blocking socket gets 0 and not WSAEWOULDBLOCK.
        ASSERT_EQ(connect(s, peerAddress.get(), peerAddress.length), 0) << "at once";
        Address name;
        ASSERT_EQ(getpeername(s, name.get(), &name.length), 0);
        EXPECT_EQ(name.port(), peerAddress.port());

        ASSERT_EQ(send(s, "to peer", 7, 0), 7);
        char buffer[16];
        Address from;
        EXPECT_EQ(recvfrom(peerSocket, buffer, sizeof buffer, 0, from.get(), &from.length), 7);
        EXPECT_EQ(from.port(), NameOf(s).port()) << "the connect bound the socket";

        // The stranger sends first. If its datagram were let through, ReceiveSoon would return 8
        // for "stranger" before it ever saw the 5 bytes of "reply".
        ASSERT_EQ(SendTo(stranger, "stranger", NameOf(s)), 8);
        ASSERT_EQ(SendTo(peerSocket, "reply", NameOf(s)), 5);
        QByteArray received(16, '\0');
        EXPECT_EQ(ReceiveSoon(s, received), 5) << "only the peer's datagrams come";
        EXPECT_EQ(received.left(5), "reply");
        // The queue must now be empty, which rules out the stranger's datagram having come in
        // after the reply.
        EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        for (const SOCKET open : {s, peerSocket, stranger})
            closesocket(open);
    }
}

TEST_F(Datagrams, CallsRefusedAsWindowsSocketsRefusesThem)
{
    const SOCKET fresh = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const SOCKET bound = DatagramSocket(AF_INET);
    const SOCKET bound6 = peer::HasIPv6Loopback() ? DatagramSocket(AF_INET6) : INVALID_SOCKET;
    // A valid destination, the bound socket's own address. The cases that use it each spoil one
    // thing, such as the length or the flags, so the error can come from that alone.
    const Address any = LoopbackOf(AF_INET, NameOf(bound).port());
    Address anyAddress = any;
    // Copied from the valid address with only the host part changed; the port stays good, so the
    // refusal is about the any address.
    reinterpret_cast<sockaddr_in&>(anyAddress.storage).sin_addr.s_addr = INADDR_ANY;
    char buffer[8];
    sockaddr_in shortName;
    // Eight bytes is less than a sockaddr_in needs. Nothing is queued on the bound socket, so the
    // call has to check this before it waits for a datagram.
    int shortLength = 8;
    // The calls are stored and run later in the loop. They capture the sockets and buffers by
    // reference, so those locals must be declared before the table and outlive it.
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    const std::vector<Case> cases = {
        {"send without a peer", [&] { return send(bound, "x", 1, 0); }, WSAENOTCONN},
        {"sendto without an address",
         [&] { return sendto(bound, "x", 1, 0, static_cast<const sockaddr*>(nullptr), 0); },
         WSAEDESTADDRREQ},
        {"sendto the any address",
         [&] { return sendto(bound, "x", 1, 0, anyAddress.get(), anyAddress.length); },
         WSAEADDRNOTAVAIL},
        {"sendto an address too short", [&] { return sendto(bound, "x", 1, 0, any.get(), 8); },
         WSAEFAULT},
        {"recv on a socket never bound", [&] { return recv(fresh, buffer, sizeof buffer, 0); },
         WSAEINVAL},
        {"recvfrom with no room for the sender",
         [&] { return recvfrom(bound, buffer, sizeof buffer, 0, &shortName, &shortLength); },
         WSAEFAULT},
        {"listen", [&] { return listen(bound, 5); }, WSAEOPNOTSUPP},
        {"accept", [&] { return accept(bound, nullptr, nullptr); }, WSAEOPNOTSUPP},
        {"sendto with a flag", [&] { return sendto(bound, "x", 1, 1, any.get(), any.length); },
         WSAEINVAL},
    };
    for (const Case& c : cases) {
        // Cleared so that a stale code cannot pass: listen and accept stand next to each other and
        // expect the same WSAEOPNOTSUPP.
        WSASetLastError(0);
        EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
    if (bound6 != INVALID_SOCKET) {
        EXPECT_EQ(sendto(bound6, "x", 1, 0, any.get(), any.length), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT) << "an IPv4 address on an IPv6 socket";
    }
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_TCP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
}

// Linux tells a connected datagram socket of the ICMP port unreachable with its next call, as
// ECONNREFUSED; Windows Sockets tells it as a reset, and the socket is not closed by it.
TEST_F(Datagrams, PortUnreachableIsAResetAndTheSocketStaysUsable)
{
    for (const Family& family : Families()) {
        for (const bool sendMeetsIt : {true, false}) {
            SCOPED_TRACE(std::string(family.name) + (sendMeetsIt ? ", send" : ", recv"));
            // Binding a socket and closing it yields a port that was just free, so a datagram sent
            // there should meet no listener.
            const SOCKET gone = DatagramSocket(family.af);
            const Address nobody = NameOf(gone);
            ASSERT_EQ(closesocket(gone), 0);
            const SOCKET s = socket(family.af, SOCK_DGRAM, IPPROTO_UDP);
            SetNonBlocking(s);
            ASSERT_EQ(connect(s, nobody.get(), nobody.length), 0);
            // This send succeeds, since the datagram leaves before anything is known of the port.
            // Its answer is what a later call reports.
            ASSERT_EQ(send(s, "ping", 4, 0), 4);
            int result = 0;
            int error = 0;
            // True once a call has failed with something other than WSAEWOULDBLOCK. The result
            // starts at 0, so at least one call is made.
            const auto told = [&] { return result == SOCKET_ERROR && error != WSAEWOULDBLOCK; };
            peer::PumpUntil([&] {
                char buffer[8];
                // The pending error is handed out once, so after it is seen no further call is
                // made that would replace it. Until then a send may succeed and a recv may find
                // nothing, and both are simply tried again.
                if (!told()) {
                    result =
                        sendMeetsIt ? send(s, "ping", 4, 0) : recv(s, buffer, sizeof buffer, 0);
                    error = result == SOCKET_ERROR ? WSAGetLastError() : 0;
                }
                return told();
            });
            EXPECT_EQ(result, SOCKET_ERROR);
            EXPECT_EQ(error, WSAECONNRESET);

            const SOCKET live = DatagramSocket(family.af);
            const Address liveAddress = NameOf(live);
            // The same socket is connected anew to a live peer and used in both directions, which
            // proves that the reset did not close it.
            ASSERT_EQ(connect(s, liveAddress.get(), liveAddress.length), 0);
            ASSERT_EQ(send(s, "again", 5, 0), 5);
            char buffer[8];
            EXPECT_EQ(recv(live, buffer, sizeof buffer, 0), 5);
            ASSERT_EQ(SendTo(live, "back", NameOf(s)), 4);
            QByteArray received(8, '\0');
            EXPECT_EQ(ReceiveSoon(s, received), 4);
            closesocket(s);
            closesocket(live);
        }
    }
}

// 127.255.255.255 is the loopback's broadcast address: the datagram never leaves the host.
TEST_F(Datagrams, BroadcastNeedsSoBroadcast)
{
    const SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Bound to the any address because on Linux a socket bound to one unicast address does not get
    // broadcasts.
    sockaddr_in any = Loopback(0);
    any.sin_addr.s_addr = INADDR_ANY;
    ASSERT_EQ(bind(receiver, &any, sizeof any), 0);
    sockaddr_in broadcast = Loopback(NameOf(receiver).port());
    broadcast.sin_addr.s_addr = inet_addr("127.255.255.255");
    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);

    // A non-zero start value, so the zero expected below must have been written by getsockopt.
    winsock::u_long on = 0xff;
    int length = sizeof on;
    ASSERT_EQ(getsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), &length),
              0);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(sendto(sender, "all", 3, 0, &broadcast, sizeof broadcast), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);

    on = 1;
    ASSERT_EQ(
        setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on),
        0);
    // Set back to 0 so that the 1 read next comes from the option and not from the value just
    // passed in.
    on = 0;
    ASSERT_EQ(getsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), &length),
              0);
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(sendto(sender, "all", 3, 0, &broadcast, sizeof broadcast), 3);
    char buffer[8];
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 3);
}

TEST_F(Datagrams, OptionsReadBackAsSet)
{
    // Holds the value set and the value expected back, which differ where the option is a flag:
    // SO_BROADCAST set to 7 reads as 1. For the buffer sizes they are equal, although Linux itself
    // reports double what was set, so 8192 must come back as 8192.
    struct Case {
        const char* what;
        int af;
        int level, name;
        winsock::u_long set, got;
    };
    const Case cases[] = {
        {"SO_BROADCAST, any non-zero value", AF_INET, SOL_SOCKET, SO_BROADCAST, 7, 1},
        {"SO_RCVBUF", AF_INET, SOL_SOCKET, SO_RCVBUF, 8192, 8192},
        {"SO_SNDBUF", AF_INET, SOL_SOCKET, SO_SNDBUF, 16384, 16384},
        {"IP_MULTICAST_TTL", AF_INET, IPPROTO_IP, IP_MULTICAST_TTL, 7, 7},
        {"IP_MULTICAST_LOOP", AF_INET, IPPROTO_IP, IP_MULTICAST_LOOP, 0, 0},
        {"IP_MULTICAST_IF", AF_INET, IPPROTO_IP, IP_MULTICAST_IF, inet_addr("127.0.0.1"),
         inet_addr("127.0.0.1")},
        {"IPV6_MULTICAST_HOPS", AF_INET6, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 9, 9},
        {"IPV6_MULTICAST_LOOP", AF_INET6, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 0, 0},
        {"IPV6_MULTICAST_IF, the loopback's index", AF_INET6, IPPROTO_IPV6, IPV6_MULTICAST_IF, 1,
         1},
    };
    for (const Case& c : cases) {
        // A new socket for each case keeps one option from affecting the next.
        const SOCKET s = socket(c.af, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(s, INVALID_SOCKET) << c.what;
        EXPECT_EQ(setsockopt(s, c.level, c.name, reinterpret_cast<const char*>(&c.set), 4), 0)
            << c.what << ": " << WSAGetLastError();
        // No byte of this is zero, so a getsockopt that fills only part of the value is caught: a
        // lone low byte of 7 would read 0xdeadbe07.
        winsock::u_long value = 0xdeadbeef;
        int length = sizeof value;
        EXPECT_EQ(getsockopt(s, c.level, c.name, reinterpret_cast<char*>(&value), &length), 0)
            << c.what;
        EXPECT_EQ(value, c.got) << c.what;
        closesocket(s);
    }
}

TEST_F(Datagrams, OptionsRefusedAsWindowsSocketsRefusesThem)
{
    const SOCKET stream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const SOCKET fresh = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const SOCKET bound = DatagramSocket(AF_INET);
    ip_mreq group;
    group.imr_multiaddr.s_addr = inet_addr("239.255.70.1");
    group.imr_interface.s_addr = inet_addr("127.0.0.1");
    // A copy of the good request with only the interface changed, to an address from a range
    // reserved for documentation, which no local interface should have.
    ip_mreq notLocal = group;
    notLocal.imr_interface.s_addr = inet_addr("192.0.2.77");
    const winsock::u_long on = 1;
    char value[8];
    int length = sizeof value;
    int shortLength = 2;
    const auto set = [](SOCKET s, int level, int name, const void* optval, int optlen) {
        return setsockopt(s, level, name, static_cast<const char*>(optval), optlen);
    };
    struct Case {
        const char* what;
        std::function<int()> call;
        int error;
    };
    // The order counts for the leave: both joins before it are refused, so the bound socket is in
    // no group when it asks to drop one.
    const std::vector<Case> cases = {
        {"SO_BROADCAST on a stream socket",
         [&] { return set(stream, SOL_SOCKET, SO_BROADCAST, &on, 4); }, WSAENOPROTOOPT},
        {"IP_MULTICAST_TTL on a stream socket",
         [&] { return getsockopt(stream, IPPROTO_IP, IP_MULTICAST_TTL, value, &length); },
         WSAENOPROTOOPT},
        {"a value too short", [&] { return set(bound, SOL_SOCKET, SO_BROADCAST, &on, 2); },
         WSAEFAULT},
        {"room too short",
         [&] { return getsockopt(bound, SOL_SOCKET, SO_RCVBUF, value, &shortLength); }, WSAEFAULT},
        {"a join before the bind",
         [&] { return set(fresh, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group); },
         WSAEINVAL},
        {"a join on an interface that is not local",
         [&] { return set(bound, IPPROTO_IP, IP_ADD_MEMBERSHIP, &notLocal, sizeof notLocal); },
         WSAEADDRNOTAVAIL},
        {"a leave of a group not joined",
         [&] { return set(bound, IPPROTO_IP, IP_DROP_MEMBERSHIP, &group, sizeof group); },
         WSAEINVAL},
        {"reading a membership",
         [&] { return getsockopt(bound, IPPROTO_IP, IP_ADD_MEMBERSHIP, value, &length); },
         WSAENOPROTOOPT},
        {"an unknown option", [&] { return set(bound, SOL_SOCKET, 0x7777, &on, 4); },
         WSAENOPROTOOPT},
    };
    for (const Case& c : cases) {
        WSASetLastError(0);
        EXPECT_EQ(c.call(), SOCKET_ERROR) << c.what;
        EXPECT_EQ(WSAGetLastError(), c.error) << c.what;
    }
}

// The system tells its drops with the next datagram that arrives: the count is read after the
// flood and one datagram more.
TEST_F(Datagrams, DropCountRisesWhenAFloodOverrunsTheReceiveBuffer)
{
    const SOCKET receiver = DatagramSocket(AF_INET);
    // A small buffer makes the overrun certain: the flood is 2000 x 200 = 400,000 bytes, and
    // nothing reads until it is over.
    const winsock::u_long small = 4096;
    ASSERT_EQ(setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
                         sizeof small),
              0);
    // Starts at 99 so that the 0 below shows the count was written.
    winsock::u_long dropped = 99;
    ASSERT_EQ(DroppedDatagrams(receiver, &dropped), 0);
    EXPECT_EQ(dropped, 0u);

    const SOCKET sender = DatagramSocket(AF_INET);
    const Address to = NameOf(receiver);
    const QByteArray datagram = peer::Pattern(200);
    constexpr int Flood = 2000;
    // Each send must report all 200 bytes even when the receiver drops the datagram, as a datagram
    // sender is not told of it.
    for (int i = 0; i < Flood; ++i)
        ASSERT_EQ(SendTo(sender, datagram, to), 200);
    peer::WaitForLoopback();
    // Only now made non-blocking, so that the draining loop ends when the queue is empty instead
    // of waiting.
    SetNonBlocking(receiver);
    int received = 0;
    char buffer[256];
    while (recv(receiver, buffer, sizeof buffer, 0) == 200)
        ++received;
    // Tells an emptied queue from any other end of the loop, such as a datagram of the wrong
    // length.
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // Sent after the draining, so there is room for it; it brings the new drop count along.
    ASSERT_EQ(SendTo(sender, "last", to), 4);
    QByteArray last(16, '\0');
    ASSERT_EQ(ReceiveSoon(receiver, last), 4);

    ASSERT_EQ(DroppedDatagrams(receiver, &dropped), 0);
    EXPECT_GT(dropped, 0u);
    EXPECT_GT(received, 0);
    // Received and dropped together cannot pass what was sent; "last" is in neither number.
    // Equality is not demanded.
    EXPECT_LE(received + int(dropped), Flood) << received << " received";

    const SOCKET stream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(DroppedDatagrams(stream, &dropped), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
    EXPECT_EQ(DroppedDatagrams(receiver, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// A host that joins a group on the loopback and a sender with TTL 1 and loopback on. A kernel
// without a multicast route on the loopback refuses the send: the test says so and skips.
class Multicast : public Datagrams {
protected:
    // Runs the whole exchange for one family. The skips and fatal assertions in it return from
    // this function only, so a caller should have nothing left to do after the call.
    void HearGroupOnTheLoopback(const Family& family)
    {
        const bool v6 = family.af == AF_INET6;
        const int level = v6 ? IPPROTO_IPV6 : IPPROTO_IP;
        const SOCKET receiver = socket(family.af, SOCK_DGRAM, IPPROTO_UDP);
        // Port 0 lets the system choose. The host part is then turned into the any address,
        // because on Linux a socket bound to a unicast address does not hear a group. The IPv6
        // loopback is fifteen zero bytes and a one, so clearing byte 15 is enough.
        Address any = LoopbackOf(family.af, 0);
        if (v6)
            reinterpret_cast<sockaddr_in6&>(any.storage).sin6_addr.s6_addr[15] = 0;
        else
            reinterpret_cast<sockaddr_in&>(any.storage).sin_addr.s_addr = INADDR_ANY;
        ASSERT_EQ(bind(receiver, any.get(), any.length), 0);
        // Starts from a loopback address to get the family, length and port right; the host part
        // is overwritten with the group below.
        Address group = LoopbackOf(family.af, NameOf(receiver).port());
        int joined;
        if (v6) {
            auto& address = reinterpret_cast<sockaddr_in6&>(group.storage);
            // 0xff marks a multicast address; in 0x12 the 1 means a transient group and the 2
            // link-local scope. Byte 15 replaces the loopback's one, and the bytes between are
            // already zero.
            address.sin6_addr.s6_addr[0] = 0xff;
            address.sin6_addr.s6_addr[1] = 0x12;
            address.sin6_addr.s6_addr[15] = 0x77;
            // A link-local group is ambiguous without an interface, so the scope names the
            // loopback, the same one the join uses.
            address.sin6_scope_id = LoopbackIndex;
            ipv6_mreq request;
            request.ipv6mr_multiaddr = address.sin6_addr;
            request.ipv6mr_interface = LoopbackIndex;
            joined = setsockopt(receiver, level, IPV6_JOIN_GROUP,
                                reinterpret_cast<const char*>(&request), sizeof request);
        } else {
            auto& address = reinterpret_cast<sockaddr_in&>(group.storage);
            address.sin_addr.s_addr = inet_addr("239.255.70.2");
            ip_mreq request;
            request.imr_multiaddr = address.sin_addr;
            request.imr_interface.s_addr = inet_addr("127.0.0.1");
            joined = setsockopt(receiver, level, IP_ADD_MEMBERSHIP,
                                reinterpret_cast<const char*>(&request), sizeof request);
        }
        if (joined != 0) {
            GTEST_SKIP() << family.name << ": the kernel refuses to join a group on the loopback"
                         << " (error " << WSAGetLastError() << ")";
        }

        const SOCKET sender = socket(family.af, SOCK_DGRAM, IPPROTO_UDP);
        const winsock::u_long one = 1;
        const winsock::u_long loopbackInterface = v6 ? LoopbackIndex : inet_addr("127.0.0.1");
        // The hop limit and the loop flag both take the value one; the interface option takes the
        // loopback. Looping has to be on because sender and receiver share a host, and the
        // interface has to be set or the system would choose one by its routes.
        for (const int name : {v6 ? IPV6_MULTICAST_HOPS : IP_MULTICAST_TTL,
                               v6 ? IPV6_MULTICAST_LOOP : IP_MULTICAST_LOOP,
                               v6 ? IPV6_MULTICAST_IF : IP_MULTICAST_IF}) {
            const auto* value =
                name == (v6 ? IPV6_MULTICAST_IF : IP_MULTICAST_IF) ? &loopbackInterface : &one;
            ASSERT_EQ(setsockopt(sender, level, name, reinterpret_cast<const char*>(value), 4), 0);
        }
        if (SendTo(sender, "group", group) != 5) {
            GTEST_SKIP() << family.name << ": the kernel has no multicast route on the loopback"
                         << " (error " << WSAGetLastError() << ")";
        }
        // ReceiveSoon needs a non-blocking socket: a blocking recv would hang the test if the
        // group's datagram never came.
        SetNonBlocking(receiver);
        QByteArray received(16, '\0');
        EXPECT_EQ(ReceiveSoon(receiver, received), 5);
        EXPECT_EQ(received.left(5), "group");
    }

    // The loopback interface's index on Linux.
    static constexpr winsock::u_long LoopbackIndex = 1;
};

TEST_F(Multicast, IPv4GroupJoinedOnTheLoopbackHearsTheGroup)
{
    HearGroupOnTheLoopback(families[0]);
}

TEST_F(Multicast, IPv6GroupJoinedOnTheLoopbackHearsTheGroup)
{
    // Each family has its own test instead of a loop over Families(), since a skip in one family
    // would otherwise mark the shared test as skipped.
    if (!peer::HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    HearGroupOnTheLoopback(families[1]);
}

}  // namespace

// Datagram sockets: one datagram per send and per receive, over non-blocking descriptors.
#include "platform/winsock/Datagrams.h"

#include "platform/winsock/AsyncSelect.h"
#include "platform/winsock/BlockingCall.h"
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SocketAddress.h"
#include "platform/winsock/SystemHeaders.h"

#include <cstring>

namespace winsock {

namespace {
// Linux tells a connected datagram socket that the peer's host refused a datagram (ICMP port
// unreachable) as ECONNREFUSED on its next send or receive; Windows Sockets tells it as a reset.
int datagramError(int error) { return error == ECONNREFUSED ? WSAECONNRESET : FromErrno(error); }

// Waits for a blocking call and finds the socket again, which handlers run meanwhile may have
// closed; nullptr with the error left when the call must end.
SocketEntry* waitFor(SOCKET s, const SocketEntry& e, QSocketNotifier::Type type)
{
    if (const int error = WaitUntilReady(s, e.fd, type)) {
        WSASetLastError(error);
        return nullptr;
    }
    SocketEntry* found = SocketTable::Find(s);
    if (!found)
        WSASetLastError(WSAENOTSOCK);
    return found;
}

// The system's count of dropped datagrams comes with a datagram only once it is not 0.
void takeDropCount(SocketEntry& e, ::msghdr& message)
{
    for (::cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == sys::solSocket && c->cmsg_type == SO_RXQ_OVFL) {
            std::uint32_t dropped;
            std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
            e.droppedDatagrams = dropped;
        }
    }
}

SocketEntry* datagramEntry(SOCKET s)
{
    SocketEntry* e = SocketTable::Find(s);
    if (!e)
        WSASetLastError(WSAENOTSOCK);
    return e;
}

// The checks that send and recv make of their buffer and flags.
bool validBuffer(const char* buf, int len, int flags)
{
    if (len >= 0 && (len == 0 || buf) && flags == 0)
        return true;
    Fail(len < 0 || flags != 0 ? WSAEINVAL : WSAEFAULT);
    return false;
}
}  // namespace

void CountDroppedDatagrams(int fd)
{
    const int on = 1;
    ::setsockopt(fd, sys::solSocket, SO_RXQ_OVFL, &on, sizeof on);
}

int ConnectDatagram(SocketEntry& e, const ::sockaddr_storage& address, socklen_t length)
{
    if (::connect(e.fd, reinterpret_cast<const ::sockaddr*>(&address), length) != 0)
        return FailFromErrno();
    e.state = SocketState::Connected;
    e.peer = address;
    e.peerLength = length;
    return 0;
}

int SendDatagram(SOCKET s, SocketEntry* e, const char* buf, int len, const ::sockaddr_storage* to,
                 socklen_t tolen)
{
    for (;;) {
        const ssize_t n = ::sendto(e->fd, buf, size_t(len), MSG_NOSIGNAL,
                                   reinterpret_cast<const ::sockaddr*>(to), tolen);
        if (n >= 0) {
            // The first datagram binds the socket to a port of the system's choice.
            if (e->state == SocketState::Fresh)
                e->state = SocketState::Bound;
            return int(n);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Fail(datagramError(errno));
        if (!e->blocking) {
            if (e->events & FD_WRITE) {
                e->writeWanted = true;
                Watch(s, *e);
            }
            return Fail(WSAEWOULDBLOCK);
        }
        if (!(e = waitFor(s, *e, QSocketNotifier::Write)))
            return SOCKET_ERROR;
    }
}

int ReceiveDatagram(SOCKET s, SocketEntry* e, char* buf, int len, sockaddr* from, int* fromlen)
{
    // Linux would wait on a socket that has no port; Windows Sockets refuses.
    if (e->state == SocketState::Fresh)
        return Fail(WSAEINVAL);
    if (from && (!fromlen || *fromlen < AddressLength(e->family)))
        return Fail(WSAEFAULT);
    for (;;) {
        if (!e->blocking) {
            e->readArmed = true;
            Watch(s, *e);
        }
        ::sockaddr_storage sender{};
        ::iovec data{buf, size_t(len)};
        alignas(::cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
        ::msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(e->fd, &message, 0);
        if (n >= 0) {
            takeDropCount(*e, message);
            if (from)
                FromSystemAddress(sender, from, fromlen);
            // The part that fitted is in the buffer; the rest of the datagram is gone.
            return message.msg_flags & MSG_TRUNC ? Fail(WSAEMSGSIZE) : int(n);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Fail(datagramError(errno));
        if (!e->blocking)
            return Fail(WSAEWOULDBLOCK);
        if (!(e = waitFor(s, *e, QSocketNotifier::Read)))
            return SOCKET_ERROR;
    }
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen)
{
    SocketEntry* e = datagramEntry(s);
    if (!e || !validBuffer(buf, len, flags))
        return SOCKET_ERROR;
    // A connection has one peer: Windows Sockets ignores the address.
    if (e->type == SOCK_STREAM)
        return send(s, buf, len, flags);
    if (!to)
        return SendDatagram(s, e, buf, len, nullptr, 0);
    ::sockaddr_storage address;
    socklen_t length;
    if (!ToSystemAddress(to, tolen, address, length))
        return SOCKET_ERROR;
    if (address.ss_family != (e->family == AF_INET ? sys::afInet : sys::afInet6))
        return Fail(WSAEAFNOSUPPORT);
    // Linux takes a datagram to the any address to the local host; Windows Sockets refuses it.
    if (IsAnyAddress(address))
        return Fail(WSAEADDRNOTAVAIL);
    return SendDatagram(s, e, buf, len, &address, length);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen)
{
    SocketEntry* e = datagramEntry(s);
    if (!e || !validBuffer(buf, len, flags))
        return SOCKET_ERROR;
    if (e->type == SOCK_STREAM)
        return recv(s, buf, len, flags);
    return ReceiveDatagram(s, e, buf, len, from, fromlen);
}

int DroppedDatagrams(SOCKET s, u_long* dropped)
{
    const SocketEntry* e = datagramEntry(s);
    if (!e)
        return SOCKET_ERROR;
    if (!dropped)
        return Fail(WSAEFAULT);
    if (e->type != SOCK_DGRAM)
        return Fail(WSAEOPNOTSUPP);
    *dropped = e->droppedDatagrams;
    return 0;
}

}  // namespace winsock

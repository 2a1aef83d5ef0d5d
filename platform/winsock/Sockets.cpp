// The socket calls: IPv4 and IPv6 stream and datagram sockets over non-blocking descriptors, with
// Windows Sockets' results.
#include "platform/winsock/AsyncSelect.h"
#include "platform/winsock/BlockingCall.h"
#include "platform/winsock/Datagrams.h"
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SocketAddress.h"
#include "platform/winsock/SocketTable.h"
#include "platform/winsock/SystemHeaders.h"

#include <algorithm>
#include <cstring>

namespace winsock {

namespace {
static_assert(sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28);

SocketEntry* entryOf(SOCKET s)
{
    SocketEntry* e = SocketTable::Find(s);
    if (!e)
        WSASetLastError(WSAENOTSOCK);
    return e;
}

void keepPeer(SocketEntry& e, const ::sockaddr_storage& peer, socklen_t length)
{
    e.peer = peer;
    e.peerLength = length;
}

// Waits for a blocking call and finds the socket again, which handlers run meanwhile may have
// closed; nullptr with the error left when the call must end.
SocketEntry* waitFor(SOCKET s, const SocketEntry& e, QSocketNotifier::Type type)
{
    if (const int error = WaitUntilReady(s, e.fd, type)) {
        WSASetLastError(error);
        return nullptr;
    }
    return entryOf(s);
}

// A recv served from the bytes the read side took from the system. When that read filled its
// buffer and this recv asks for more, the rest comes from the system (without waiting). With
// `inPlace`, the bytes stay in the buffer and *inPlace points at them; the rest from the system
// then goes right after them, so the bytes still ahead move to the buffer's front first.
int receiveAhead(SOCKET s, SocketEntry& e, char* buf, int len, const char** inPlace)
{
    const size_t taken = std::min(size_t(len), e.aheadEnd - e.aheadBegin);
    const bool topUp = e.aheadBegin + taken == e.aheadEnd && e.aheadFull && taken < size_t(len);
    if (inPlace) {
        if (topUp) {
            e.ahead.resize(std::max(e.ahead.size(), size_t(len)));
            std::memmove(e.ahead.data(), e.ahead.data() + e.aheadBegin, taken);
            e.aheadBegin = 0;
            e.aheadEnd = taken;
        }
        buf = e.ahead.data() + e.aheadBegin;
        *inPlace = buf;
    } else {
        std::memcpy(buf, e.ahead.data() + e.aheadBegin, taken);
    }
    e.aheadBegin += taken;
    size_t received = taken;
    if (topUp) {
        const ssize_t n = ::recv(e.fd, buf + received, size_t(len) - received, 0);
        if (n > 0)
            received += size_t(n);
        else if (n < 0 && IsReset(errno))
            e.resetSeen = true;
    }
    if (!e.blocking) {
        e.readArmed = true;
        Watch(s, e);
    }
    return int(received);
}

// recv, into `buf`, or without it into the socket's own buffer, *inPlace pointing at the bytes.
int receive(SOCKET s, char* buf, int len, int flags, const char** inPlace)
{
    SocketEntry* e = entryOf(s);
    if (!e)
        return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf && !inPlace) || flags != 0)
        return Fail(len < 0 || flags != 0 ? WSAEINVAL : WSAEFAULT);
    // Nothing is ahead of a datagram socket, nor of a stream with nothing left ahead: the
    // system's bytes go to the front of the socket's buffer.
    const auto intoOwnBuffer = [&] {
        if (!inPlace)
            return buf;
        e->ahead.resize(std::max(e->ahead.size(), size_t(len)));
        *inPlace = e->ahead.data();
        return e->ahead.data();
    };
    if (e->type == SOCK_DGRAM)
        return ReceiveDatagram(s, e, intoOwnBuffer(), len, nullptr, nullptr);
    e->aheadLength = std::max<size_t>(size_t(len), 1);
    if (e->aheadBegin < e->aheadEnd)
        return receiveAhead(s, *e, buf, len, inPlace);
    for (;;) {
        if (!e->blocking) {
            e->readArmed = true;
            Watch(s, *e);
        }
        const ssize_t n = ::recv(e->fd, intoOwnBuffer(), size_t(len), 0);
        if (n > 0 || (n == 0 && !e->resetSeen))
            return int(n);
        // The end of a reset stream: the reset was told once, perhaps to another call.
        if (n == 0 || IsReset(errno)) {
            e->resetSeen = true;
            return Fail(WSAECONNRESET);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return FailFromErrno();
        if (!e->blocking)
            return Fail(WSAEWOULDBLOCK);
        if (!(e = waitFor(s, *e, QSocketNotifier::Read)))
            return SOCKET_ERROR;
    }
}

using Query = int (*)(int, ::sockaddr*, socklen_t*);

int queryAddress(SOCKET s, sockaddr* name, int* namelen, Query query)
{
    const SocketEntry* e = entryOf(s);
    if (!e)
        return SOCKET_ERROR;
    if (!name || !namelen)
        return Fail(WSAEFAULT);
    ::sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (query(e->fd, reinterpret_cast<::sockaddr*>(&address), &length) != 0) {
        // Linux forgets the peer of a connection once it is reset; the connection is still this
        // socket's until it is closed.
        const bool forgotten =
            query == ::getpeername && errno == ENOTCONN && e->state == SocketState::Connected;
        if (!forgotten || e->peerLength == 0)
            return FailFromErrno();
        address = e->peer;
    }
    return FromSystemAddress(address, name, namelen) ? 0 : SOCKET_ERROR;
}
}  // namespace

SOCKET socket(int af, int type, int protocol)
{
    if (af != AF_INET && af != AF_INET6)
        return Fail(WSAEAFNOSUPPORT);
    if (type != SOCK_STREAM && type != SOCK_DGRAM)
        return Fail(WSAESOCKTNOSUPPORT);
    const int family = af == AF_INET ? sys::afInet : sys::afInet6;
    const int systemType = type == SOCK_STREAM ? ::SOCK_STREAM : ::SOCK_DGRAM;
    const int fd = ::socket(family, systemType | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return FailFromErrno();
    if (type == SOCK_DGRAM)
        CountDroppedDatagrams(fd);
    const SOCKET s = SocketTable::Add(fd);
    if (s == INVALID_SOCKET)
        return Fail(WSAEMFILE);
    SocketTable::Find(s)->family = af;
    SocketTable::Find(s)->type = type;
    return s;
}

int bind(SOCKET s, const sockaddr* name, int namelen)
{
    SocketEntry* e = entryOf(s);
    ::sockaddr_storage address;
    socklen_t length;
    if (!e || !ToSystemAddress(name, namelen, address, length))
        return SOCKET_ERROR;
    // Linux lets a stream socket bind the broadcast address, where no connection can reach it;
    // Windows Sockets refuses.
    if (address.ss_family == sys::afInet
        && reinterpret_cast<const ::sockaddr_in&>(address).sin_addr.s_addr == INADDR_NONE)
        return Fail(WSAEADDRNOTAVAIL);
    // Windows Sockets lets a new listener take a port whose earlier connections wait in TIME_WAIT;
    // Linux does so only with SO_REUSEADDR. A port that a socket listens on is still refused. On
    // datagram sockets SO_REUSEADDR would let two sockets share a port, which Windows Sockets
    // refuses without it.
    const int on = 1;
    if (e->type == SOCK_STREAM)
        ::setsockopt(e->fd, sys::solSocket, SO_REUSEADDR, &on, sizeof on);
    if (::bind(e->fd, reinterpret_cast<const ::sockaddr*>(&address), length) != 0)
        return FailFromErrno();
    e->state = SocketState::Bound;
    return 0;
}

int listen(SOCKET s, int backlog)
{
    SocketEntry* e = entryOf(s);
    if (!e)
        return SOCKET_ERROR;
    if (e->type == SOCK_DGRAM)
        return Fail(WSAEOPNOTSUPP);
    // Linux binds an unbound socket to an ephemeral port on listen(); Windows Sockets refuses.
    if (e->state != SocketState::Bound && e->state != SocketState::Listening)
        return Fail(WSAEINVAL);
    if (::listen(e->fd, backlog) != 0)
        return FailFromErrno();
    e->state = SocketState::Listening;
    Watch(s, *e);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen)
{
    SocketEntry* e = entryOf(s);
    if (!e)
        return INVALID_SOCKET;
    if (e->type == SOCK_DGRAM)
        return Fail(WSAEOPNOTSUPP);
    if (addr && (!addrlen || *addrlen < AddressLength(e->family)))
        return Fail(WSAEFAULT);
    if (e->state != SocketState::Listening)
        return Fail(WSAEINVAL);
    ::sockaddr_storage peer{};
    socklen_t length;
    int fd;
    for (;;) {
        if (!e->blocking) {
            e->readArmed = true;
            Watch(s, *e);
        }
        length = sizeof peer;
        fd = ::accept4(e->fd, reinterpret_cast<::sockaddr*>(&peer), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !e->blocking)
            return FailFromErrno();
        if (!(e = waitFor(s, *e, QSocketNotifier::Read)))
            return INVALID_SOCKET;
    }
    const SOCKET accepted = SocketTable::Add(fd);
    if (accepted == INVALID_SOCKET)
        return Fail(WSAEMFILE);
    SocketEntry& entry = *SocketTable::Find(accepted);
    entry.family = e->family;
    entry.state = SocketState::Connected;
    keepPeer(entry, peer, length);
    InheritRequest(accepted, entry, *e);
    if (addr)
        FromSystemAddress(peer, addr, addrlen);
    return accepted;
}

int connect(SOCKET s, const sockaddr* name, int namelen)
{
    SocketEntry* e = entryOf(s);
    ::sockaddr_storage address;
    socklen_t length;
    if (!e || !ToSystemAddress(name, namelen, address, length))
        return SOCKET_ERROR;
    // Linux takes a connect to the any address to the local host; Windows Sockets refuses it.
    if (IsAnyAddress(address))
        return Fail(WSAEADDRNOTAVAIL);
    if (e->type == SOCK_DGRAM)
        return ConnectDatagram(*e, address, length);
    if (::connect(e->fd, reinterpret_cast<const ::sockaddr*>(&address), length) != 0
        && errno != EINPROGRESS && errno != EINTR)
        return FailFromErrno();
    e->state = SocketState::Connecting;
    keepPeer(*e, address, length);
    if (!e->blocking) {
        // A connect in progress is WSAEWOULDBLOCK in Windows Sockets (EINPROGRESS on Linux); even
        // one that completed at once reports its outcome through FD_CONNECT.
        Watch(s, *e);
        return Fail(WSAEWOULDBLOCK);
    }
    if (!(e = waitFor(s, *e, QSocketNotifier::Write)))
        return SOCKET_ERROR;
    const int error = FinishConnect(*e);
    return error ? Fail(FromErrno(error)) : 0;
}

int send(SOCKET s, const char* buf, int len, int flags)
{
    SocketEntry* e = entryOf(s);
    if (!e)
        return SOCKET_ERROR;
    if (len < 0 || (len > 0 && !buf) || flags != 0)
        return Fail(len < 0 || flags != 0 ? WSAEINVAL : WSAEFAULT);
    if (e->type == SOCK_DGRAM) {
        return e->state == SocketState::Connected ? SendDatagram(s, e, buf, len, nullptr, 0)
                                                  : Fail(WSAENOTCONN);
    }
    int sent = 0;
    for (;;) {
        // MSG_NOSIGNAL: a send on a closed connection fails instead of raising SIGPIPE.
        const ssize_t n = ::send(e->fd, buf + sent, size_t(len - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += int(n);
            if (!e->blocking || sent == len)
                return sent;
            continue;
        }
        if (errno == EINTR)
            continue;
        // Linux answers every send after the one that met a peer's reset with EPIPE; the
        // connection is still the reset one unless our own side shut sending down.
        if (errno == ECONNRESET || (errno == EPIPE && !e->sendShut)) {
            e->resetSeen = true;
            return Fail(WSAECONNRESET);
        }
        if (errno != EAGAIN)
            return FailFromErrno();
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

int recv(SOCKET s, char* buf, int len, int flags) { return receive(s, buf, len, flags, nullptr); }

int ReceiveInPlace(SOCKET s, int len, const char** bytes)
{
    if (!bytes)
        return Fail(WSAEFAULT);
    return receive(s, nullptr, len, 0, bytes);
}

int shutdown(SOCKET s, int how)
{
    SocketEntry* e = entryOf(s);
    if (!e)
        return SOCKET_ERROR;
    if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH)
        return Fail(WSAEINVAL);
    static_assert(SD_RECEIVE == SHUT_RD && SD_SEND == SHUT_WR && SD_BOTH == SHUT_RDWR);
    if (::shutdown(e->fd, how) != 0)
        return FailFromErrno();
    e->sendShut = e->sendShut || how != SD_RECEIVE;
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp)
{
    SocketEntry* e = entryOf(s);
    if (!e)
        return SOCKET_ERROR;
    if (cmd != FIONBIO)
        return Fail(WSAEINVAL);
    if (!argp)
        return Fail(WSAEFAULT);
    // A socket with a notification request stays non-blocking, as in Windows Sockets.
    if (*argp == 0 && e->events != 0)
        return Fail(WSAEINVAL);
    e->blocking = *argp == 0;
    return 0;
}

int closesocket(SOCKET s)
{
    if (!entryOf(s))
        return SOCKET_ERROR;
    return SocketTable::Close(s) ? 0 : FailFromErrno();
}

int getsockname(SOCKET s, sockaddr* name, int* namelen)
{
    return queryAddress(s, name, namelen, ::getsockname);
}

int getpeername(SOCKET s, sockaddr* name, int* namelen)
{
    return queryAddress(s, name, namelen, ::getpeername);
}

}  // namespace winsock

// Test peers on 127.0.0.1 (or ::1) over plain POSIX sockets, and a helper that runs the event loop.
#include "tests/unit/socket_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace peer {

namespace {
// The loopback address of the family at port, and its length.
socklen_t loopback(Loopback family, std::uint16_t port, sockaddr_storage& address)
{
    address = {};
    if (family == Loopback::IPv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = in6addr_loopback;
        return sizeof in6;
    }
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sizeof in;
}

std::uint16_t boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Both families keep the port at the same place.
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// A blocked read or accept of a test peer gives up after this, so a fault cannot hang the test.
void limitWaits(int fd)
{
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int openSocket(Loopback family)
{
    const int fd =
        ::socket(family == Loopback::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0 && family == Loopback::IPv6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    return fd;
}

int boundSocket(Loopback family = Loopback::IPv4)
{
    const int fd = openSocket(family);
    sockaddr_storage address;
    const socklen_t length = loopback(family, 0, address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        throw std::runtime_error("cannot bind a test socket on the loopback address");
    limitWaits(fd);
    return fd;
}
}  // namespace

bool PumpUntil(const std::function<bool()>& done, int limitMs)
{
    // The loop sleeps until an event comes; this timer wakes it now and then, for the deadline
    // and for conditions that another thread makes true (a peer reading in the background).
    QTimer wake;
    wake.start(10);
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

void PumpPending()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool HasIPv6Loopback()
{
    const int fd = openSocket(Loopback::IPv6);
    sockaddr_storage address;
    const socklen_t length = loopback(Loopback::IPv6, 0, address);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

Listener::Listener(int receiveBuffer, Loopback family) : fd_(boundSocket(family))
{
    if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::listen(fd_, 8);
    port_ = boundPort(fd_);
}

Listener::~Listener() { ::close(fd_); }

int Listener::Accept() const
{
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        limitWaits(fd);
    return fd;
}

ClosedPort::ClosedPort() : fd_(boundSocket()), port_(boundPort(fd_)) {}

ClosedPort::~ClosedPort() { ::close(fd_); }

DatagramPeer::DatagramPeer(Loopback family, std::uint16_t port) : loopback_(family)
{
    fd_ = ::socket(family == Loopback::IPv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (family == Loopback::IPv6)
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage address;
    const socklen_t length = loopback(family, port, address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("datagram peer: cannot bind");
    port_ = boundPort(fd_);
}

DatagramPeer::~DatagramPeer() { ::close(fd_); }

bool DatagramPeer::SendTo(std::uint16_t port, const QByteArray& data) const
{
    sockaddr_storage address;
    const socklen_t length = loopback(loopback_, port, address);
    return ::sendto(fd_, data.constData(), size_t(data.size()), 0,
                    reinterpret_cast<sockaddr*>(&address), length)
           == data.size();
}

std::optional<QByteArray> DatagramPeer::Receive(int limitMs, std::uint16_t* fromPort) const
{
    ::pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, limitMs) <= 0)
        return std::nullopt;
    QByteArray buffer(65536, '\0');
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), size_t(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0)
        return std::nullopt;
    if (fromPort)
        *fromPort = ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
    return buffer.left(n);
}

int Connect(std::uint16_t port, Loopback family)
{
    const int fd = openSocket(family);
    sockaddr_storage address;
    const socklen_t length = loopback(family, port, address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    limitWaits(fd);
    return fd;
}

void SendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n =
            ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("test peer cannot send");
        sent += n;
    }
}

QByteArray Receive(int fd, qsizetype size)
{
    QByteArray data;
    char buffer[65536];
    while (data.size() < size) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}

std::future<QByteArray> ReceiveInBackground(int fd, qsizetype size)
{
    return std::async(std::launch::async, [fd, size] { return Receive(fd, size); });
}

bool SeesEnd(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
}

void Reset(int fd)
{
    const ::linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(fd);
}

void WaitForLoopback() { ::usleep(20000); }

void Close(int fd) { ::close(fd); }

QByteArray Pattern(qsizetype size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i + seed) & 0xff);
    return data;
}

}  // namespace peer

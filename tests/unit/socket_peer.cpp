// Test peers on 127.0.0.1 over plain POSIX sockets, and a helper that runs the event loop.
#include "tests/unit/socket_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace peer {

namespace {
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A blocked read or accept of a test peer gives up after this, so a fault cannot hang the test.
void limitWaits(int fd)
{
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int boundSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a test socket on 127.0.0.1");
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

Listener::Listener(int receiveBuffer) : fd_(boundSocket())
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

int Connect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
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

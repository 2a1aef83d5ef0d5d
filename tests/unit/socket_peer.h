// Test peers on 127.0.0.1 (or ::1) over plain POSIX sockets, and a helper that runs the event loop.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <future>
#include <optional>

namespace peer {

// Runs the event loop, sleeping while no event comes, until `done` is true or the safety limit
// passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000);
// Runs the event loop's pending work a few rounds without waiting.
void PumpPending();

// The loopback address a peer uses: 127.0.0.1, or ::1 (on an IPv6-only socket).
enum class Loopback { IPv4, IPv6 };

// True when a socket can be bound to ::1 here.
bool HasIPv6Loopback();

// A listening socket on the loopback address at a free port.
class Listener {
public:
    // receiveBuffer > 0 sets SO_RCVBUF on the listener, inherited by accepted sockets.
    explicit Listener(int receiveBuffer = 0, Loopback loopback = Loopback::IPv4);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // Waits for a connection; the accepted descriptor, owned by the caller.
    int Accept() const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A socket bound to 127.0.0.1 at a free port but not listening: connects to it are refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A UDP socket bound to the loopback address of the family at a free port (or at `port`).
class DatagramPeer {
public:
    explicit DatagramPeer(Loopback loopback = Loopback::IPv4, std::uint16_t port = 0);
    ~DatagramPeer();
    DatagramPeer(const DatagramPeer&) = delete;
    DatagramPeer& operator=(const DatagramPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // One datagram to the loopback address at port; false when the send failed.
    bool SendTo(std::uint16_t port, const QByteArray& data) const;
    // One datagram, waiting up to limitMs; nothing when none came. `fromPort` gets its sender's.
    std::optional<QByteArray> Receive(int limitMs = 5000, std::uint16_t* fromPort = nullptr) const;

private:
    int fd_ = -1;
    Loopback loopback_;
    std::uint16_t port_ = 0;
};

// A blocking connection to the loopback address at port; -1 on failure.
int Connect(std::uint16_t port, Loopback loopback = Loopback::IPv4);
void SendAll(int fd, const QByteArray& data);
// Reads until `size` bytes came or the stream ended.
QByteArray Receive(int fd, qsizetype size);
// Reads in another thread until `size` bytes came or the stream ended.
std::future<QByteArray> ReceiveInBackground(int fd, qsizetype size);
// True when the peer has closed: a read returns end of stream (waits for it, within a limit).
bool SeesEnd(int fd);
// Closes with a reset (SO_LINGER 0).
void Reset(int fd);
// Gives the loopback a moment to carry what a peer just sent to the other side's socket.
void WaitForLoopback();
void Close(int fd);
// The bytes seed, seed + 1, ..., 255, 0, 1, ... of the given length.
QByteArray Pattern(qsizetype size, int seed = 0);

}  // namespace peer

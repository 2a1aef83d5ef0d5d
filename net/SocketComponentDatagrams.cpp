// SocketComponent: UDP, one datagram per send and per receive, to a peer or to the last sender.
#include "net/SocketComponent.h"

#include "net/HostAddresses.h"

#include <algorithm>
#include <cstring>

namespace {
// Room for the longest datagram of either family, and a byte more.
constexpr int DatagramRoom = 65536;
constexpr int LongestIPv4Datagram = 65507;
constexpr int LongestIPv6Datagram = 65527;

const winsock::sockaddr* asAddress(const winsock::sockaddr_storage& address)
{
    return reinterpret_cast<const winsock::sockaddr*>(&address);
}

bool isAnyAddress(const Endpoint& end)
{
    const auto bytes = end.addressBytes();
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The port of a socket address, in network byte order: it follows the family in both layouts.
void copyPort(winsock::sockaddr_storage& to, const winsock::sockaddr_storage& from)
{
    winsock::u_short port;
    std::memcpy(&port, reinterpret_cast<const char*>(&from) + sizeof from.ss_family, sizeof port);
    std::memcpy(reinterpret_cast<char*>(&to) + sizeof to.ss_family, &port, sizeof port);
}

int setNumber(int socket, int level, int name, winsock::u_long value)
{
    return winsock::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value),
                               sizeof value);
}
}  // namespace

SocketComponent::Protocol SocketComponent::protocol() const { return protocol_; }

void SocketComponent::setProtocol(Protocol value) { protocol_ = value; }

int SocketComponent::socketType() const
{
    return datagrams_ ? winsock::SOCK_DGRAM : winsock::SOCK_STREAM;
}

int SocketComponent::socketProtocol() { return datagrams_ ? winsock::IPPROTO_UDP : tcpProtocol(); }

// A datagram socket's connect sends nothing: it binds a port of the system's choice and sets the
// peer, so the session is there at once; it is told from the event loop, as a connect's outcome is.
// A broadcast address or a group is not connected to: its hosts and members answer from their
// own addresses, which a connected socket would not take. Linux refuses to connect to a
// broadcast address without SO_BROADCAST, which tells one. The port is bound first, since a
// refused connect binds one all the same.
int SocketComponent::connectDatagramSocket()
{
    const bool group = Endpoint(endpointAddress_).isMulticast();
    const winsock::sockaddr_storage any = anyAddress(endpointAddress_.ss_family, 0);
    if (winsock::bind(dataSocket_, asAddress(any), addressLength(any)) != 0)
        return winsock::WSAGetLastError();
    datagramConnected_ = !group
                         && winsock::connect(dataSocket_, asAddress(endpointAddress_),
                                             addressLength(endpointAddress_))
                                == 0;
    if (!datagramConnected_ && !group
        && (winsock::WSAGetLastError() != winsock::WSAEACCES
            || setNumber(dataSocket_, winsock::SOL_SOCKET, winsock::SO_BROADCAST, 1) != 0))
        return winsock::WSAGetLastError();
    if (group)
        setMulticastOptions();
    datagramSocket_ = dataSocket_;
    datagramPeer_ = endpointAddress_;
    datagramLocal_ = localEndFacing(endpointAddress_, dataSocket_);
    if (mode_ == Mode::Notification) {
        const int socket = dataSocket_;
        QMetaObject::invokeMethod(
            this,
            [this, socket] {
                if (dataSocket_ == socket)
                    raiseEvent(winsock::FD_CONNECT, socket);
            },
            Qt::QueuedConnection);
    }
    return 0;
}

// One hop, and this host's own members of the group hear it too (the system's defaults, set so
// that they hold whatever the system's are).
void SocketComponent::setMulticastOptions()
{
    const bool ipv6 = endpointAddress_.ss_family == winsock::AF_INET6;
    const int level = ipv6 ? winsock::IPPROTO_IPV6 : winsock::IPPROTO_IP;
    setNumber(dataSocket_, level, ipv6 ? winsock::IPV6_MULTICAST_HOPS : winsock::IP_MULTICAST_TTL,
              1);
    setNumber(dataSocket_, level, ipv6 ? winsock::IPV6_MULTICAST_LOOP : winsock::IP_MULTICAST_LOOP,
              1);
}

// The group is the listen address in host; it is joined on the interface the system picks for
// it (an IPv6 group's zone names one).
int SocketComponent::joinMulticastGroup(int socket)
{
    const winsock::sockaddr_storage group = listenAddress(host_, 0);
    if (!Endpoint(group).isMulticast())
        return 0;
    int result = winsock::SOCKET_ERROR;
    winsock::WSASetLastError(winsock::WSAEAFNOSUPPORT);
    if (group.ss_family == winsock::AF_INET6) {
        winsock::sockaddr_in6 in;
        std::memcpy(static_cast<void*>(&in), &group, sizeof in);
        winsock::ipv6_mreq request;
        request.ipv6mr_multiaddr = in.sin6_addr;
        request.ipv6mr_interface = in.sin6_scope_id;
        if (socket != winsock::INVALID_SOCKET)
            result = winsock::setsockopt(socket, winsock::IPPROTO_IPV6, winsock::IPV6_JOIN_GROUP,
                                         reinterpret_cast<const char*>(&request), sizeof request);
    } else {
        winsock::sockaddr_in in;
        std::memcpy(static_cast<void*>(&in), &group, sizeof in);
        winsock::ip_mreq request;
        request.imr_multiaddr = in.sin_addr;
        request.imr_interface.s_addr = winsock::INADDR_ANY;
        if (socket != winsock::INVALID_SOCKET)
            result = winsock::setsockopt(socket, winsock::IPPROTO_IP, winsock::IP_ADD_MEMBERSHIP,
                                         reinterpret_cast<const char*>(&request), sizeof request);
    }
    if (result == 0)
        return 0;
    const int error = winsock::WSAGetLastError();
    reportError(socket, "Join multicast group", error,
                "Cannot join the multicast group " + Endpoint(group).addressText() + ": "
                    + errorText(error));
    return error;
}

void SocketComponent::sendDatagram(const QByteArray& bytes)
{
    if (datagramSocket_ == winsock::INVALID_SOCKET) {
        reportError(winsock::INVALID_SOCKET, "SetText (Send)", winsock::WSAEDESTADDRREQ);
        return;
    }
    // A connected socket sends to its peer without an address.
    const bool connected = datagramSocket_ == dataSocket_ && datagramConnected_;
    queueDatagram(datagramSocket_, connected ? winsock::sockaddr_storage{} : datagramPeer_, bytes);
}

// An IPv4 sender reaches an IPv6 socket bound to one address (not IPv6-only) as a mapped address;
// listening on every address, an IPv6-only socket beside the IPv4 one hears IPv6 senders.
void SocketComponent::sendDatagramTo(const Endpoint& to, const QByteArray& bytes)
{
    const bool ipv6 = to.family() == Endpoint::Family::IPv6;
    const bool boundIPv6 = endpointAddress_.ss_family == winsock::AF_INET6;
    const int from = !datagrams_ || !to.isValid() ? winsock::INVALID_SOCKET
                     : ipv6 && !boundIPv6         ? ipv6ListenSocket_
                                                  : listenSocket_;
    if (from == winsock::INVALID_SOCKET) {
        reportError(winsock::INVALID_SOCKET, "SetText (Send)", winsock::WSAEDESTADDRREQ);
        return;
    }
    winsock::sockaddr_storage address{};
    const auto addressBytes = to.addressBytes();
    if (boundIPv6 || ipv6) {
        winsock::sockaddr_in6 in{};
        in.sin6_family = winsock::AF_INET6;
        in.sin6_port = winsock::htons(to.port());
        in.sin6_scope_id = to.scopeId();
        const bool mapped = !ipv6;
        if (mapped)
            in.sin6_addr.s6_addr[10] = in.sin6_addr.s6_addr[11] = 0xff;
        std::memcpy(in.sin6_addr.s6_addr + (mapped ? 12 : 0), addressBytes.data(),
                    addressBytes.size());
        std::memcpy(static_cast<void*>(&address), &in, sizeof in);
    } else {
        winsock::sockaddr_in in{};
        in.sin_family = winsock::AF_INET;
        in.sin_port = winsock::htons(to.port());
        std::memcpy(&in.sin_addr.s_addr, addressBytes.data(), addressBytes.size());
        std::memcpy(static_cast<void*>(&address), &in, sizeof in);
    }
    queueDatagram(from, address, bytes);
}

void SocketComponent::queueDatagram(int socket, const winsock::sockaddr_storage& to,
                                    const QByteArray& bytes)
{
    const bool waiting = !pendingDatagrams_.empty();
    pendingDatagrams_.push_back({socket, to, bytes});
    if (!waiting)
        sendPendingDatagrams();
}

qsizetype SocketComponent::pendingBytes() const
{
    qsizetype bytes = pendingText_.size() - pendingSent_;
    for (const PendingDatagram& datagram : pendingDatagrams_)
        bytes += datagram.bytes.size();
    return bytes;
}

bool SocketComponent::sendPendingDatagrams()
{
    while (!pendingDatagrams_.empty()) {
        const PendingDatagram& next = pendingDatagrams_.front();
        const int socket = next.socket;
        int error = 0;
        const int n = underWatchdog(
            [&] {
                const int length = int(next.bytes.size());
                return next.to.ss_family == 0
                           ? winsock::send(socket, next.bytes.constData(), length, 0)
                           : winsock::sendto(socket, next.bytes.constData(), length, 0,
                                             asAddress(next.to), addressLength(next.to));
            },
            error);
        if (n < 0 && error == winsock::WSAEWOULDBLOCK)
            return false;
        pendingDatagrams_.pop_front();
        if (n < 0)
            reportError(socket, "SetText (Send)", error);
    }
    return true;
}

std::optional<SocketComponent::Datagram> SocketComponent::receiveDatagram(int socket)
{
    std::erase(datagramReadsUntaken_, socket);
    if (socket == winsock::INVALID_SOCKET)
        return std::nullopt;
    if (datagramBuffer_.size() < DatagramRoom)
        datagramBuffer_.resize(DatagramRoom);
    winsock::sockaddr_storage from{};
    int fromLength = sizeof from;
    int error = 0;
    const int n = underWatchdog(
        [&] {
            return winsock::recvfrom(socket, datagramBuffer_.data(), DatagramRoom, 0,
                                     reinterpret_cast<winsock::sockaddr*>(&from), &fromLength);
        },
        error);
    if (n < 0) {
        // Nothing waits: another receive took it.
        if (error != winsock::WSAEWOULDBLOCK)
            reportError(socket, "GetText (Recv)", error);
        return std::nullopt;
    }
    Datagram datagram;
    datagram.bytes = QByteArray(datagramBuffer_.constData(), n);
    datagram.source = Endpoint(from);
    // The local end a sender reached is looked up when the sender changes.
    if (socket != destinationSocket_ || datagram.source != destinationSource_) {
        destinationSocket_ = socket;
        destinationSource_ = datagram.source;
        datagramDestination_ = localEndFacing(from, socket);
    }
    datagram.destination = datagramDestination_;
    // A listener answers whoever sent last.
    if (socket != dataSocket_) {
        datagramSocket_ = socket;
        datagramPeer_ = from;
    }
    winsock::u_long dropped = 0;
    if (winsock::DroppedDatagrams(socket, &dropped) == 0) {
        auto count = std::find_if(dropCounts_.begin(), dropCounts_.end(),
                                  [socket](const auto& c) { return c.first == socket; });
        if (count == dropCounts_.end())
            count = dropCounts_.insert(dropCounts_.end(), {socket, 0});
        datagram.droppedBefore = dropped - count->second;
        count->second = dropped;
    }
    return datagram;
}

// A socket bound to every address has no address of its own: the one the system would answer
// the other end from is the local end, as far as the routes tell.
Endpoint SocketComponent::localEndFacing(const winsock::sockaddr_storage& source, int socket)
{
    winsock::sockaddr_storage local{};
    int length = sizeof local;
    winsock::getsockname(socket, reinterpret_cast<winsock::sockaddr*>(&local), &length);
    if (!isAnyAddress(Endpoint(local)))
        return Endpoint(local);
    const int probe = winsock::socket(source.ss_family, winsock::SOCK_DGRAM, winsock::IPPROTO_UDP);
    winsock::sockaddr_storage facing{};
    length = sizeof facing;
    // A broadcast address is looked up as well.
    if (probe != winsock::INVALID_SOCKET
        && (source.ss_family != winsock::AF_INET
            || setNumber(probe, winsock::SOL_SOCKET, winsock::SO_BROADCAST, 1) == 0)
        && winsock::connect(probe, asAddress(source), addressLength(source)) == 0
        && winsock::getsockname(probe, reinterpret_cast<winsock::sockaddr*>(&facing), &length)
               == 0) {
        copyPort(facing, local);
        local = facing;
    }
    winsock::closesocket(probe);
    return Endpoint(local);
}

Endpoint SocketComponent::datagramPeer() const { return Endpoint(datagramPeer_); }

Endpoint SocketComponent::datagramLocalEnd() const { return datagramLocal_; }

int SocketComponent::maximumDatagramSize() const { return maximumDatagramSize(datagramPeer()); }

int SocketComponent::maximumDatagramSize(const Endpoint& to)
{
    return to.family() == Endpoint::Family::IPv6 ? LongestIPv6Datagram : LongestIPv4Datagram;
}

void SocketComponent::dropDatagramState(int socket)
{
    if (socket == winsock::INVALID_SOCKET)
        return;
    std::erase(datagramReadsUntaken_, socket);
    if (socket == destinationSocket_) {
        destinationSocket_ = winsock::INVALID_SOCKET;
        destinationSource_ = {};
    }
    std::erase_if(dropCounts_, [socket](const auto& c) { return c.first == socket; });
    std::erase_if(pendingDatagrams_,
                  [socket](const PendingDatagram& d) { return d.socket == socket; });
    if (socket == datagramSocket_) {
        datagramSocket_ = winsock::INVALID_SOCKET;
        datagramPeer_ = {};
        datagramLocal_ = {};
    }
}

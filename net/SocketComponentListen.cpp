// SocketComponent: listening (UDP: binding), accepting and closing the listening socket.
#include "net/SocketComponent.h"

#include "net/HostAddresses.h"
#include "net/PortResolution.h"

namespace {
constexpr long ListenEvents =
    winsock::FD_READ | winsock::FD_WRITE | winsock::FD_ACCEPT | winsock::FD_CLOSE;
}  // namespace

void SocketComponent::startListening()
{
    if (port_.isEmpty()) {
        missingInput("No Port Specified");
        return;
    }
    datagrams_ = protocol_ == Protocol::Udp;
    const winsock::u_short port = datagrams_ ? resolveDatagramPort(port_) : resolvePort(port_);
    if (!datagrams_ && !tlsModeUsable())
        return;
    const bool everyAddress = !listensOnAddressOnly_ || host_.isEmpty();
    endpointAddress_ =
        everyAddress ? anyAddress(winsock::AF_INET, port) : listenAddress(host_, port);

    closeHeld(listenSocket_);
    closeHeld(ipv6ListenSocket_);
    ipv6ListenError_ = 0;
    // A port the system picks may be taken on the IPv6 side: another one is picked, free on both.
    for (int attempt = 0;; ++attempt) {
        listenSocket_ = winsock::socket(endpointAddress_.ss_family, socketType(), socketProtocol());
        bool listening = listenSocket_ >= 0;
        if (!listening)
            reportError(-1, "socket", winsock::WSAGetLastError());
        if (winsock::bind(listenSocket_,
                          reinterpret_cast<const winsock::sockaddr*>(&endpointAddress_),
                          addressLength(endpointAddress_))
            != 0) {
            reportError(listenSocket_, "Bind", winsock::WSAGetLastError());
            listening = false;
        }
        // A datagram socket receives once bound.
        if (!datagrams_ && winsock::listen(listenSocket_, listenBacklog_) != 0) {
            reportError(listenSocket_, "Listen", winsock::WSAGetLastError());
            listening = false;
        }
        if (mode_ != Mode::Notification)
            break;
        if (winsock::WSAAsyncSelect(listenSocket_, this, SocketNotificationMessage, ListenEvents)
            != 0)
            reportError(listenSocket_, "WSAASyncSelect", winsock::WSAGetLastError());
        if (!listening || !everyAddress)
            break;
        ipv6ListenError_ = listenOnIPv6Too();
        if (ipv6ListenError_ != winsock::WSAEADDRINUSE || port != 0 || attempt == 7)
            break;
        closeHeld(listenSocket_);
    }
    if (mode_ == Mode::Blocking) {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(listenSocket_, winsock::FIONBIO, &blocking);
    }
    // An IPv6 group listened for on every address is joined on the IPv6 socket.
    if (datagrams_ && listenSocket_ != winsock::INVALID_SOCKET)
        joinMulticastGroup(everyAddress && listenAddress(host_, 0).ss_family == winsock::AF_INET6
                               ? ipv6ListenSocket_
                               : listenSocket_);
}

// An IPv6-only socket on "::" at the port the IPv4 listener got, so that the IPv4 listener stays
// what it always was. Without IPv6 in the system the IPv4 one listens alone, without a word; with
// the port taken there, the error is kept for ipv6ListenError().
int SocketComponent::listenOnIPv6Too()
{
    winsock::sockaddr_storage bound;
    int length = sizeof bound;
    if (winsock::getsockname(listenSocket_, reinterpret_cast<winsock::sockaddr*>(&bound), &length)
        != 0)
        return winsock::WSAGetLastError();
    const winsock::sockaddr_storage address =
        anyAddress(winsock::AF_INET6, winsock::htons(Endpoint(bound).port()));
    const int s = winsock::socket(winsock::AF_INET6, socketType(), socketProtocol());
    if (s < 0)
        return 0;
    const winsock::u_long ipv6Only = 1;
    if (winsock::setsockopt(s, winsock::IPPROTO_IPV6, winsock::IPV6_V6ONLY,
                            reinterpret_cast<const char*>(&ipv6Only), sizeof ipv6Only)
            != 0
        || winsock::bind(s, reinterpret_cast<const winsock::sockaddr*>(&address),
                         addressLength(address))
               != 0
        || (!datagrams_ && winsock::listen(s, listenBacklog_) != 0)
        || winsock::WSAAsyncSelect(s, this, SocketNotificationMessage, ListenEvents) != 0) {
        const int error = winsock::WSAGetLastError();
        winsock::closesocket(s);
        return error;
    }
    ipv6ListenSocket_ = s;
    return 0;
}

int SocketComponent::ipv6ListenError() const { return ipv6ListenError_; }

int SocketComponent::acceptOn(int listener, int& error)
{
    int length = sizeof endpointAddress_;
    return underWatchdog(
        [&] {
            return winsock::accept(
                listener, reinterpret_cast<winsock::sockaddr*>(&endpointAddress_), &length);
        },
        error);
}

int SocketComponent::acceptWaiting(int& error)
{
    int accepted = acceptOn(listenSocket_, error);
    // Nothing waits on the IPv4 listener: the connection may wait on the IPv6 one.
    if (accepted < 0 && error == winsock::WSAEWOULDBLOCK
        && ipv6ListenSocket_ != winsock::INVALID_SOCKET) {
        int ipv6Error = 0;
        accepted = acceptOn(ipv6ListenSocket_, ipv6Error);
    }
    return accepted;
}

int SocketComponent::acceptSession()
{
    int error = 0;
    const int accepted = acceptWaiting(error);
    closeHeld(dataSocket_);
    dataSocket_ = accepted;
    if (mode_ == Mode::Blocking && accepted != winsock::INVALID_SOCKET) {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(accepted, winsock::FIONBIO, &blocking);
    }
    if (accepted < 0)
        reportError(accepted, "Accept", error);
    else if (usesTls_ && mode_ == Mode::Notification)
        startTlsServer();
    return dataSocket_;
}

std::unique_ptr<SocketComponent> SocketComponent::acceptPeer()
{
    int error = 0;
    const int accepted = acceptWaiting(error);
    if (accepted < 0) {
        reportError(accepted, "Accept", error);
        return nullptr;
    }
    auto peer = std::make_unique<SocketComponent>();
    peer->protocol_ = protocol_;
    peer->mode_ = mode_;
    peer->timeout_ = timeout_;
    peer->maximumReceiveLength_ = maximumReceiveLength_;
    peer->host_ = host_;
    peer->port_ = port_;
    peer->listensOnAddressOnly_ = listensOnAddressOnly_;
    peer->usesTls_ = usesTls_;
    peer->tlsCertificateFile_ = tlsCertificateFile_;
    peer->tlsKeyFile_ = tlsKeyFile_;
    peer->tlsHandshakeTimeLimit_ = tlsHandshakeTimeLimit_;
    peer->endpointAddress_ = endpointAddress_;
    peer->dataSocket_ = accepted;
    // The accepted socket inherited this listener's request: its notifications go to the peer.
    if (mode_ == Mode::Notification) {
        winsock::WSAAsyncSelect(accepted, peer.get(), SocketNotificationMessage, ListenEvents);
        if (usesTls_)
            peer->startPeerTlsServer();
    } else {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(accepted, winsock::FIONBIO, &blocking);
    }
    return peer;
}

void SocketComponent::cancelListen()
{
    closeHeld(ipv6ListenSocket_);
    dropDatagramState(listenSocket_);
    if (mode_ == Mode::Notification)
        winsock::WSAAsyncSelect(listenSocket_, this, SocketNotificationMessage, 0);
    winsock::shutdown(listenSocket_, winsock::SD_BOTH);
    if (winsock::closesocket(listenSocket_) != 0)
        reportError(listenSocket_, "CancelListen (closesocket)", winsock::WSAGetLastError());
    listenSocket_ = winsock::INVALID_SOCKET;
}

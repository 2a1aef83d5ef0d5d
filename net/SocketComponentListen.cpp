// SocketComponent: listening, accepting and closing the listening socket.
#include "net/SocketComponent.h"

#include "net/PortResolution.h"

namespace {
constexpr long ListenEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_ACCEPT | winsock::FD_CLOSE;
constexpr int Backlog = 5;
}  // namespace

void SocketComponent::startListening()
{
    if (port_.isEmpty()) {
        missingInput("No Port Specified");
        return;
    }
    endpointAddress_.sin_family = winsock::AF_INET;
    // A dotted address only: anything else gives INADDR_NONE, on which the bind fails.
    endpointAddress_.sin_addr.s_addr =
        listensOnAddressOnly_ ? winsock::inet_addr(host_.toUtf8().constData()) : winsock::INADDR_ANY;
    endpointAddress_.sin_port = resolvePort(port_);

    closeHeld(listenSocket_);
    listenSocket_ = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, tcpProtocol());
    if (listenSocket_ < 0)
        reportError(-1, "socket", winsock::WSAGetLastError());
    if (winsock::bind(listenSocket_, &endpointAddress_, AddressLength) != 0)
        reportError(listenSocket_, "Bind", winsock::WSAGetLastError());
    if (winsock::listen(listenSocket_, Backlog) != 0)
        reportError(listenSocket_, "Listen", winsock::WSAGetLastError());
    if (mode_ == 1) {
        if (winsock::WSAAsyncSelect(listenSocket_, this, SocketNotificationMessage, ListenEvents) != 0)
            reportError(listenSocket_, "WSAASyncSelect", winsock::WSAGetLastError());
    } else {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(listenSocket_, winsock::FIONBIO, &blocking);
    }
}

int SocketComponent::acceptSession()
{
    int length = AddressLength;
    int error = 0;
    const int accepted =
        underWatchdog([&] { return winsock::accept(listenSocket_, reinterpret_cast<winsock::sockaddr*>(&endpointAddress_), &length); }, error);
    closeHeld(dataSocket_);
    dataSocket_ = accepted;
    if (mode_ == 0 && accepted != winsock::INVALID_SOCKET) {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(accepted, winsock::FIONBIO, &blocking);
    }
    if (accepted < 0)
        reportError(accepted, "Accept", error);
    return dataSocket_;
}

void SocketComponent::cancelListen()
{
    if (mode_ == 1)
        winsock::WSAAsyncSelect(listenSocket_, this, SocketNotificationMessage, 0);
    winsock::shutdown(listenSocket_, winsock::SD_BOTH);
    if (winsock::closesocket(listenSocket_) != 0)
        reportError(listenSocket_, "CancelListen (closesocket)", winsock::WSAGetLastError());
    listenSocket_ = winsock::INVALID_SOCKET;
}

// TSockets: listening, accepting and closing the listening socket.
#include "net/SocketComponent.h"

#include "net/PortResolution.h"

namespace {
constexpr long ListenEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_ACCEPT | winsock::FD_CLOSE;
constexpr int Backlog = 5;
}  // namespace

void TSockets::StartListening()
{
    if (FPort.isEmpty()) {
        MissingInput("No Port Specified");
        return;
    }
    EndpointAddress.sin_family = winsock::AF_INET;
    // A dotted address only: anything else gives INADDR_NONE, on which the bind fails.
    EndpointAddress.sin_addr.s_addr =
        FIP_Depend_Listening ? winsock::inet_addr(FIPAddr.toUtf8().constData()) : winsock::INADDR_ANY;
    EndpointAddress.sin_port = ResolvePort(FPort);

    CloseHeld(FListenSocket);
    FListenSocket = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, TcpProtocol());
    if (FListenSocket < 0)
        ReportError(-1, "socket", winsock::WSAGetLastError());
    if (winsock::bind(FListenSocket, &EndpointAddress, AddressLength) != 0)
        ReportError(FListenSocket, "Bind", winsock::WSAGetLastError());
    if (winsock::listen(FListenSocket, Backlog) != 0)
        ReportError(FListenSocket, "Listen", winsock::WSAGetLastError());
    if (FMode == 1) {
        if (winsock::WSAAsyncSelect(FListenSocket, this, SocketNotificationMessage, ListenEvents) != 0)
            ReportError(FListenSocket, "WSAASyncSelect", winsock::WSAGetLastError());
    } else {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(FListenSocket, winsock::FIONBIO, &blocking);
    }
}

int TSockets::AcceptSession()
{
    int length = AddressLength;
    int error = 0;
    const int accepted =
        UnderWatchdog([&] { return winsock::accept(FListenSocket, &EndpointAddress, &length); }, error);
    CloseHeld(FDataSocket);
    FDataSocket = accepted;
    if (FMode == 0 && accepted != winsock::INVALID_SOCKET) {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(accepted, winsock::FIONBIO, &blocking);
    }
    if (accepted < 0)
        ReportError(accepted, "Accept", error);
    return FDataSocket;
}

void TSockets::CancelListen()
{
    if (FMode == 1)
        winsock::WSAAsyncSelect(FListenSocket, this, SocketNotificationMessage, 0);
    winsock::shutdown(FListenSocket, winsock::SD_BOTH);
    if (winsock::closesocket(FListenSocket) != 0)
        ReportError(FListenSocket, "CancelListen (closesocket)", winsock::WSAGetLastError());
    FListenSocket = winsock::INVALID_SOCKET;
}

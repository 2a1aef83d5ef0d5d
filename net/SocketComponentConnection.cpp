// TSockets: the outgoing connection, sending, receiving, disconnecting and the endpoint queries.
#include "net/SocketComponent.h"

#include "net/PortResolution.h"
#include "platform/ui/Ui.h"

#include <algorithm>
#include <limits>

namespace {
constexpr long ConnectionEvents = winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;
// A receive asks for at least one byte: MaximumReceiveLength below 1 receives this many.
constexpr int DefaultReceiveLength = 8192;
}  // namespace

void TSockets::MissingInput(const QString& text)
{
    ui::MessageBox(text, "WINSOCK ERROR", ui::Icon::None, ui::Buttons::OkCancel);
}

// The protocols database may have no "tcp" entry (a system without /etc/protocols); TCP's
// protocol number is fixed, so 6 is used then.
int TSockets::TcpProtocol()
{
    const winsock::protoent* entry = winsock::getprotobyname("tcp");
    return entry ? entry->p_proto : winsock::IPPROTO_TCP;
}

void TSockets::CloseHeld(int& socket)
{
    if (&socket == &FDataSocket)
        ClearPending();
    if (socket == winsock::INVALID_SOCKET)
        return;
    winsock::WSAAsyncSelect(socket, this, SocketNotificationMessage, 0);
    winsock::closesocket(socket);
    socket = winsock::INVALID_SOCKET;
}

// Port and host texts are used whole, however long: there are no fixed-size copies to overflow
// or to cut them short.
void TSockets::SConnect()
{
    if (FPort.isEmpty()) {
        MissingInput("No Port Specified");
        return;
    }
    if (FIPAddr.isEmpty()) {
        MissingInput("No IP Address Specified");
        return;
    }
    EndpointAddress.sin_family = winsock::AF_INET;
    EndpointAddress.sin_port = ResolvePort(FPort);
    const QByteArray host = FIPAddr.toUtf8();
    winsock::u_long address = winsock::inet_addr(host.constData());
    if (address == winsock::INADDR_NONE) {
        const auto resolved = winsock::ResolveFirstAddress(host.constData());
        if (!resolved) {
            ReportError(-1, "Can't convert hosts address ", winsock::WSAGetLastError());
            return;
        }
        address = resolved->s_addr;
    }
    EndpointAddress.sin_addr.s_addr = address;

    CloseHeld(FDataSocket);
    FDataSocket = winsock::socket(winsock::AF_INET, winsock::SOCK_STREAM, TcpProtocol());
    if (FDataSocket < 0)
        ReportError(-1, "SConnect (socket)", winsock::WSAGetLastError());
    if (FMode == 1) {
        if (winsock::WSAAsyncSelect(FDataSocket, this, SocketNotificationMessage, ConnectionEvents) != 0)
            ReportError(FDataSocket, "WSAAsyncSelect", winsock::WSAGetLastError());
    } else {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(FDataSocket, winsock::FIONBIO, &blocking);
    }
    int error = 0;
    const int result =
        UnderWatchdog([this] { return winsock::connect(FDataSocket, &EndpointAddress, AddressLength); }, error);
    if (result != 0 && error != winsock::WSAEWOULDBLOCK)
        ReportError(FDataSocket, "SConnect", error);
}

void TSockets::SetText(const QByteArray& text)
{
    if (FMode == 0) {
        SendBlocking(text);
        return;
    }
    if (!pendingText.isEmpty()) {
        // Behind what still waits, so that the bytes go out in order.
        pendingText.remove(0, pendingSent);
        pendingSent = 0;
        pendingText.append(text);
        return;
    }
    pendingText = text;
    SendPending();
}

// Blocking mode: send until the whole text is gone, each send under the watchdog.
void TSockets::SendBlocking(const QByteArray& text)
{
    qsizetype sent = 0;
    do {
        const int length = int(std::min<qsizetype>(text.size() - sent, std::numeric_limits<int>::max()));
        int error = 0;
        const int n =
            UnderWatchdog([&] { return winsock::send(FDataSocket, text.constData() + sent, length, 0); }, error);
        if (n < 0) {
            ReportError(FDataSocket, "SetText (Send)", error);
            return;
        }
        sent += n;
    } while (sent < text.size());
}

// Notification mode: send what waits until it is gone, or until the network has no room (the
// FD_WRITE that follows sends the rest), or until a send fails (reported once, the rest dropped).
// An empty text still makes one send.
void TSockets::SendPending()
{
    do {
        const int length = int(std::min<qsizetype>(pendingText.size() - pendingSent, std::numeric_limits<int>::max()));
        const int n = winsock::send(FDataSocket, pendingText.constData() + pendingSent, length, 0);
        if (n < 0) {
            const int error = winsock::WSAGetLastError();
            if (error == winsock::WSAEWOULDBLOCK)
                return;
            ClearPending();
            ReportError(FDataSocket, "SetText (Send)", error);
            return;
        }
        pendingSent += n;
    } while (pendingSent < pendingText.size());
    ClearPending();
}

void TSockets::ClearPending()
{
    pendingText.clear();
    pendingSent = 0;
}

QByteArray TSockets::GetText()
{
    if (FDataSocket == winsock::INVALID_SOCKET)
        return {};
    const int length = FMaximumReceiveLength > 0 ? FMaximumReceiveLength : DefaultReceiveLength;
    QByteArray buffer(length, Qt::Uninitialized);
    int error = 0;
    const int n = UnderWatchdog([&] { return winsock::recv(FDataSocket, buffer.data(), length, 0); }, error);
    if (n < 0) {
        ReportError(FDataSocket, "GetText (Recv)", error);
        return {};
    }
    buffer.truncate(n);
    return buffer;
}

void TSockets::Disconnect()
{
    if (FMode == 1)
        winsock::WSAAsyncSelect(FDataSocket, this, SocketNotificationMessage, 0);
    if (winsock::WSAIsBlocking())
        winsock::WSACancelBlockingCall();
    winsock::shutdown(FDataSocket, winsock::SD_BOTH);
    const winsock::linger abortive{1, 0};
    winsock::setsockopt(FDataSocket, winsock::SOL_SOCKET, winsock::SO_LINGER, reinterpret_cast<const char*>(&abortive),
                        sizeof abortive);
    // The abortive close discards what was not sent yet, the queued rest of a text among it.
    ClearPending();
    if (winsock::closesocket(FDataSocket) != 0)
        ReportError(FDataSocket, "Disconnect (closesocket)", winsock::WSAGetLastError());
    FDataSocket = winsock::INVALID_SOCKET;
}

// A failed query leaves the zero address: "0.0.0.0", port "0".
QString TSockets::LocalHostAddress()
{
    char name[128] = {};
    if (winsock::gethostname(name, sizeof name) != 0)
        return "0.0.0.0";
    const auto address = winsock::ResolveFirstAddress(name);
    return address ? QString::fromLatin1(winsock::inet_ntoa(*address)) : "0.0.0.0";
}

QString TSockets::LocalPort(int socket)
{
    winsock::sockaddr_in address;
    int length = AddressLength;
    winsock::getsockname(socket, &address, &length);
    return QString::number(winsock::ntohs(address.sin_port));
}

QString TSockets::PeerPort(int socket)
{
    winsock::sockaddr_in address;
    int length = AddressLength;
    winsock::getpeername(socket, &address, &length);
    return QString::number(winsock::ntohs(address.sin_port));
}

QString TSockets::PeerAddress(int socket)
{
    winsock::sockaddr_in address;
    int length = AddressLength;
    winsock::getpeername(socket, &address, &length);
    return QString::fromLatin1(winsock::inet_ntoa(address.sin_addr));
}

// SocketComponent: the outgoing connection, sending, receiving, disconnecting and the endpoint
// queries.
#include "net/SocketComponent.h"

#include "net/HostAddresses.h"
#include "net/PortResolution.h"
#include "platform/ui/Ui.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
constexpr long ConnectionEvents =
    winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;
// A receive asks for at least one byte: maximumReceiveLength below 1 receives this many.
constexpr int DefaultReceiveLength = 8192;
}  // namespace

void SocketComponent::missingInput(const QString& text)
{
    ui::messageBox(text, "WINSOCK ERROR", ui::Icon::None, ui::Buttons::OkCancel);
}

// The protocols database may have no "tcp" entry (a system without /etc/protocols); TCP's
// protocol number is fixed, so 6 is used then.
int SocketComponent::tcpProtocol()
{
    const winsock::protoent* entry = winsock::getprotobyname("tcp");
    return entry ? entry->p_proto : winsock::IPPROTO_TCP;
}

void SocketComponent::closeHeld(int& socket)
{
    if (&socket == &dataSocket_)
        dropConnectionState();
    else
        dropDatagramState(socket);
    if (socket == winsock::INVALID_SOCKET)
        return;
    winsock::WSAAsyncSelect(socket, this, SocketNotificationMessage, 0);
    winsock::closesocket(socket);
    socket = winsock::INVALID_SOCKET;
}

// port and host texts are used whole, however long: there are no fixed-size copies to overflow
// or to cut them short.
void SocketComponent::connectToHost()
{
    if (port_.isEmpty()) {
        missingInput("No Port Specified");
        return;
    }
    if (host_.isEmpty()) {
        missingInput("No IP Address Specified");
        return;
    }
    datagrams_ = protocol_ == Protocol::Udp;
    const winsock::u_short port = datagrams_ ? resolveDatagramPort(port_) : resolvePort(port_);
    if (!datagrams_ && !tlsModeUsable())
        return;
    connectAddresses_ = hostAddresses(host_, port);
    nextAddress_ = 0;
    if (connectAddresses_.empty()) {
        reportError(-1, "Can't convert hosts address ", winsock::WSAGetLastError());
        return;
    }
    connectToNextAddress();
}

void SocketComponent::connectToNextAddress()
{
    endpointAddress_ = connectAddresses_[nextAddress_++];
    const bool last = nextAddress_ == connectAddresses_.size();
    closeHeld(dataSocket_);
    dataSocket_ = winsock::socket(endpointAddress_.ss_family, socketType(), socketProtocol());
    if (dataSocket_ < 0) {
        const int error = winsock::WSAGetLastError();
        // A family the system lacks (IPv6 switched off) leaves the other addresses to try.
        if (!last) {
            tryNextAddress(error);
            return;
        }
        reportError(-1, "SConnect (socket)", error);
    }
    if (mode_ == Mode::Notification) {
        if (winsock::WSAAsyncSelect(dataSocket_, this, SocketNotificationMessage, ConnectionEvents)
            != 0)
            reportError(dataSocket_, "WSAAsyncSelect", winsock::WSAGetLastError());
    } else {
        winsock::u_long blocking = 0;
        winsock::ioctlsocket(dataSocket_, winsock::FIONBIO, &blocking);
    }
    int error = 0;
    const int result =
        datagrams_
            ? connectDatagramSocket()
            : underWatchdog(
                [this] {
                    return winsock::connect(
                        dataSocket_, reinterpret_cast<const winsock::sockaddr*>(&endpointAddress_),
                        addressLength(endpointAddress_));
                },
                error);
    if (datagrams_ && result != 0)
        error = result;
    if (result == 0 || error == winsock::WSAEWOULDBLOCK)
        return;
    // A blocking connect that was cancelled or timed out ends the attempts.
    if (!last && error != winsock::WSAEINTR) {
        tryNextAddress(error);
        return;
    }
    reportError(dataSocket_, "SConnect", error);
}

void SocketComponent::tryNextAddress(int error)
{
    if (onConnectAttemptFailed)
        onConnectAttemptFailed(this, Endpoint(connectAddresses_[nextAddress_]).addressText(), error,
                               errorText(error));
    // The handler may have ended the connect (abortConnection forgets the addresses).
    if (nextAddress_ < connectAddresses_.size())
        connectToNextAddress();
}

void SocketComponent::sendText(const QByteArray& text)
{
    if (datagrams_) {
        sendDatagram(text);
        return;
    }
    if (mode_ == Mode::Blocking) {
        sendBlocking(text);
        return;
    }
    if (tls_) {
        const TlsSession::State before = tls_->state();
        tls_->sendPlaintext(text);
        tlsProgress(before);
        return;
    }
    queueSend(text);
}

void SocketComponent::queueSend(const QByteArray& text)
{
    if (!pendingText_.isEmpty()) {
        // Behind what still waits, so that the bytes go out in order.
        pendingText_.remove(0, pendingSent_);
        pendingSent_ = 0;
        pendingText_.append(text);
        return;
    }
    pendingText_ = text;
    sendPending();
}

// Blocking mode: send until the whole text is gone, each send under the watchdog.
void SocketComponent::sendBlocking(const QByteArray& text)
{
    qsizetype sent = 0;
    do {
        const int length =
            int(std::min<qsizetype>(text.size() - sent, std::numeric_limits<int>::max()));
        int error = 0;
        const int n = underWatchdog(
            [&] { return winsock::send(dataSocket_, text.constData() + sent, length, 0); }, error);
        if (n < 0) {
            reportError(dataSocket_, "SetText (Send)", error);
            return;
        }
        sent += n;
    } while (sent < text.size());
}

// Notification mode: send what waits until it is gone, or until the network has no room (the
// FD_WRITE that follows sends the rest), or until a send fails (reported once, the rest dropped).
// An empty text still makes one send.
bool SocketComponent::sendPending()
{
    do {
        const int length = int(std::min<qsizetype>(pendingText_.size() - pendingSent_,
                                                   std::numeric_limits<int>::max()));
        const int n =
            winsock::send(dataSocket_, pendingText_.constData() + pendingSent_, length, 0);
        if (n < 0) {
            const int error = winsock::WSAGetLastError();
            if (error == winsock::WSAEWOULDBLOCK)
                return false;
            clearPending();
            reportError(dataSocket_, "SetText (Send)", error);
            return false;
        }
        pendingSent_ += n;
    } while (pendingSent_ < pendingText_.size());
    clearPending();
    return true;
}

void SocketComponent::dropConnectionState()
{
    dropDatagramState(dataSocket_);
    clearPending();
    setTlsSession(nullptr);
    readUntaken_ = false;
}

void SocketComponent::clearPending()
{
    pendingText_.clear();
    pendingSent_ = 0;
}

QByteArrayView SocketComponent::receiveInPlace()
{
    readUntaken_ = false;
    if (tls_) {
        const bool readAgain = std::exchange(ciphertextWaiting_, false);
        if (readAgain || endBehindPlaintext_) {
            // Once this handler is done: the end that waited behind this plaintext is told, or
            // else the socket is read again, since no readiness tells of bytes the system holds
            // since before.
            const int socket = dataSocket_;
            QMetaObject::invokeMethod(
                this,
                [this, socket, readAgain] {
                    if (!tls_ || dataSocket_ != socket)
                        return;
                    if (const auto end = std::exchange(endBehindPlaintext_, {}))
                        end();
                    else if (readAgain)
                        receiveCiphertext();
                },
                Qt::QueuedConnection);
        }
        plaintextTaken_ = std::exchange(plaintext_, {});
        return plaintextTaken_;
    }
    if (dataSocket_ == winsock::INVALID_SOCKET)
        return {};
    const int length = maximumReceiveLength_ > 0 ? maximumReceiveLength_ : DefaultReceiveLength;
    const char* bytes = nullptr;
    int error = 0;
    const int n =
        underWatchdog([&] { return winsock::ReceiveInPlace(dataSocket_, length, &bytes); }, error);
    if (n < 0) {
        reportError(dataSocket_, "GetText (Recv)", error);
        return {};
    }
    return QByteArrayView(bytes, n);
}

QByteArray SocketComponent::receiveText() { return receiveInPlace().toByteArray(); }

void SocketComponent::abortConnection()
{
    if (mode_ == Mode::Notification)
        winsock::WSAAsyncSelect(dataSocket_, this, SocketNotificationMessage, 0);
    if (winsock::WSAIsBlocking())
        winsock::WSACancelBlockingCall();
    winsock::shutdown(dataSocket_, winsock::SD_BOTH);
    const winsock::linger abortive{1, 0};
    winsock::setsockopt(dataSocket_, winsock::SOL_SOCKET, winsock::SO_LINGER,
                        reinterpret_cast<const char*>(&abortive), sizeof abortive);
    // The abortive close discards what was not sent yet, the queued rest of a text among it.
    dropConnectionState();
    connectAddresses_.clear();
    nextAddress_ = 0;
    if (winsock::closesocket(dataSocket_) != 0)
        reportError(dataSocket_, "Disconnect (closesocket)", winsock::WSAGetLastError());
    dataSocket_ = winsock::INVALID_SOCKET;
}

void SocketComponent::closeConnection()
{
    if (dataSocket_ == winsock::INVALID_SOCKET)
        return;
    if (mode_ == Mode::Notification)
        winsock::WSAAsyncSelect(dataSocket_, this, SocketNotificationMessage, 0);
    dropConnectionState();
    connectAddresses_.clear();
    nextAddress_ = 0;
    if (winsock::closesocket(dataSocket_) != 0)
        reportError(dataSocket_, "Disconnect (closesocket)", winsock::WSAGetLastError());
    dataSocket_ = winsock::INVALID_SOCKET;
}

QString SocketComponent::localHostAddress()
{
    char name[128] = {};
    if (winsock::gethostname(name, sizeof name) != 0)
        return "0.0.0.0";
    const auto address = winsock::ResolveFirstAddress(name);
    return address ? QString::fromLatin1(winsock::inet_ntoa(*address)) : "0.0.0.0";
}

Endpoint SocketComponent::localEndpoint(int socket)
{
    winsock::sockaddr_storage address;
    int length = sizeof address;
    winsock::getsockname(socket, reinterpret_cast<winsock::sockaddr*>(&address), &length);
    return Endpoint(address);
}

Endpoint SocketComponent::peerEndpoint(int socket)
{
    winsock::sockaddr_storage address;
    int length = sizeof address;
    winsock::getpeername(socket, reinterpret_cast<winsock::sockaddr*>(&address), &length);
    return Endpoint(address);
}

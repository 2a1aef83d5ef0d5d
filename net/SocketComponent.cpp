// SocketComponent: construction, properties, painting, the notification handler and the watchdog.
#include "net/SocketComponent.h"

#include "platform/ui/Ui.h"

#include <QPainter>
#include <QStyle>
#include <QTimerEvent>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
QString eventName(int kind)
{
    switch (kind) {
    case winsock::FD_READ:
        return "FD_READ";
    case winsock::FD_WRITE:
        return "FD_WRITE";
    case winsock::FD_ACCEPT:
        return "FD_ACCEPT";
    case winsock::FD_CONNECT:
        return "FD_CONNECT";
    case winsock::FD_CLOSE:
        return "FD_CLOSE";
    default:
        return "";
    }
}
}  // namespace

SocketComponent::SocketComponent(QWidget* owner) : QWidget(owner)
{
    setFixedSize(32, 32);
    if (winsock::WSAStartup(0x0101, &startupData_) != 0)
        reportError(0, "Constructor (WSAStartup)", winsock::WSAGetLastError());
    update();
}

SocketComponent::~SocketComponent()
{
    // Another component (a listener, the peers it accepted) may keep Windows Sockets running.
    closeHeld(dataSocket_);
    closeHeld(listenSocket_);
    closeHeld(ipv6ListenSocket_);
    // The last clean-up closes every socket still open.
    if (winsock::WSACleanup() < 0)
        reportError(-1, "Destructor (WSACleanup)", winsock::WSAGetLastError());
}

int SocketComponent::maximumReceiveLength() const { return maximumReceiveLength_; }

void SocketComponent::setMaximumReceiveLength(int value)
{
    if (value == maximumReceiveLength_)
        return;
    maximumReceiveLength_ = value;
    update();
}

bool SocketComponent::listensOnAddressOnly() const { return listensOnAddressOnly_; }

void SocketComponent::setListensOnAddressOnly(bool value)
{
    if (value == listensOnAddressOnly_)
        return;
    listensOnAddressOnly_ = value;
    update();
}

QString SocketComponent::host() const { return host_; }

void SocketComponent::setHost(const QString& value)
{
    if (value == host_)
        return;
    host_ = value;
    update();
}

QString SocketComponent::port() const { return port_; }

void SocketComponent::setPort(const QString& value)
{
    if (value == port_)
        return;
    port_ = value;
    update();
}

bool SocketComponent::nonBlocking() const { return mode_ == Mode::Notification; }

void SocketComponent::setNonBlocking(bool value)
{
    if (value == nonBlocking())
        return;
    mode_ = value ? Mode::Notification : Mode::Blocking;
    update();
}

int SocketComponent::timeout() const { return timeout_; }

void SocketComponent::setTimeout(int value)
{
    if (value == timeout_)
        return;
    timeout_ = value;
    update();
}

int SocketComponent::dataSocket() const { return dataSocket_; }

int SocketComponent::listenSocket() const { return listenSocket_; }

void SocketComponent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->standardIcon(QStyle::SP_DriveNetIcon).paint(&painter, rect());
}

void SocketComponent::customEvent(QEvent* event)
{
    if (event->type() != winsock::SocketMessage::EventType())
        return;
    const auto* message = static_cast<const winsock::SocketMessage*>(event);
    if (message->message == SocketNotificationMessage)
        handleNotification(message->wParam, message->lParam);
}

void SocketComponent::handleNotification(int socket, long lParam)
{
    const int kind = int(lParam & 0xffff);
    const int error = int((static_cast<unsigned long>(lParam) >> 16) & 0xffff);
    const bool connectOutcome = kind == winsock::FD_CONNECT && socket == dataSocket_;
    // The TLS connection's end is known already and waits behind plaintext: nothing more is read.
    const bool readSide = kind == winsock::FD_READ || kind == winsock::FD_CLOSE;
    if (endBehindPlaintext_ && socket == dataSocket_ && readSide)
        return;
    if (error > 10000) {
        // The host has more addresses: the next one is tried and this failure ends nothing.
        if (connectOutcome && nextAddress_ < connectAddresses_.size()) {
            tryNextAddress(error);
            return;
        }
        // The peer's reset ends the TLS stream first: a handshake cut short is told as such.
        if (kind == winsock::FD_CLOSE && socket == dataSocket_ && tls_) {
            tlsPeerEnded([this, socket, error] { reportError(socket, "FD_CLOSE", error); });
            return;
        }
        reportError(socket, eventName(kind), error);
        return;
    }
    if (connectOutcome) {
        connectAddresses_.clear();
        // The session is connected once the handshake is done.
        if (usesTls_ && mode_ == Mode::Notification) {
            startTls();
            return;
        }
    }
    if (tls_ && socket == dataSocket_) {
        if (kind == winsock::FD_READ) {
            receiveCiphertext();
            return;
        }
        if (kind == winsock::FD_CLOSE) {
            tlsPeerEnded([this, socket] { raiseEvent(winsock::FD_CLOSE, socket); });
            return;
        }
    }
    if (datagrams_ && kind == winsock::FD_WRITE && !pendingDatagrams_.empty()
        && !sendPendingDatagrams())
        return;
    // Room to send again: the rest of a text that the network could not take goes first.
    if (kind == winsock::FD_WRITE && socket == dataSocket_ && !pendingText_.isEmpty()
        && !sendPending())
        return;
    // A TLS client tells the room to send once its session has opened, after onSessionConnected,
    // as a plain connection tells it after its connect. (An accepted connection tells it after
    // the accept, as a plain one does.)
    if (kind == winsock::FD_WRITE && socket == dataSocket_ && tls_ && tls_->isClient()
        && !tlsOpenTold_) {
        writeHeld_ = true;
        return;
    }
    raiseEvent(kind, socket);
}

void SocketComponent::raiseEvent(int kind, int socket)
{
    const SocketEvent* handler = nullptr;
    switch (kind) {
    case winsock::FD_READ:
        handler = &onDataAvailable;
        break;
    case winsock::FD_WRITE:
        handler = &onDataNeeded;
        break;
    case winsock::FD_ACCEPT:
        handler = &onSessionAvailable;
        break;
    case winsock::FD_CONNECT:
        handler = &onSessionConnected;
        break;
    case winsock::FD_CLOSE:
        handler = &onSessionClosed;
        break;
    default:
        return;
    }
    // A reader that lags leaves the read untaken; resumeReceiving raises it again.
    if (kind == winsock::FD_READ && datagrams_) {
        if (std::find(datagramReadsUntaken_.begin(), datagramReadsUntaken_.end(), socket)
            == datagramReadsUntaken_.end())
            datagramReadsUntaken_.push_back(socket);
    } else if (kind == winsock::FD_READ && socket == dataSocket_) {
        readUntaken_ = true;
    }
    if (*handler)
        (*handler)(this, socket);
}

void SocketComponent::resumeReceiving()
{
    // Each datagram socket's read is raised again while the socket is open (closing forgets it).
    for (const int socket : std::exchange(datagramReadsUntaken_, {}))
        if (socket == dataSocket_ || socket == listenSocket_ || socket == ipv6ListenSocket_)
            raiseEvent(winsock::FD_READ, socket);
    if (std::exchange(readUntaken_, false) && dataSocket_ != winsock::INVALID_SOCKET)
        raiseEvent(winsock::FD_READ, dataSocket_);
}

void SocketComponent::startWatchdog()
{
    if (timeout_ <= 0)
        return;
    // timeout × 1000 ms beyond the timer's range (over about 24.8 days) waits the longest it can.
    const qint64 interval = qint64(timeout_) * 1000;
    // A precise timer: a coarse one may fire 5 % early or late (half a second on 10 s).
    watchdog_.start(int(std::min<qint64>(interval, std::numeric_limits<int>::max())),
                    Qt::PreciseTimer, this);
}

void SocketComponent::stopWatchdog()
{
    if (timeout_ > 0)
        watchdog_.stop();
}

void SocketComponent::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == watchdog_.timerId())
        watchdogExpired();
    else if (event->timerId() == tlsHandshakeTimer_.timerId())
        handshakeTimedOut();
    else
        QWidget::timerEvent(event);
}

void SocketComponent::watchdogExpired()
{
    watchdog_.stop();
    if (!winsock::WSAIsBlocking())
        return;
    winsock::WSACancelBlockingCall();
    if (onErrorOccurred)
        onErrorOccurred(this, dataSocket_, winsock::WSAETIMEDOUT, "Blocking call timed out");
    else
        ui::messageBox(
            "Error " + QString::number(winsock::WSAETIMEDOUT) + "\r\nBlocking call timed out",
            "WINSOCK CALL CANCELED", ui::Icon::None, ui::Buttons::OkCancel);
}

// TSockets: construction, properties, painting, the notification handler and the watchdog.
#include "net/SocketComponent.h"

#include "platform/ui/Ui.h"

#include <QPainter>
#include <QStyle>
#include <QTimerEvent>

#include <limits>

namespace {
QString EventName(int kind)
{
    switch (kind) {
    case winsock::FD_READ: return "FD_READ";
    case winsock::FD_WRITE: return "FD_WRITE";
    case winsock::FD_ACCEPT: return "FD_ACCEPT";
    case winsock::FD_CONNECT: return "FD_CONNECT";
    case winsock::FD_CLOSE: return "FD_CLOSE";
    default: return "";
    }
}
}  // namespace

TSockets::TSockets(QWidget* owner) : QWidget(owner)
{
    setFixedSize(32, 32);
    if (winsock::WSAStartup(0x0101, &StartupData) != 0)
        ReportError(0, "Constructor (WSAStartup)", winsock::WSAGetLastError());
    update();
}

TSockets::~TSockets()
{
    // The last clean-up closes every socket still open.
    if (winsock::WSACleanup() < 0)
        ReportError(-1, "Destructor (WSACleanup)", winsock::WSAGetLastError());
}

int TSockets::MaximumReceiveLength() const { return FMaximumReceiveLength; }

void TSockets::SetMaximumReceiveLength(int value)
{
    if (value == FMaximumReceiveLength)
        return;
    FMaximumReceiveLength = value;
    update();
}

bool TSockets::IP_Depend_Listening() const { return FIP_Depend_Listening; }

void TSockets::SetIP_Depend_Listening(bool value)
{
    if (value == FIP_Depend_Listening)
        return;
    FIP_Depend_Listening = value;
    update();
}

QString TSockets::IPAddr() const { return FIPAddr; }

void TSockets::SetIPAddr(const QString& value)
{
    if (value == FIPAddr)
        return;
    FIPAddr = value;
    update();
}

QString TSockets::Port() const { return FPort; }

void TSockets::SetPort(const QString& value)
{
    if (value == FPort)
        return;
    FPort = value;
    update();
}

bool TSockets::NonBlocking() const { return FMode == 1; }

void TSockets::SetNonBlocking(bool value)
{
    if (value == NonBlocking())
        return;
    FMode = value ? 1 : 0;
    update();
}

int TSockets::Timeout() const { return FTimeout; }

void TSockets::SetTimeout(int value)
{
    if (value == FTimeout)
        return;
    FTimeout = value;
    update();
}

int TSockets::DataSocket() const { return FDataSocket; }

int TSockets::ListenSocket() const { return FListenSocket; }

void TSockets::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->standardIcon(QStyle::SP_DriveNetIcon).paint(&painter, rect());
}

void TSockets::customEvent(QEvent* event)
{
    if (event->type() != winsock::SocketMessage::EventType())
        return;
    const auto* message = static_cast<const winsock::SocketMessage*>(event);
    if (message->message == SocketNotificationMessage)
        HandleNotification(message->wParam, message->lParam);
}

void TSockets::HandleNotification(int socket, long lParam)
{
    const int kind = int(lParam & 0xffff);
    const int error = int((static_cast<unsigned long>(lParam) >> 16) & 0xffff);
    if (error > 10000) {
        ReportError(socket, EventName(kind), error);
        return;
    }
    // Room to send again: the rest of a text that the network could not take goes first.
    if (kind == winsock::FD_WRITE && socket == FDataSocket && !pendingText.isEmpty()) {
        SendPending();
        if (!pendingText.isEmpty())
            return;
    }
    RaiseEvent(kind, socket);
}

void TSockets::RaiseEvent(int kind, int socket)
{
    const TDataAvailable* handler = nullptr;
    switch (kind) {
    case winsock::FD_READ: handler = &OnDataAvailable; break;
    case winsock::FD_WRITE: handler = &OnDataNeeded; break;
    case winsock::FD_ACCEPT: handler = &OnSessionAvailable; break;
    case winsock::FD_CONNECT: handler = &OnSessionConnected; break;
    case winsock::FD_CLOSE: handler = &OnSessionClosed; break;
    default: return;
    }
    if (*handler)
        (*handler)(this, socket);
}

void TSockets::StartWatchdog()
{
    if (FTimeout <= 0)
        return;
    // Timeout × 1000 ms beyond the timer's range (over about 24.8 days) waits the longest it can.
    const qint64 interval = qint64(FTimeout) * 1000;
    watchdog.start(int(std::min<qint64>(interval, std::numeric_limits<int>::max())), this);
}

void TSockets::StopWatchdog()
{
    if (FTimeout > 0)
        watchdog.stop();
}

void TSockets::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == watchdog.timerId())
        WatchdogExpired();
    else
        QWidget::timerEvent(event);
}

void TSockets::WatchdogExpired()
{
    watchdog.stop();
    if (!winsock::WSAIsBlocking())
        return;
    winsock::WSACancelBlockingCall();
    if (OnErrorOccurred)
        OnErrorOccurred(this, FDataSocket, winsock::WSAETIMEDOUT, "Blocking call timed out");
    else
        ui::MessageBox("Error " + QString::number(winsock::WSAETIMEDOUT) + "\r\nBlocking call timed out",
                       "WINSOCK CALL CANCELED", ui::Icon::None, ui::Buttons::OkCancel);
}

// TSockets, the socket component: one TCP connection, or one listener and the connection it accepted.
#pragma once

#include "platform/winsock/WinSock.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>

class TSockets;
using TDataAvailable = std::function<void(TSockets* sender, int Socket)>;
using TDataNeeded = std::function<void(TSockets* sender, int Socket)>;
using TSessionClosed = std::function<void(TSockets* sender, int Socket)>;
using TSessionAvailable = std::function<void(TSockets* sender, int Socket)>;
using TSessionConnected = std::function<void(TSockets* sender, int Socket)>;
using TErrorOccurred = std::function<void(TSockets* sender, int Socket, int Error, const QString& Msg)>;

// A 32 × 32 control that receives its sockets' notifications and the watchdog's timer. In
// notification mode (NonBlocking, the default) it turns notifications into the six events; in
// blocking mode every call that can block runs under a watchdog of Timeout seconds. Each failed
// network call is reported once, through OnErrorOccurred (or a box that ends the program).
class TSockets : public QWidget {
public:
    explicit TSockets(QWidget* owner = nullptr);
    ~TSockets() override;

    // Bytes asked for by one receive: the most that one GetText returns.
    int MaximumReceiveLength() const;
    void SetMaximumReceiveLength(int value);
    // True: listen on the dotted address in IPAddr; false: on every local address.
    bool IP_Depend_Listening() const;
    void SetIP_Depend_Listening(bool value);
    // The host to connect to (dotted address or name); the address to listen on, see above.
    QString IPAddr() const;
    void SetIPAddr(const QString& value);
    // A service name (looked up for "tcp") or a port number.
    QString Port() const;
    void SetPort(const QString& value);
    bool NonBlocking() const;
    void SetNonBlocking(bool value);
    // Seconds one blocking call may take in blocking mode; 0 or less: no watchdog.
    int Timeout() const;
    void SetTimeout(int value);

    TDataAvailable OnDataAvailable;
    TDataNeeded OnDataNeeded;
    TSessionClosed OnSessionClosed;
    TSessionAvailable OnSessionAvailable;
    TSessionConnected OnSessionConnected;
    TErrorOccurred OnErrorOccurred;

    // The connected socket; -1 when there is none.
    int DataSocket() const;
    // The listening socket; -1 when there is none.
    int ListenSocket() const;

    // Opens a connection to IPAddr at Port; in notification mode its outcome arrives later as
    // OnSessionConnected or as an "FD_CONNECT" report. Throws EConvertError for a Port that is
    // neither a service name nor an integer.
    void SConnect();
    // Sends the whole text; in notification mode what the network cannot take yet is sent, in
    // order, when it has room again.
    void SetText(const QByteArray& text);
    // The bytes of one receive, zero bytes included; empty after a failure or the peer's close.
    QByteArray GetText();
    // Closes the connection at once (a reset), cancelling a blocking call in progress.
    void Disconnect();
    // The first address of the local host's name; "0.0.0.0" when it does not resolve.
    QString LocalHostAddress();
    QString LocalPort(int socket);
    QString PeerPort(int socket);
    QString PeerAddress(int socket);
    // Listens on Port (backlog 5). Throws EConvertError as SConnect does.
    void StartListening();
    // Accepts a waiting connection into DataSocket and returns it; -1 when accepting failed.
    int AcceptSession();
    // Closes the listening socket; a connection already accepted is not touched.
    void CancelListen();

    // The text of a Windows Sockets error number; "Not a WinSock error" for any other.
    static QString ErrorText(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The message that carries this component's socket notifications.
    static constexpr unsigned SocketNotificationMessage = 1024;
    static constexpr int AddressLength = sizeof(winsock::sockaddr_in);

    void ReportError(int socket, const QString& context, int code);
    void StartWatchdog();
    void StopWatchdog();
    void WatchdogExpired();
    void HandleNotification(int socket, long lParam);
    void RaiseEvent(int kind, int socket);

    // Runs a call that can block, under the watchdog in blocking mode; its result, and in
    // `error` the error number it left.
    template <typename Call>
    int UnderWatchdog(Call call, int& error)
    {
        const bool blocking = FMode == 0;
        if (blocking)
            StartWatchdog();
        const int result = call();
        error = winsock::WSAGetLastError();
        if (blocking)
            StopWatchdog();
        return result;
    }

    void MissingInput(const QString& text);
    int TcpProtocol();
    // Closes a socket still held before its handle is replaced: no notifications, no report.
    void CloseHeld(int& socket);
    void SendBlocking(const QByteArray& text);
    void SendPending();
    void ClearPending();

    winsock::sockaddr_in EndpointAddress;
    winsock::WSADATA StartupData;
    QString FPort;
    bool FIP_Depend_Listening = false;
    QString FIPAddr;
    int FDataSocket = winsock::INVALID_SOCKET;
    int FListenSocket = winsock::INVALID_SOCKET;
    // 1: notification mode, 0: blocking mode.
    int FMode = 1;
    int FTimeout = 30;
    int FMaximumReceiveLength = 8192;

    // Text for DataSocket that the network has not taken yet, and how much of it went out.
    QByteArray pendingText;
    qsizetype pendingSent = 0;

    QBasicTimer watchdog;
};

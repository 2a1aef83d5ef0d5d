// SocketComponent, the socket component: one TCP connection, or one listener and the connection it
// accepted; or UDP: one peer's datagrams, or a port's from every sender.
#pragma once

#include "net/Endpoint.h"
#include "net/TlsSession.h"
#include "platform/winsock/WinSock.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class SocketComponent;
// An event of the socket component: the component that raised it and the socket concerned.
using SocketEvent = std::function<void(SocketComponent* sender, int socket)>;
using SocketErrorEvent =
    std::function<void(SocketComponent* sender, int socket, int error, const QString& message)>;
// A connect to one of the host's addresses failed and the next one is tried: that next address,
// and the failure's error number and text.
using ConnectAttemptEvent = std::function<void(SocketComponent* sender, const QString& nextAddress,
                                               int error, const QString& message)>;
// A TLS session failed, in its handshake or after it opened: the reason (OpenSSL's, or the
// component's own). The connection is closed already.
using TlsFailedEvent =
    std::function<void(SocketComponent* sender, int socket, const QString& reason)>;

// A 32 × 32 control that receives its sockets' notifications and the watchdog's timer. In
// notification mode (nonBlocking, the default) it turns notifications into the six events; in
// blocking mode every call that can block runs under a watchdog of timeout seconds. Each failed
// network call is reported once, through onErrorOccurred (or a box that ends the program).
class SocketComponent : public QWidget {
public:
    // The transport of the next connect or listen.
    enum class Protocol { Tcp, Udp };

    // One datagram taken by receiveDatagram.
    struct Datagram {
        QByteArray bytes;
        // Its sender, and the local end it came to (for a socket bound to every address, the
        // address this host answers the sender from).
        Endpoint source, destination;
        // Datagrams the system dropped on that socket just before this one, for want of room.
        winsock::u_long droppedBefore = 0;
    };

    explicit SocketComponent(QWidget* owner = nullptr);
    // Closes the sockets it holds.
    ~SocketComponent() override;

    // TCP, the default: a connection, or a listener that accepts one. UDP: connectToHost binds a
    // port of the system's choice and sets the peer, at once; startListening binds the port; each
    // sendText is one datagram and receiveDatagram takes one. Not with TLS (there is no DTLS):
    // UDP ignores usesTls.
    Protocol protocol() const;
    void setProtocol(Protocol value);

    // Bytes asked for by one receive: the most that one receiveText returns.
    int maximumReceiveLength() const;
    void setMaximumReceiveLength(int value);
    // True: listen on the address in host (dotted IPv4 or IPv6); false, or no host: on every
    // local address of both families.
    bool listensOnAddressOnly() const;
    void setListensOnAddressOnly(bool value);
    // Connections the system holds for a TCP listener until they are accepted (5); a listener
    // that keeps accepting wants room for a burst. The system caps it.
    int listenBacklog() const { return listenBacklog_; }
    void setListenBacklog(int value) { listenBacklog_ = value; }
    // The host to connect to (dotted address, IPv6 address, bracketed or not, or name); the
    // address to listen on, see above.
    QString host() const;
    void setHost(const QString& value);
    // A service name (looked up for "tcp", or for "udp" with UDP) or a port number.
    QString port() const;
    void setPort(const QString& value);
    bool nonBlocking() const;
    void setNonBlocking(bool value);
    // Seconds one blocking call may take in blocking mode; 0 or less: no watchdog.
    int timeout() const;
    void setTimeout(int value);
    // True: a connect is followed by a TLS handshake with the host text as the name to verify,
    // and data flows through the session. Listening, an accepted connection is followed by a
    // TLS server handshake presenting the certificate chain and key in these PEM files. In
    // notification mode only: in blocking mode, connectToHost and startListening refuse (one
    // onTlsFailed) rather than send plaintext.
    bool usesTls() const;
    void setUsesTls(bool value);
    // Milliseconds a TLS handshake may take, on either side, before it fails (30 s); the time a
    // person takes over a certificate that did not verify does not count.
    int tlsHandshakeTimeLimit() const;
    void setTlsHandshakeTimeLimit(int milliseconds);
    QString tlsCertificateFile() const;
    void setTlsCertificateFile(const QString& value);
    QString tlsKeyFile() const;
    void setTlsKeyFile(const QString& value);

    SocketEvent onDataAvailable;
    // Room to send: after a connect or an accept, and when text that the network could not take
    // has all gone out. Over TLS as a client, first after onSessionConnected, as a plain connection
    // tells it after its connect.
    SocketEvent onDataNeeded;
    // Over TLS the session is still there while this runs (tlsSession()): closedWithoutNotify()
    // tells a close that came without the peer's close_notify. It goes with the connection after.
    SocketEvent onSessionClosed;
    SocketEvent onSessionAvailable;
    SocketEvent onSessionConnected;
    SocketErrorEvent onErrorOccurred;
    ConnectAttemptEvent onConnectAttemptFailed;
    // The handshake is done but the peer's certificate did not verify: acceptCertificate() goes
    // on (onSessionConnected follows), refuseCertificate() ends the connection. Meanwhile at
    // most 1 MiB of what the peer sends is read (TCP holds the rest back), and the peer's close
    // is kept: after acceptCertificate both are told, in order, after onSessionConnected.
    SocketEvent onCertificateUntrusted;
    TlsFailedEvent onTlsFailed;
    // The TLS handshake on a connection that acceptSession() accepted is done: plaintext flows.
    SocketEvent onTlsSessionAccepted;

    // The connected socket; -1 when there is none.
    int dataSocket() const;
    // The listening socket (IPv4 when listening on every address); -1 when there is none. UDP:
    // the bound socket, which receives the datagrams.
    int listenSocket() const;

    // Opens a connection to host at port, trying the host's addresses in turn (IPv4 ones first);
    // a failure before the last address is told by onConnectAttemptFailed, the last one is
    // reported. In notification mode the outcome arrives later as onSessionConnected or as an
    // "FD_CONNECT" report. Throws EConvertError for a port that is neither a service name nor an
    // integer. UDP: nothing goes out; onSessionConnected follows from the event loop. A
    // broadcast address gets SO_BROADCAST (Linux refuses the connect without it), a multicast
    // group a TTL of 1 and the loopback on; neither is connected to, so that answers from any
    // address are received.
    void connectToHost();
    // Sends the whole text; in notification mode what the network cannot take yet is sent, in
    // order, when it has room again. UDP: the text is one datagram to datagramPeer(); without
    // one it fails with 10039. A datagram longer than maximumDatagramSize() fails with 10040.
    void sendText(const QByteArray& text);
    // Bytes that sendText queued and the network has not taken yet (over TLS, ciphertext; over
    // UDP, those of the datagrams that wait for room); when they are gone, onDataNeeded tells it.
    qsizetype pendingBytes() const;
    // The bytes of one receive, zero bytes included; empty after a failure or the peer's close.
    // Over TLS: the plaintext that arrived since the last call. TCP only.
    QByteArray receiveText();
    // receiveText without a copy: the bytes stay where the socket (or the TLS session) put
    // them, until the next receive or the connection's close.
    QByteArrayView receiveInPlace();
    // UDP: one datagram from `socket` (the data socket, or a listening one that raised
    // onDataAvailable), whole; nothing when none waits or after a failure (reported: 10054 when
    // the peer's port was unreachable). Listening, its sender becomes datagramPeer().
    std::optional<Datagram> receiveDatagram(int socket);
    // UDP: where sendText's datagrams go, the connect's peer or the last sender to a listener;
    // unspecified before either.
    Endpoint datagramPeer() const;
    // UDP, after a connect: the local end datagrams to the peer go out from (for a broadcast or
    // a group, the address the system sends from to reach it).
    Endpoint datagramLocalEnd() const;
    // UDP, listening: one datagram to `to` (a sender that listener heard), from the bound socket
    // of its family, datagramPeer() left as it is; queued like sendText's while the network has
    // no room. 10039 when no bound socket hears that family; 10040 when it is too long for it.
    void sendDatagramTo(const Endpoint& to, const QByteArray& bytes);
    // UDP: the longest datagram datagramPeer()'s family carries: 65,507 bytes over IPv4 (65,535
    // less the IP and UDP headers), 65,527 over IPv6.
    int maximumDatagramSize() const;
    // The same for a datagram to `to`.
    static int maximumDatagramSize(const Endpoint& to);
    // No FD_READ comes again before a receive: when the last onDataAvailable of the connection
    // was left without receiveText (its reader lagging), it is raised again; nothing otherwise,
    // and nothing once the connection is closed. A close or reset behind those bytes is told
    // only after they were received.
    void resumeReceiving();
    // Closes the connection at once (a reset), cancelling a blocking call in progress.
    void abortConnection();
    // Closes the connection in the orderly way, after the peer's close: what the system holds
    // still goes out, then the end of the stream; text still queued here is dropped. No
    // notification follows.
    void closeConnection();
    // The first address of the local host's name; "0.0.0.0" when it does not resolve.
    QString localHostAddress();
    // The socket's own address and port (getsockname), and its peer's (getpeername); the
    // unspecified endpoint ("0.0.0.0", port 0) when the query fails.
    Endpoint localEndpoint(int socket);
    Endpoint peerEndpoint(int socket);
    // Listens on port (backlog 5). On every address: in notification mode an IPv6 socket beside
    // the IPv4 one when the system has IPv6 (blocking mode waits on the IPv4 one only). Throws
    // EConvertError as connectToHost does. UDP: binds the port likewise, and a host that is a
    // multicast group is joined (a join the system refuses is reported with the group named).
    void startListening();
    // Listening on every address in notification mode: the error number that kept the IPv6 side
    // from listening (10048 when the port is taken there), the IPv4 side listening alone; 0 when
    // both listen, or when the system has no IPv6. A port of 0 is picked free on both sides.
    int ipv6ListenError() const;
    // Accepts a waiting connection into dataSocket and returns it; -1 when accepting failed.
    // With TLS (notification mode) the server handshake starts on it: onTlsSessionAccepted or
    // onTlsFailed follows.
    int acceptSession();
    // Accepts a waiting connection into a component of its own, the listener staying open: the
    // new component holds it as its data socket, with this one's mode, receive length, TLS files
    // and handshake limit, and raises its events through its own handlers (set them on return).
    // Its send queue, reset report, resumeReceiving and TLS session are its own. With TLS
    // (notification mode) its server handshake has started: its onTlsSessionAccepted or
    // onTlsFailed follows from the event loop. nullptr, after one report here, when accepting
    // failed.
    std::unique_ptr<SocketComponent> acceptPeer();
    // Closes the listening socket; a connection already accepted is not touched.
    void cancelListen();

    // The TLS session of the connection; nullptr when there is none.
    const TlsSession* tlsSession() const { return tls_.get(); }
    // Opens the session whose certificate awaits trust; no effect in any other state.
    void acceptCertificate();
    // Refuses the certificate that awaits trust: the session says goodbye and the connection
    // closes.
    void refuseCertificate();

    // The text of a Windows Sockets error number; "Not a WinSock error" for any other.
    static QString errorText(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // The message that carries this component's socket notifications.
    static constexpr unsigned SocketNotificationMessage = 1024;

    // Notification: calls return at once and notifications raise the events; blocking: calls
    // wait, under the watchdog.
    enum class Mode { Notification, Blocking };

    // `reason` in place of the error number's text when given.
    void reportError(int socket, const QString& context, int code, const QString& reason = {});
    void startWatchdog();
    void stopWatchdog();
    void watchdogExpired();
    void handleNotification(int socket, long lParam);
    void raiseEvent(int kind, int socket);

    // Runs a call that can block, under the watchdog in blocking mode; its result, and in
    // `error` the error number it left.
    template <typename Call>
    int underWatchdog(Call call, int& error)
    {
        const bool blocking = mode_ == Mode::Blocking;
        if (blocking)
            startWatchdog();
        const int result = call();
        error = winsock::WSAGetLastError();
        if (blocking)
            stopWatchdog();
        return result;
    }

    void missingInput(const QString& text);
    // Connects to the next of connectAddresses_.
    void connectToNextAddress();
    // Tells the failure of an address that is not the last, then tries the next one.
    void tryNextAddress(int error);
    // 0, or the error number of the IPv6 side (see ipv6ListenError).
    int listenOnIPv6Too();
    int acceptOn(int listener, int& error);
    // Accepts from the IPv4 listener, else from the IPv6 one; -1 (error set) when neither had one.
    int acceptWaiting(int& error);
    int tcpProtocol();
    // The socket type and protocol number of protocol_.
    int socketType() const;
    int socketProtocol();
    // Closes a socket still held before its handle is replaced: no notifications, no report.
    void closeHeld(int& socket);
    // Forgets what belonged to the data socket's connection: unsent text, the TLS session, an
    // untaken read.
    void dropConnectionState();
    void sendBlocking(const QByteArray& text);
    // False when a send failed (reported) or the network has no room for the rest yet.
    bool sendPending();
    void clearPending();
    // Notification mode: sends text after what still waits.
    void queueSend(const QByteArray& text);

    // UDP (SocketComponentDatagrams.cpp): the connect that sets the peer, what a listener's
    // sockets need, sending, and the state of the datagram sockets.
    int connectDatagramSocket();
    void setMulticastOptions();
    // 0, or the error number of a join the system refused (reported).
    int joinMulticastGroup(int socket);
    void sendDatagram(const QByteArray& bytes);
    // Queues one datagram from `socket` (to `to`, or the family 0 on a connected socket) and
    // sends what waits, unless older ones still wait for room.
    void queueDatagram(int socket, const winsock::sockaddr_storage& to, const QByteArray& bytes);
    // Sends what waits for room, oldest first; false while the network has no room.
    bool sendPendingDatagrams();
    // The local end of `socket` facing `source`: its own address, or for a socket bound to
    // every address the one the system sends from to reach `source`.
    Endpoint localEndFacing(const winsock::sockaddr_storage& source, int socket);
    // Forgets what belonged to the datagram socket: its sender, untaken read, waiting datagrams.
    void dropDatagramState(int socket);

    // TLS on the data socket: the session (none drops it, with the plaintext it left untaken),
    // the connect's outcome, a read, the peer's close.
    void setTlsSession(std::unique_ptr<TlsSession> session);
    // False (after one onTlsFailed) when TLS is asked for in blocking mode.
    bool tlsModeUsable();
    void startTls();
    void startTlsServer();
    void startPeerTlsServer();
    void startHandshakeTimer();
    void handshakeTimedOut();
    void receiveCiphertext();
    // The peer's stream ended (its close or reset, told by `end`): kept while the certificate
    // awaits trust, else the end of the session.
    void tlsPeerEnded(std::function<void()> end);
    // False when the close ended the session here (a handshake cut short); true when the
    // usual close or error report is still to come.
    bool tlsStreamEnded();
    // After every call into the session: sends its ciphertext, then raises what its change of
    // state (from `before`) means.
    void tlsProgress(TlsSession::State before);
    void deliverPlaintext();
    // Tells the end of the TLS connection now, or, while plaintext that a raised FD_READ left
    // untaken waits, once receiveText has taken it.
    void endAfterPlaintext(std::function<void()> end);
    // Closes the connection of a handshake that did not open a session, and tells why.
    void failTlsHandshake(const QString& reason);
    // The session ended after it opened: the peer's close, or its failure.
    void endTlsSession();
    // Raises the peer's close, then closes the connection.
    void closeTlsConnection(int socket);
    // Closes the connection of a session that failed, and tells why.
    void failTlsSession(int socket);

    Protocol protocol_ = Protocol::Tcp;
    // The sockets open now are UDP ones (protocol_ at the last connect or listen).
    bool datagrams_ = false;
    // UDP: the socket that sendText sends from, and where to (the family 0 on a connected one):
    // the data socket, or the listening socket the last datagram came to and its sender.
    int datagramSocket_ = winsock::INVALID_SOCKET;
    winsock::sockaddr_storage datagramPeer_{};
    // The data socket is connected to its peer (not to a broadcast address or a group, whose
    // answers come from other addresses).
    bool datagramConnected_ = false;
    Endpoint datagramLocal_;
    // The local end the last datagram came to, for that socket and sender.
    int destinationSocket_ = winsock::INVALID_SOCKET;
    Endpoint destinationSource_;
    Endpoint datagramDestination_;
    // Datagrams the network had no room for yet, oldest first.
    struct PendingDatagram {
        int socket;
        winsock::sockaddr_storage to;
        QByteArray bytes;
    };
    std::deque<PendingDatagram> pendingDatagrams_;
    // UDP sockets whose last onDataAvailable was left without a receiveDatagram.
    std::vector<int> datagramReadsUntaken_;
    // The system's count of drops on each UDP socket at its last receive.
    std::vector<std::pair<int, winsock::u_long>> dropCounts_;
    // One receive's room: the longest datagram either family carries.
    QByteArray datagramBuffer_;

    winsock::sockaddr_storage endpointAddress_;
    // The host's addresses for the connect in progress, and the index of the next one to try.
    std::vector<winsock::sockaddr_storage> connectAddresses_;
    std::size_t nextAddress_ = 0;
    winsock::WSADATA startupData_;
    QString port_;
    bool listensOnAddressOnly_ = false;
    int listenBacklog_ = 5;
    QString host_;
    int dataSocket_ = winsock::INVALID_SOCKET;
    int listenSocket_ = winsock::INVALID_SOCKET;
    // The IPv6 listener beside the IPv4 one when listening on every address; -1 when there is none.
    int ipv6ListenSocket_ = winsock::INVALID_SOCKET;
    int ipv6ListenError_ = 0;
    Mode mode_ = Mode::Notification;
    int timeout_ = 30;
    int maximumReceiveLength_ = 8192;
    bool usesTls_ = false;
    QString tlsCertificateFile_;
    QString tlsKeyFile_;
    // The TLS session over dataSocket, made when its connect succeeds and dropped with it.
    std::unique_ptr<TlsSession> tls_;
    // Plaintext the session gave that receiveText has not returned yet, and the plaintext that
    // receiveInPlace returned last.
    QByteArray plaintext_;
    QByteArray plaintextTaken_;
    // The socket had bytes while that plaintext was a whole receive's worth: they wait in the
    // system, read once receiveText has taken it.
    bool ciphertextWaiting_ = false;
    // The end of the TLS connection, held behind that plaintext; empty when none waits.
    std::function<void()> endBehindPlaintext_;
    // The peer's close or reset met while the certificate awaited trust; empty when none.
    std::function<void()> endDuringQuestion_;
    // The session's opening has been raised; a client's FD_WRITE that came before it waits for it.
    bool tlsOpenTold_ = false;
    bool writeHeld_ = false;
    int tlsHandshakeTimeLimit_ = 30000;
    QBasicTimer tlsHandshakeTimer_;
    // The last onDataAvailable raised for the data socket was not followed by a receiveText.
    bool readUntaken_ = false;

    // Text for dataSocket that the network has not taken yet, and how much of it went out.
    QByteArray pendingText_;
    qsizetype pendingSent_ = 0;

    // The data socket whose reset was reported: a connection's reset is told once, whichever of
    // its send, its receive or its close notification met it.
    int resetReportedSocket_ = winsock::INVALID_SOCKET;

    QBasicTimer watchdog_;
};

// The main window's session control: Connect (plain or TLS), Listen, Cancel, the socket events and
// the error policy.
#include "app/MainWindow.h"

#include "net/HostAddresses.h"
#include "net/SocketComponent.h"
#include "platform/ui/Ui.h"
#include "platform/winsock/WinSock.h"
#include "settings/SessionSettings.h"

void MainWindow::showSetupMissing()
{
    ui::messageBox("Enter IP addres and port in setup box first!", "Information",
                   ui::Icon::Information, ui::Buttons::Ok);
}

// The name's first IPv4 address, else its first IPv6 one; the name itself when it has neither.
QString MainWindow::resolveHost(const QString& name)
{
    const auto addresses = hostAddresses(name, 0);
    return addresses.empty() ? name : Endpoint(addresses.front()).addressText();
}

bool MainWindow::usesUdp() const { return udpThisRun_ || sessionSettings.useUdp; }

bool MainWindow::keepsListening() const
{
    return keepListeningThisRun_ || sessionSettings.keepListening;
}

void MainWindow::connectToPeer()
{
    if (sessionSettings.hostAddress.isEmpty() || sessionSettings.portText.isEmpty()) {
        showSetupMissing();
        return;
    }
    enterState(SessionState::Opening);
    addTranscriptLine("Resolving IP addres...", TranscriptColour::Black);
    // UDP has no connect to try: the peer is set, and the line after says so.
    if (!usesUdp())
        addTranscriptLine("Trying connect " + resolveHost(sessionSettings.hostAddress) + " at port "
                              + sessionSettings.portText,
                          TranscriptColour::Black);
    socket->setProtocol(usesUdp() ? SocketComponent::Protocol::Udp
                                  : SocketComponent::Protocol::Tcp);
    socket->setPort(sessionSettings.portText);
    // The component looks the name up again and tries its addresses in the same order, the one
    // just shown first; each that fails before the last is told here, with the next one.
    socket->setHost(sessionSettings.hostAddress);
    socket->onConnectAttemptFailed = ui::guarded(
        [this](SocketComponent*, const QString& next, int error, const QString& message) {
            addTranscriptLine("*** Error " + QString::number(error) + ": " + message,
                              TranscriptColour::Red);
            addTranscriptLine("Trying connect " + next + " at port " + socket->port(),
                              TranscriptColour::Black);
        });
    socket->setUsesTls(sessionSettings.useTls && !usesUdp());
    socket->connectToHost();
}

// Asked once per session, while the handshake waits; the connection may end meanwhile.
void MainWindow::askCertificateTrust()
{
    const TlsSession* tls = socket->tlsSession();
    const TlsCertificateInfo certificate = tls->peerCertificate();
    const QString text =
        "The certificate of " + socket->host() + " did not verify: "
        + tls->verificationProblems().join(", ") + ".\r\n\r\nSubject: " + certificate.subject
        + "\r\nIssuer: " + certificate.issuer + "\r\n\r\nSHA-256 fingerprint:\r\n"
        + certificate.sha256Fingerprint + "\r\n\r\nGo on with this certificate for this session?";
    const ui::Answer answer =
        ui::messageBox(text, "Certificate not verified", ui::Icon::Warning, ui::Buttons::YesNo);
    tls = socket->tlsSession();
    if (!tls || tls->state() != TlsSession::State::AwaitingTrust)
        return;
    if (answer == ui::Answer::Yes) {
        socket->acceptCertificate();
        return;
    }
    socket->refuseCertificate();
    endUnopenedTlsSession("*** Certificate refused", TranscriptColour::Black);
}

// Checked before listening, so that a person hears of a missing or unusable file at once
// rather than from the first client's failed handshake.
bool MainWindow::tlsServerFilesUsable()
{
    if (sessionSettings.tlsCertificateFile.isEmpty() || sessionSettings.tlsKeyFile.isEmpty()) {
        addTranscriptLine("*** TLS needs a certificate file and a key file: choose them in Options",
                          TranscriptColour::Red);
        return false;
    }
    const auto probe =
        TlsSession::server(sessionSettings.tlsCertificateFile, sessionSettings.tlsKeyFile);
    if (probe->state() == TlsSession::State::Failed) {
        addTranscriptLine("*** TLS: " + probe->errorText(), TranscriptColour::Red);
        return false;
    }
    return true;
}

// A client's session: the server's certificate too; a listener asks none of its client.
void MainWindow::addTlsSessionLines()
{
    const TlsSession* tls = socket->tlsSession();
    addTranscriptLine("Protocol: " + tls->protocol(), TranscriptColour::Black);
    addTranscriptLine("Cipher: " + tls->cipher(), TranscriptColour::Black);
    if (!tls->isClient())
        return;
    const TlsCertificateInfo certificate = tls->peerCertificate();
    addTranscriptLine("Subject: " + certificate.subject, TranscriptColour::Black);
    addTranscriptLine("Issuer: " + certificate.issuer, TranscriptColour::Black);
    addTranscriptLine("Expires: " + certificate.expiry, TranscriptColour::Black);
    addTranscriptLine("SHA-256 fingerprint: " + certificate.sha256Fingerprint,
                      TranscriptColour::Black);
    if (!tls->verificationProblems().isEmpty())
        addTranscriptLine(
            "Certificate accepted for this session: " + tls->verificationProblems().join(", "),
            TranscriptColour::Black);
}

// The connection is closed already. A session that was open ends as after a reset; a handshake
// that failed, as after a failed connect.
void MainWindow::onTlsFailed(const QString& reason)
{
    if (!isConnected()) {
        endUnopenedTlsSession("*** TLS handshake failed: " + reason, TranscriptColour::Red);
        return;
    }
    addTranscriptLine("*** TLS error: " + reason, TranscriptColour::Red);
    addTranscriptLine("-", TranscriptColour::Red);
    returnToIdle();
}

// The connection is closed already; the window returns to idle as after a failed connect.
void MainWindow::endUnopenedTlsSession(const QString& line, const QColor& colour)
{
    addTranscriptLine(line, colour);
    addTranscriptLine("-", TranscriptColour::Black);
    returnToIdle();
}

void MainWindow::startSession(const std::optional<QString>& host,
                              const std::optional<QString>& port, SessionStart start, bool udp,
                              bool keepListening)
{
    udpThisRun_ = udp;
    keepListeningThisRun_ = keepListening;
    if (host || port) {
        sessionSettings.hostAddress = host.value_or(sessionSettings.hostAddress);
        sessionSettings.portText = port.value_or(sessionSettings.portText);
        // A listener takes every local address, whatever the host: a listen asked for on the
        // command line needs no stored host.
        if (start == SessionStart::Listen && sessionSettings.hostAddress.isEmpty())
            sessionSettings.hostAddress = "0.0.0.0";
        enterState(setUpState());
    }
    ui::runGuarded([&] {
        if (start == SessionStart::Connect)
            connectToPeer();
        else if (start == SessionStart::Listen)
            listenForPeer();
    });
}

void MainWindow::listenForPeer()
{
    if (sessionSettings.hostAddress.isEmpty() || sessionSettings.portText.isEmpty()) {
        showSetupMissing();
        return;
    }
    const bool udp = usesUdp();
    if (sessionSettings.useTls && !udp && !tlsServerFilesUsable())
        return;
    addTranscriptLine((udp ? "Listening for UDP datagrams at port " : "Listening at port ")
                          + sessionSettings.portText + "...",
                      TranscriptColour::Black);
    enterState(SessionState::Opening);
    datagramEnd_ = {};
    socket->setProtocol(udp ? SocketComponent::Protocol::Udp : SocketComponent::Protocol::Tcp);
    socket->setUsesTls(sessionSettings.useTls && !udp);
    socket->setTlsCertificateFile(sessionSettings.tlsCertificateFile);
    socket->setTlsKeyFile(sessionSettings.tlsKeyFile);
    socket->setPort(sessionSettings.portText);
    socket->setHost(sessionSettings.hostAddress);
    socket->setListensOnAddressOnly(sessionSettings.listenAddressOnly);
    // The design's backlog of 5 for the first connection; a listener that keeps listening holds
    // a burst of clients connecting at once (the system caps it) rather than leaving them to
    // retry their handshakes for seconds.
    socket->setListenBacklog(keepsListening() ? 1024 : 5);
    socket->startListening();
    // A listener that could not be opened has returned the window to idle already.
    if (state_ != SessionState::Opening)
        return;
    if (const int error = socket->ipv6ListenError())
        addTranscriptLine("*** Not listening on IPv6: Error " + QString::number(error) + ": "
                              + SocketComponent::errorText(error),
                          TranscriptColour::Red);
    if (keepsListening())
        enterState(SessionState::Serving);
    else
        enterState(udp ? SessionState::UdpListening : SessionState::Listening);
}

void MainWindow::onSessionAvailable(int)
{
    if (state_ == SessionState::Serving) {
        acceptPeer();
        return;
    }
    if (socket->acceptSession() < 0) {
        // Not a session: back to idle (the error policy may have done so already, or kept quiet
        // for 10022 and 10038).
        returnToIdle();
        return;
    }
    // Over TLS the session is accepted once its handshake is done (onTlsSessionAccepted); the
    // listener is not needed meanwhile.
    if (socket->tlsSession()) {
        socket->cancelListen();
        return;
    }
    openAcceptedSession(socket->dataSocket());
}

void MainWindow::openAcceptedSession(int data)
{
    const Endpoint peer = socket->peerEndpoint(data);
    addTranscriptLine(
        "Accepting connection from " + peer.addressText() + " at port " + socket->port(),
        TranscriptColour::Black);
    if (socket->tlsSession())
        addTlsSessionLines();
    else
        socket->cancelListen();
    addTranscriptLine("", TranscriptColour::Black);
    recordSessionStart(data, false);
    enterState(SessionState::Accepted);
}

void MainWindow::onSessionConnected(int connection)
{
    if (socket->protocol() == SocketComponent::Protocol::Udp) {
        openDatagramPeer();
        return;
    }
    const Endpoint peer = socket->peerEndpoint(connection);
    addTranscriptLine(
        "Connected to " + peer.addressText() + " at port " + QString::number(peer.port()),
        TranscriptColour::Black);
    if (socket->tlsSession())
        addTlsSessionLines();
    addTranscriptLine("", TranscriptColour::Black);
    recordSessionStart(connection, true);
    enterState(SessionState::Connected);
}

// Nothing went out: the peer may not be there, which only a reply (or a refusal) tells.
void MainWindow::openDatagramPeer()
{
    const Endpoint peer = socket->datagramPeer();
    addTranscriptLine("UDP peer " + peer.addressText() + " at port " + QString::number(peer.port())
                          + " set: nothing connects, each line goes out as one datagram",
                      TranscriptColour::Black);
    addTranscriptLine("", TranscriptColour::Black);
    recordDatagramSession(socket->datagramLocalEnd(), peer, true);
    datagramEnd_ = peer;
    enterState(SessionState::UdpPeer);
}

void MainWindow::onSessionClosed(int)
{
    // Without the peer's close_notify, a cut made in transit cannot be told from the end.
    const TlsSession* tls = socket->tlsSession();
    if (tls && tls->closedWithoutNotify())
        addTranscriptLine(
            "*** The peer closed without a TLS close_notify: the data may be cut short",
            TranscriptColour::Red);
    addTranscriptLine("*** Connection terminated", TranscriptColour::Black);
    addTranscriptLine("-", TranscriptColour::Black);
    // The peer is waiting for this end's close too (a half-closed peer would wait for ever).
    socket->closeConnection();
    returnToIdle();
}

void MainWindow::onSocketError(int, int error, const QString& message)
{
    if (error == winsock::WSAEINVAL || error == winsock::WSAENOTSOCK)
        return;
    // A listener that keeps listening goes on after a failed accept; its peers tell their own.
    if (state_ == SessionState::Serving) {
        addTranscriptLine("*** Error " + QString::number(error) + ": " + message,
                          TranscriptColour::Red);
        return;
    }
    // UDP has no connection to lose: a datagram that failed is told, and the next may go.
    if (isDatagramSession(state_)) {
        if (error == winsock::WSAECONNRESET)
            addTranscriptLine("*** Port unreachable: " + socket->datagramPeer().text()
                                  + " refused the datagram (ICMP)",
                              TranscriptColour::Red);
        else
            addTranscriptLine("*** Error " + QString::number(error) + ": " + message,
                              TranscriptColour::Red);
        // A file with a datagram missing is not the file: its send ends here.
        fileSender->stop("a datagram failed (error " + QString::number(error) + ")");
        return;
    }
    if (error == winsock::WSAECONNRESET) {
        addTranscriptLine("*** Connection reseted by peer", TranscriptColour::Red);
        addTranscriptLine("-", TranscriptColour::Red);
        returnToIdle();
        return;
    }
    // The session ended here, not when the box below is closed.
    recordSessionEnd();
    addTranscriptLine("*** Error " + QString::number(error) + ": " + message,
                      TranscriptColour::Red);
    addTranscriptLine("-", TranscriptColour::Red);
    ui::messageBox("Winsock error " + QString::number(error) + ":\r\n" + message, "Error",
                   ui::Icon::Error, ui::Buttons::Ok);
    addTranscriptLine("*** Connection Terminated", TranscriptColour::Black);
    addTranscriptLine("-", TranscriptColour::Black);
    returnToIdle();
}

void MainWindow::cancelSession()
{
    if (replay_) {
        addTranscriptLine("*** Replay cancelled by user", TranscriptColour::Black);
        addTranscriptLine("-", TranscriptColour::Black);
        endReplay();
        return;
    }
    tellDroppedDatagrams();
    const bool inSession = isConnected();
    socket->cancelListen();
    socket->abortConnection();
    addTranscriptLine(inSession ? "*** Connection terminated by user" : "*** Cancel pressed !",
                      TranscriptColour::Black);
    addTranscriptLine("-", TranscriptColour::Black);
    returnToIdle();
}

// The main window's session state: the one place that enters a state, and the way back to idle.
#include "app/MainWindow.h"

#include "app/PeerSelector.h"
#include "controls/TranscriptView.h"
#include "net/Endpoint.h"
#include "net/SocketComponent.h"
#include "settings/SessionSettings.h"

#include <QLabel>
#include <QToolButton>

#include <utility>

SessionState MainWindow::setUpState() const
{
    const bool ready =
        !sessionSettings.hostAddress.isEmpty() && !sessionSettings.portText.isEmpty();
    return ready ? SessionState::Idle : SessionState::NoSetup;
}

// The commands follow the state at every change; the status panels change where the session
// does: when a listener or a session opens, and when the window comes back from one. Until the
// first session they keep the texts they were made with.
void MainWindow::enterState(SessionState next)
{
    const SessionState previous = std::exchange(state_, next);
    // The statistics' session is the time data flows: from the connection (or the first bound
    // port, the listener that keeps listening, or the replay's start) to the way back to idle.
    const auto flows = [](SessionState state) {
        return isInSession(state) || state == SessionState::Replaying
               || state == SessionState::Serving;
    };
    if (flows(next) && !flows(previous))
        traffic_.beginSession(isDatagramSession(next) || servesDatagrams());
    else if (!flows(next) && flows(previous))
        traffic_.endSession();
    const SessionCommands commands = commandsFor(next);
    connectAction->setEnabled(commands.connect);
    connectButton->setEnabled(commands.connect);
    listenAction->setEnabled(commands.listen);
    listenButton->setEnabled(commands.listen);
    cancelAction->setEnabled(commands.cancel);
    cancelButton->setEnabled(commands.cancel);
    setupAction->setEnabled(commands.setup);
    setupButton->setEnabled(commands.setup);
    // A replay connects to the host and port as Connect does.
    replayAction->setEnabled(commands.connect);
    updateToolCommands();
    // "Send to" and its keys belong to the listener that keeps listening.
    const bool serving = next == SessionState::Serving;
    previousPeerAction->setEnabled(serving);
    nextPeerAction->setEnabled(serving);
    // The peer column comes with the first peer-keeping listen and stays, with its tags, until
    // the transcript is cleared.
    if (serving)
        transcript->setShowsPeers(true);
    showPeerStatistics(serving);
    if (peerSelector->isVisibleTo(this) != serving) {
        peerSelector->setVisible(serving);
        placeSessionControls();
    }

    const int data = socket->dataSocket();
    // The local panel shows the machine's first address, as it always has, whatever address the
    // socket has; an IPv6 socket shows its own endpoint, which that IPv4 address cannot stand for.
    const auto localText = [this](int s, const QString& port) {
        const Endpoint local = socket->localEndpoint(s);
        return local.family() == Endpoint::Family::IPv6 ? local.text()
                                                        : socket->localHostAddress() + ":" + port;
    };
    switch (next) {
    case SessionState::NoSetup:
    case SessionState::Idle:
        if (isBusy(previous))
            showStatus("Disconnected", "N/A", "N/A");
        break;
    case SessionState::Opening:
        break;
    case SessionState::Listening:
        showStatus("Listening", "N/A", localText(socket->listenSocket(), socket->port()));
        break;
    case SessionState::Connected:
        showStatus("Connected", socket->peerEndpoint(data).text(),
                   localText(data, QString::number(socket->localEndpoint(data).port())));
        break;
    case SessionState::Accepted:
        showStatus("Connected", socket->peerEndpoint(data).text(), localText(data, socket->port()));
        break;
    case SessionState::Replaying:
        break;  // the panels change once the replay's connection opens
    case SessionState::UdpPeer:
        showStatus("UDP peer set", socket->datagramPeer().text(),
                   localText(data, QString::number(socket->localEndpoint(data).port())));
        break;
    case SessionState::Serving: {
        // Entered again whenever a peer comes or goes, and when "Send to" changes.
        const auto [status, remote] = servingPanels();
        showStatus(status, remote, localText(socket->listenSocket(), socket->port()));
        break;
    }
    case SessionState::UdpListening: {
        // Entered again whenever another sender becomes the one that typed lines go to.
        const Endpoint sender = socket->datagramPeer();
        showStatus("UDP listening", sender.isValid() ? sender.text() : "N/A",
                   localText(socket->listenSocket(), socket->port()));
        break;
    }
    }
}

void MainWindow::showStatus(const QString& status, const QString& remote, const QString& local)
{
    connectionStatusPanel->setText("Connection status: " + status);
    remoteAddressPanel->setText("Remote IP address: " + remote);
    localAddressPanel->setText("Local IP address: " + local);
}

// Every way back from a connect, a listen or a session: its record closed, no listener left open.
void MainWindow::returnToIdle()
{
    tellDroppedDatagrams();
    endSessionTools();
    endPeers();
    recordSessionEnd();
    socket->cancelListen();
    enterState(SessionState::Idle);
}

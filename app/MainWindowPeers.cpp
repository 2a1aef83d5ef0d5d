// The main window's listener that keeps listening: every connection accepted into a peer of its
// own, or over UDP every source a peer, numbered, received and ended apart; lines to the peers
// that "Send to" chooses.
#include "app/MainWindow.h"

#include "app/PeerSelector.h"
#include "controls/TranscriptView.h"
#include "net/SocketComponent.h"
#include "platform/ui/Ui.h"
#include "platform/winsock/WinSock.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <utility>

namespace {
QString peerText(const Endpoint& remote)
{
    return remote.addressText() + " at port " + QString::number(remote.port());
}

// Completes the refusal lines of both acceptPeer and openSource: a limit of 1 gives "1 peer at
// once is the limit", a limit of 3 gives "3 peers at once is the limit".
QString limitText(int limit)
{
    return QString::number(limit) + (limit == 1 ? " peer" : " peers") + " at once is the limit";
}
}  // namespace

// Builds the "Send to" box hidden and its two stepping keys disabled. Peers enter it in openPeer
// and openSource and leave it through unlistPeer or endPeers.
void MainWindow::createPeerSelector()
{
    peerSelector = new PeerSelector(sessionBox);
    peerSelector->setObjectName("peerSelector");
    peerSelector->setToolTip("Send to (Ctrl+PgUp, Ctrl+PgDown)");
    peerSelector->setAccessibleName("Send to");
    peerSelector->setFixedWidth(180);
    peerSelector->hide();
    // servingPanels takes its text from the chosen peer, so a new choice enters Serving again. In
    // another state a change of choice does nothing here.
    connect(peerSelector, &QComboBox::currentIndexChanged, this, [this] {
        if (state_ == SessionState::Serving)
            enterState(SessionState::Serving);
    });
    connect(peerSelector, &PeerSelector::disconnectRequested, this,
            ui::guarded([this](quint32 number) { disconnectPeer(number); }));
    // Beside the input line, which keeps the focus: the keys choose without the mouse.
    const auto stepAction = [this](const char* name, const QKeySequence& key, int step) {
        // The shortcut works only for an action that belongs to a widget, so the action is added
        // to the window as well as being its child. While it is disabled, its key does nothing.
        auto* a = new QAction(this);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        addAction(a);
        // The selector is the connection's context, so the connection goes with it and the lambda
        // can't run on a deleted selector.
        connect(a, &QAction::triggered, peerSelector,
                [this, step] { peerSelector->stepChoice(step); });
        return a;
    };
    previousPeerAction = stepAction("previousPeerAction", QKeySequence("Ctrl+PgUp"), -1);
    nextPeerAction = stepAction("nextPeerAction", QKeySequence("Ctrl+PgDown"), 1);
}

// Asks the socket, whose protocol was set when listening began, and not usesUdp(), which follows
// the current settings.
bool MainWindow::servesDatagrams() const
{
    return state_ == SessionState::Serving && socket->protocol() == SocketComponent::Protocol::Udp;
}

// Called from onSessionAvailable while Serving. It takes the connection off the listener, turns it
// away at the limit, or hands it to peers_ and wires it. A plain TCP peer opens here; a TLS one
// stays at number 0 until its handshake ends.
void MainWindow::acceptPeer()
{
    std::unique_ptr<SocketComponent> accepted = socket->acceptPeer();
    if (!accepted)
        return;  // told by the error policy; the listener goes on
    // Read before the move below, which leaves accepted empty.
    const Endpoint remote = accepted->peerEndpoint(accepted->dataSocket());
    // A stored limit of 0 or less counts as 1, so a listener can still take one peer.
    const int limit = std::max(sessionSettings.peerLimit, 1);
    // Compared before the new peer is added: with a limit of 3, a connection that finds two peers
    // is let in and one that finds three is closed.
    if (peers_.size() >= std::size_t(limit)) {
        // Deleting it closes its socket at once.
        accepted.reset();
        addPeerLine(
            0, "*** Connection from " + peerText(remote) + " closed at once: " + limitText(limit),
            TranscriptColour::Red);
        return;
    }
    // peers_ owns the component from here on. The raw pointer serves as the key by which the
    // handlers find the entry again.
    SocketComponent* peer = peers_.add(std::move(accepted), remote).socket.get();
    wirePeer(peer);
    // Over TLS the peer opens once its handshake is done (onTlsSessionAccepted).
    if (!peer->tlsSession())
        openPeer(peer);
}

// Each callback passes on the component that raised it, and the handlers look that up in peers_.
// An event for a peer no longer there therefore finds nothing and is dropped, instead of reaching
// another peer.
void MainWindow::wirePeer(SocketComponent* peer)
{
    peer->onDataAvailable = ui::guarded([this](SocketComponent* p, int) { onPeerData(p); });
    peer->onSessionClosed = ui::guarded([this](SocketComponent* p, int) { onPeerClosed(p); });
    peer->onErrorOccurred =
        ui::guarded([this](SocketComponent* p, int, int error, const QString& message) {
            onPeerError(p, error, message);
        });
    peer->onTlsSessionAccepted = ui::guarded([this](SocketComponent* p, int) { openPeer(p); });
    peer->onTlsFailed = ui::guarded(
        [this](SocketComponent* p, int, const QString& reason) { onPeerTlsFailed(p, reason); });
    // Each peer reports here when it can take more, but a file goes to one peer at a time: only
    // the one the file sender is using may move it forward.
    peer->onDataNeeded = ui::guarded([this](SocketComponent* p, int) {
        if (fileSender->socket() == p)
            fileSender->dataNeeded();
    });
}

// Turns an added peer into a numbered one, for plain TCP straight from acceptPeer and for TLS
// after the handshake. The order matters: the session record comes first, because the number is
// given together with the record's index.
void MainWindow::openPeer(SocketComponent* peer)
{
    PeerSessions::Peer* found = peers_.find(peer);
    if (!found)
        return;
    const int data = peer->dataSocket();
    recordSessionStart(peer->localEndpoint(data), found->remote, false);
    // The record just started is the last one, so its index is size minus one: with two earlier
    // records it is 2. The peer keeps this index to end its own record later.
    const quint32 number = peers_.open(*found, sessions_.size() - 1);
    sessions_.back().peerNumber = number;
    // Matchers of its own, so that what one peer sends isn't matched together with another's data.
    found->matchers = freshMatchers();
    addPeerLine(
        number,
        "Accepting connection from " + peerText(found->remote) + " as #" + QString::number(number),
        TranscriptColour::Black);
    if (const TlsSession* tls = peer->tlsSession()) {
        addPeerLine(number, "Protocol: " + tls->protocol(), TranscriptColour::Black);
        addPeerLine(number, "Cipher: " + tls->cipher(), TranscriptColour::Black);
    }
    // Only now can the peer be chosen; one still in its handshake has no number to send to.
    peerSelector->addPeer(number, found->remote);
    enterState(SessionState::Serving);
}

// As for one connection: while receiving is held back, TCP slows this peer.
void MainWindow::onPeerData(SocketComponent* peer)
{
    // Returning without reading leaves the bytes in the socket.
    if (receivingHeldBack())
        return;
    PeerSessions::Peer* found = peers_.find(peer);
    if (!found)
        return;
    addPeerData(found->number, peer->receiveInPlace(), TranscriptColour::Navy);
    takeReceivedEntry(found);
}

// Handles an orderly close by the peer. The warning about a missing close_notify has to come
// before endPeer, which removes the entry that the number is read from.
void MainWindow::onPeerClosed(SocketComponent* peer)
{
    const PeerSessions::Peer* found = peers_.find(peer);
    if (!found)
        return;
    const TlsSession* tls = peer->tlsSession();
    if (tls && tls->closedWithoutNotify())
        addPeerLine(found->number,
                    "*** The peer #" + QString::number(found->number)
                        + " closed without a TLS close_notify: the data may be cut short",
                    TranscriptColour::Red);
    endPeer(peer, "*** Connection #" + QString::number(found->number) + " terminated",
            TranscriptColour::Black);
}

// Invalid-argument and not-a-socket errors are passed over, as in onSocketError. Any other error
// ends this peer alone, with no message box, and the listener and the other peers go on.
void MainWindow::onPeerError(SocketComponent* peer, int error, const QString& message)
{
    const PeerSessions::Peer* found = peers_.find(peer);
    if (!found || error == winsock::WSAEINVAL || error == winsock::WSAENOTSOCK)
        return;
    const QString name = "*** Connection #" + QString::number(found->number);
    endPeer(peer,
            error == winsock::WSAECONNRESET
                ? name + " reseted by peer"
                : name + " ended: Error " + QString::number(error) + ": " + message,
            TranscriptColour::Red);
}

// The connection is closed already: a handshake that failed ends a peer that never opened.
void MainWindow::onPeerTlsFailed(SocketComponent* peer, const QString& reason)
{
    const PeerSessions::Peer* found = peers_.find(peer);
    if (!found)
        return;
    endPeer(
        peer,
        found->number == 0
            ? "*** TLS handshake with " + peerText(found->remote) + " failed: " + reason
            : "*** Connection #" + QString::number(found->number) + " ended: TLS error: " + reason,
        TranscriptColour::Red);
}

void MainWindow::disconnectPeer(quint32 number)
{
    const PeerSessions::Peer* found = peers_.find(number);
    if (!found)
        return;
    // A UDP source has no socket of its own, so there is nothing to close: it is only forgotten. A
    // connection goes through endPeer, which closes it.
    if (!found->socket)
        forgetSource(number);
    else
        endPeer(found->socket.get(),
                "*** Connection #" + QString::number(number) + " closed by user",
                TranscriptColour::Black);
}

// As onPeerData for a connection's chunk; the system's drops are told as without peers.
void MainWindow::receivePeerDatagram(int s)
{
    const std::optional<SocketComponent::Datagram> datagram = takeDatagram(s);
    if (!datagram)
        return;
    // All sources share the listening socket, so the sender's address and port tell them apart:
    // two ports on one host are two peers.
    PeerSessions::Peer* found = peers_.find(datagram->source);
    if (!found)
        found = openSource(datagram->source, datagram->destination);
    // openSource gives null at the limit, and the datagram, already taken from the socket, is
    // dropped.
    if (!found)
        return;
    addPeerData(found->number, datagram->bytes, TranscriptColour::Navy);
    takeReceivedEntry(found);
}

// A source has no handshake and no close: its first datagram opens it. Past the limit its
// datagrams are dropped, told once, until a peer leaves room.
PeerSessions::Peer* MainWindow::openSource(const Endpoint& source, const Endpoint& destination)
{
    const int limit = std::max(sessionSettings.peerLimit, 1);
    if (peers_.size() >= std::size_t(limit)) {
        // A refused source may go on sending, so it is remembered and told once, not for each
        // datagram.
        if (std::find(refusedSources_.begin(), refusedSources_.end(), source)
            == refusedSources_.end()) {
            refusedSources_.push_back(source);
            addPeerLine(0,
                        "*** Datagrams from " + peerText(source) + " dropped: " + limitText(limit),
                        TranscriptColour::Red);
        }
        return nullptr;
    }
    // Once let in, the source is no longer counted as refused; if it leaves and is refused again
    // later, that is told anew.
    std::erase(refusedSources_, source);
    PeerSessions::Peer& peer = peers_.addSource(source);
    // The datagram's destination stands as the local end of the record. The record must exist
    // before peers_.open below, which takes its index.
    recordDatagramSession(destination, source, false);
    const quint32 number = peers_.open(peer, sessions_.size() - 1);
    sessions_.back().peerNumber = number;
    peer.matchers = freshMatchers();
    addPeerLine(number, "Datagrams from " + peerText(source) + " as #" + QString::number(number),
                TranscriptColour::Black);
    peerSelector->addPeer(number, source);
    enterState(SessionState::Serving);
    return &peer;
}

// The number must belong to an open source, as disconnectPeer has checked. The record is ended
// while the entry still holds its index, and the entry is removed last but for the refresh. No
// datagram goes out, so the other side isn't told.
void MainWindow::forgetSource(quint32 number)
{
    addPeerLine(number,
                "*** Peer #" + QString::number(number)
                    + " forgotten by user: its next datagram makes a new peer",
                TranscriptColour::Black);
    recordSessionEnd(peers_.find(number)->record);
    unlistPeer(number);
    peers_.remove(number);
    enterState(SessionState::Serving);
}

// The common way out for a connection, whether the peer closed, an error came, TLS failed or the
// user disconnected it. A second call for the same peer finds no entry and does nothing.
void MainWindow::endPeer(SocketComponent* peer, const QString& line, const QColor& colour)
{
    const PeerSessions::Peer* found = peers_.find(peer);
    if (!found)
        return;
    const quint32 number = found->number;
    // Stopped before the socket is closed, so the file sender doesn't go on with a connection that
    // is ending.
    if (fileSender->socket() == peer)
        fileSender->stop("the connection closed");
    addPeerLine(number, line, colour);
    // A peer that never opened has no record to end and no entry in the selector.
    if (number != 0) {
        recordSessionEnd(found->record);
        unlistPeer(number);
    }
    // The peer waits for this end's close too (a half-closed peer would wait for ever).
    peer->closeConnection();
    peers_.remove(peer);
    enterState(SessionState::Serving);
}

// The choice is compared before the removal, which may change it. A repeat stops only if its one
// chosen peer leaves; with no single peer chosen it goes on for the others.
void MainWindow::unlistPeer(quint32 number)
{
    if (peerSelector->chosenPeer() == number)
        stopRepeat(QString("*** Repeat stopped: peer #%1 left").arg(number));
    peerSelector->removePeer(number);
}

// Records are ended first, while the numbers still lead to them. Only open peers have one, but the
// second loop goes over the sockets, so that connections still in a handshake are aborted too.
void MainWindow::endPeers()
{
    for (const quint32 number : peers_.openNumbers())
        recordSessionEnd(peers_.find(number)->record);
    // Each closes with a reset, as a connection does at Cancel, and goes from the event loop.
    for (SocketComponent* peer : peers_.sockets())
        peer->abortConnection();
    peers_.restart();
    // The next run of the listener tells its refusals afresh.
    refusedSources_.clear();
    peerSelector->reset();
}

// Outside Serving the file goes over the window's own socket. With exactly one open peer that one
// is taken whatever the selector says; with several, one must be chosen. The result can be null.
SocketComponent* MainWindow::fileTarget()
{
    if (state_ != SessionState::Serving)
        return socket;
    const std::vector<quint32> numbers = peers_.openNumbers();
    const quint32 chosen = numbers.size() == 1 ? numbers.front() : peerSelector->chosenPeer();
    if (const PeerSessions::Peer* peer = peers_.find(chosen))
        return peer->socket.get();
    addTranscriptLine("*** Send File goes to one peer: choose it in Send to",
                      TranscriptColour::Red);
    return nullptr;
}

// Drops the records of ended sessions and starts those of open peers anew at the given time. With
// peers on records 1 and 4 of five, the two copies become records 0 and 1, and each peer's index
// is changed to match.
void MainWindow::restartPeerRecords(qint64 now)
{
    std::vector<SessionRecord> kept;
    for (const quint32 number : peers_.openNumbers()) {
        PeerSessions::Peer* peer = peers_.find(number);
        // A copy from the old list, which must stay whole until the loop ends, as later peers
        // still hold indexes into it.
        SessionRecord session = sessions_[peer->record];
        session.firstEntry = 0;
        session.start = now;
        peer->record = kept.size();
        kept.push_back(session);
    }
    sessions_ = std::move(kept);
}

// Each peer its own entry, so that each one's record holds what went to it.
void MainWindow::sendToPeers(quint32 target, const QByteArray& bytes, const QColor& colour)
{
    // Target 0 means every open peer. The numbers are a copy, so a peer that ends during the loop
    // doesn't disturb it. With three peers, 10 bytes go out three times and add 30 to the window's
    // total, 10 to each peer's.
    const std::vector<quint32> numbers =
        target != 0 ? std::vector<quint32>{target} : peers_.openNumbers();
    for (const quint32 number : numbers) {
        // A send that failed may have ended the peer.
        PeerSessions::Peer* found = peers_.find(number);
        if (!found)
            continue;
        // A source without a socket is answered through the listening socket, addressed to it.
        if (found->socket)
            found->socket->sendText(bytes);
        else
            socket->sendDatagramTo(found->remote, bytes);
        traffic_.sent(bytes.size());
        found->traffic.sent.add(bytes.size());
        addPeerData(number, bytes, colour);
    }
}

// Gives the status text and the peer text. No open peer gives "Listening" and "N/A"; three with
// none chosen give "3 peers" and "every peer"; with #2 chosen the second text is "#2" and its
// address.
std::pair<QString, QString> MainWindow::servingPanels()
{
    const std::size_t count = peers_.openCount();
    const quint32 chosen = peerSelector->chosenPeer();
    const QString status = count == 0
                               ? QString("Listening")
                               : QString("%1 %2").arg(count).arg(count == 1 ? "peer" : "peers");
    if (const PeerSessions::Peer* peer = peers_.find(chosen))
        return {status, "#" + QString::number(chosen) + " " + peer->remote.text()};
    return {status, count > 0 ? QString("every peer") : QString("N/A")};
}

// A UDP source's datagrams each stand alone.
void MainWindow::addPeerData(quint32 peer, QByteArrayView bytes, const QColor& colour)
{
    const PeerSessions::Peer* found = peers_.find(peer);
    if (found && !found->socket)
        transcript->addDatagram(bytes, colour, peer);
    else
        transcript->addLine(bytes, colour, peer);
}

// Peer 0 marks a line that belongs to no numbered peer, such as a refusal at the limit.
void MainWindow::addPeerLine(quint32 peer, const QString& text, const QColor& colour)
{
    transcript->addStatusLine(text, colour, peer);
}

// Of the peers a datagram goes to, the one whose family carries the shortest (IPv4's).
Endpoint MainWindow::datagramTarget()
{
    // While one peer is being answered it comes before the choice in the selector; if neither
    // names a peer, all open ones are compared.
    const quint32 target = answeringPeer_ != 0 ? answeringPeer_ : peerSelector->chosenPeer();
    Endpoint narrowest;
    for (const quint32 number : target != 0 ? std::vector<quint32>{target} : peers_.openNumbers()) {
        const PeerSessions::Peer* peer = peers_.find(number);
        // The first peer found is taken, and a later one replaces it only if its limit is strictly
        // smaller. With no peer the endpoint stays invalid.
        if (peer
            && (!narrowest.isValid()
                || SocketComponent::maximumDatagramSize(peer->remote)
                       < SocketComponent::maximumDatagramSize(narrowest)))
            narrowest = peer->remote;
    }
    return narrowest;
}

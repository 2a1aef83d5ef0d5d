// The main window's data path: sending typed lines, showing and capturing received data, the
// converted paste.
#include "app/MainWindow.h"

#include "app/LineEscapes.h"
#include "app/PeerSelector.h"

#include "controls/InputLine.h"
#include "controls/TranscriptAccessible.h"
#include "controls/TranscriptView.h"
#include "dialogs/OptionsDialog.h"
#include "net/Endpoint.h"
#include "net/SocketComponent.h"
#include "settings/SessionSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QScopedValueRollback>

#include <utility>

bool MainWindow::sendTypedLine()
{
    // The line stays, to go once a peer has come.
    if (state_ == SessionState::Serving && !isConnected()) {
        addTranscriptLine("*** No peer connected: the line was not sent", TranscriptColour::Black);
        return true;
    }
    if (!isConnected()) {
        addTranscriptLine("*** Not connected", TranscriptColour::Black);
        addTranscriptLine("-", TranscriptColour::Black);
        inputLine->clear();
        return false;
    }
    if (hexInputAction->isChecked())
        return sendHexLine();
    if (isDatagramSession(state_) || servesDatagrams())
        return sendTypedDatagram();
    // The line's only copy from here on: appended to and expanded in place. Without escapes the
    // history keeps the typed part of what is sent, sharing its buffer; with them it keeps the
    // typed text, and the expansion works on a copy.
    QByteArray line = inputLine->utf8();
    inputLine->clear();
    const qsizetype typed = line.size();
    const bool escaped = line.contains("\\n") || line.contains("\\r");
    if (escaped)
        history_.add(line);
    if (sessionSettings.addCrLf)
        line += lineEndingBytes(sessionSettings.lineEnding);
    line = expandLineEscapes(std::move(line));
    if (!escaped)
        history_.add(line, typed);
    // The line shows what goes out while the send runs (an error box may open meanwhile).
    inputLine->setUtf8(line);
    sendBytes(line, TranscriptColour::Green);
    inputLine->clear();
    return true;
}

// One Enter, one datagram: a line too long for it stays to be shortened, and nothing goes out.
bool MainWindow::sendTypedDatagram()
{
    const QByteArray typed = inputLine->utf8();
    QByteArray line = typed;
    if (sessionSettings.addCrLf)
        line += lineEndingBytes(sessionSettings.lineEnding);
    line = expandLineEscapes(std::move(line));
    if (!datagramFits(line.size()))
        return true;
    history_.add(typed);
    inputLine->clear();
    if (state_ == SessionState::Serving)
        sendToPeers(peerSelector->chosenPeer(), line, TranscriptColour::Green);
    else
        sendDatagram(line, TranscriptColour::Green);
    return true;
}

// Lines to a broadcast address or a group follow the answers of others in a record of their own.
void MainWindow::sendDatagram(const QByteArray& bytes, const QColor& colour)
{
    const Endpoint peer = socket->datagramPeer();
    if (peer != datagramEnd_) {
        recordDatagramSession(socket->datagramLocalEnd(), peer, true);
        datagramEnd_ = peer;
    }
    socket->sendText(bytes);
    traffic_.sent(bytes.size());
    transcript->addDatagram(bytes, colour);
}

// Saved messages, repeats and automatic replies: over UDP one datagram each, as a typed line.
void MainWindow::sendBytes(const QByteArray& bytes, const QColor& colour)
{
    // A listener's peers: automatic replies answer the peer whose data matched.
    if (state_ == SessionState::Serving) {
        if (!servesDatagrams() || datagramFits(bytes.size()))
            sendToPeers(answeringPeer_ != 0 ? answeringPeer_ : peerSelector->chosenPeer(), bytes,
                        colour);
    } else if (!isDatagramSession(state_)) {
        socket->sendText(bytes);
        traffic_.sent(bytes.size());
        transcript->addLine(bytes, colour);
    } else if (datagramFits(bytes.size())) {
        sendDatagram(bytes, colour);
    }
}

bool MainWindow::datagramFits(qsizetype size)
{
    const Endpoint to = state_ == SessionState::Serving ? datagramTarget() : socket->datagramPeer();
    if (!to.isValid()) {
        addTranscriptLine("*** Nobody to send to yet: lines go to the last sender",
                          TranscriptColour::Red);
        return false;
    }
    const int longest = SocketComponent::maximumDatagramSize(to);
    if (size <= longest)
        return true;
    const bool ipv6 = to.family() == Endpoint::Family::IPv6;
    addTranscriptLine("*** Not sent: " + QString::number(size)
                          + " bytes are more than one UDP datagram carries over "
                          + (ipv6 ? "IPv6" : "IPv4") + " (" + QString::number(longest) + ")",
                      TranscriptColour::Red);
    return false;
}

// A datagram from another end than the last one shows where it came from: a listener's new
// sender, who is the one typed lines go to from then on, or a host answering a broadcast or a
// group. What the system dropped meanwhile is told first.
void MainWindow::receiveDatagram(int s)
{
    const std::optional<SocketComponent::Datagram> datagram = takeDatagram(s);
    if (!datagram)
        return;
    if (datagram->source != datagramEnd_) {
        addTranscriptLine("Datagrams from " + datagram->source.addressText() + " at port "
                              + QString::number(datagram->source.port()),
                          TranscriptColour::Black);
        recordDatagramSession(datagram->destination, datagram->source, false);
        datagramEnd_ = datagram->source;
        if (state_ == SessionState::UdpListening)
            enterState(SessionState::UdpListening);
    }
    transcript->addDatagram(datagram->bytes, TranscriptColour::Navy);
    takeReceivedEntry();
}

bool MainWindow::receivingHeldBack() const
{
    return transcript->writesBehind() || captureWriter_.behind();
}

std::optional<SocketComponent::Datagram> MainWindow::takeDatagram(int s)
{
    if (receivingHeldBack())
        return std::nullopt;
    std::optional<SocketComponent::Datagram> datagram = socket->receiveDatagram(s);
    if (datagram && datagram->droppedBefore > 0)
        noteDroppedDatagrams(datagram->droppedBefore);
    return datagram;
}

// The system tells drops with the next datagram it delivers, which may be many times a burst.
void MainWindow::noteDroppedDatagrams(quint64 count)
{
    droppedUntold_ += count;
    if (!dropBurst_.isActive())
        dropBurst_.start();
}

void MainWindow::tellDroppedDatagrams()
{
    dropBurst_.stop();
    if (const quint64 count = std::exchange(droppedUntold_, 0))
        addTranscriptLine("*** " + QString::number(count)
                              + (count == 1 ? " datagram" : " datagrams")
                              + " dropped: the system had no room for them while the window was "
                                "behind",
                          TranscriptColour::Red);
}

void MainWindow::onDataAvailable(int s)
{
    if (socket->protocol() == SocketComponent::Protocol::Udp) {
        if (state_ == SessionState::Serving)
            receivePeerDatagram(s);
        else
            receiveDatagram(s);
        return;
    }
    // Over TLS, behind at most a receive's worth of plaintext.
    if (receivingHeldBack())
        return;
    // The new line is brought into view; a selection the user is making is left alone, so that
    // text can be copied while the peer keeps sending.
    transcript->addLine(socket->receiveInPlace(), TranscriptColour::Navy);
    takeReceivedEntry();
}

// The bytes are copied once, from the socket's buffer into the transcript, which the automatic
// replies and the capture then share. The switch and the capture's name are read as they are
// now: a change takes effect at the next chunk. An empty datagram has nothing for the capture.
void MainWindow::takeReceivedEntry(PeerSessions::Peer* peer)
{
    const qsizetype entry = transcript->entryCount() - 1;
    const TranscriptStore::Data chunk = transcript->entryData(entry);
    traffic_.received(chunk.size());
    if (peer)
        peer->traffic.received.add(chunk.size());
    receivedAnnouncer->entryAdded(entry);
    {
        // A reply may end the peer: nothing of it is used after.
        const QScopedValueRollback answering(answeringPeer_, peer ? peer->number : 0);
        answerAutomatically(chunk.view());
    }
    if (optionsDialog->captureEnabled() && chunk.size() > 0)
        captureWriter_.append(sessionSettings.captureFileName, chunk);
}

// One line where a hole in the file begins, one where it ends; told when the writer gets there,
// a moment after the chunk's own entry.
void MainWindow::takeCaptureProgress()
{
    for (const CaptureFile::Change& change : captureWriter_.takeChanges()) {
        if (change.kind == CaptureFile::Change::Failed)
            addTranscriptLine("*** Capture failed: " + change.reason, TranscriptColour::Red);
        else if (change.kind == CaptureFile::Change::Resumed)
            addTranscriptLine("*** Capture resumed", TranscriptColour::Black);
    }
    if (!captureWriter_.behind())
        resumeReceiving();
}

// The read left untaken above comes again, the close or reset behind those bytes only after
// them. Still behind, it is left again.
void MainWindow::resumeReceiving()
{
    socket->resumeReceiving();
    peers_.resumeReceiving();
}

void MainWindow::pasteConverted()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText())
        return;
    inputLine->insertUtf8(escapeLineBreaks(clipboard->text().toUtf8()));
}

void MainWindow::chooseCaptureFile()
{
    const qsizetype slash = sessionSettings.captureFileName.lastIndexOf('/');
    captureFileDialog.setDirectory(slash < 0 ? QString()
                                             : sessionSettings.captureFileName.left(slash + 1));
    if (captureFileDialog.exec()) {
        sessionSettings.captureFileName = captureFileDialog.selectedFile();
        optionsDialog->setCaptureFileName(sessionSettings.captureFileName);
    } else {
        optionsDialog->setCaptureFileNameUsable(false);
        optionsDialog->setCaptureEnabled(false);
    }
}

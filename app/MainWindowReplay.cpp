// The main window's replay: Commands > Replay Session... plays a saved session against the host
// and port of the setup and shows each turn in the transcript, a difference in red.
#include "app/MainWindow.h"

#include "controls/TranscriptView.h"
#include "net/Endpoint.h"
#include "platform/ui/Ui.h"
#include "replay/RecordedSession.h"
#include "replay/ReplayReport.h"
#include "replay/SessionReplay.h"
#include "settings/SessionSettings.h"

#include <QFileInfo>
#include <QLabel>

// Plays one stream of a capture file against the configured host and port as a run of its own,
// with replay_ set for as long as it lasts. The file is read and a stream chosen before anything
// changes state, so a failure there only leaves a red line. After that the replay reports through
// callbacks: the opening starts a session record, traffic is counted and shown, and the verdict
// ends the run. A finished replay, a cancelled one and one that fails to start all leave through
// endReplay, which returns the window to idle.
void MainWindow::replaySession()
{
    if (sessionSettings.hostAddress.isEmpty() || sessionSettings.portText.isEmpty()) {
        showSetupMissing();
        return;
    }
    const std::optional<QString> file = ui::getOpenFileName(
        "Replay session", {"Capture Files (*.pcap *.pcapng)", "All Files (*.*)"});
    // The dialog's loop may have let a session start.
    if (!file || state_ != SessionState::Idle)
        return;
    const QString name = QFileInfo(*file).fileName();
    const auto read = readCapture(*file);
    QString note;
    // A file that can't be read and a capture with no usable stream both end up as the QString
    // alternative, so the one check below tells either.
    const auto chosen = std::holds_alternative<Capture>(read)
                            ? chooseStream(std::get<Capture>(read), std::nullopt, false, note)
                            : std::variant<const RecordedStream*, QString>(std::get<QString>(read));
    if (const auto* error = std::get_if<QString>(&chosen)) {
        addTranscriptLine("*** Cannot replay " + name + ": " + *error, TranscriptColour::Red);
        return;
    }
    const RecordedStream& stream = *std::get<const RecordedStream*>(chosen);
    addTranscriptLine("Replaying " + name + ": " + stream.description(), TranscriptColour::Black);
    for (const QString& line : note.split('\n', Qt::SkipEmptyParts))
        addTranscriptLine(line, TranscriptColour::Black);

    SessionReplay::Options options;
    options.host = sessionSettings.hostAddress;
    options.port = sessionSettings.portText;
    // TLS runs over TCP here, so a recorded UDP stream is replayed without it even when the
    // setting is on.
    options.tls = sessionSettings.useTls && stream.transport == Transport::Tcp;
    replay_ = new SessionReplay(stream, options);
    replay_->setParent(this);
    replay_->onOpened = [this](const Endpoint& local, const Endpoint& peer) {
        replayOpened(local, peer);
    };
    replay_->onNote = [this](const QString& line) {
        addTranscriptLine(line, TranscriptColour::Black);
    };
    // Bytes are counted in the window's totals and shown by direction: green for sent, navy for
    // received.
    replay_->onTraffic = [this](bool sent, const QByteArray& bytes) {
        if (sent)
            traffic_.sent(bytes.size());
        else
            traffic_.received(bytes.size());
        transcript->addLine(bytes, sent ? TranscriptColour::Green : TranscriptColour::Navy);
    };
    replay_->onFinished =
        ui::guarded([this](const ReplayVerdict& verdict) { replayFinished(verdict); });
    // The callbacks and the state are in place before start(), so whatever it reports at once
    // finds the window ready.
    enterState(SessionState::Replaying);
    addTranscriptLine("Trying connect " + options.host + " at port " + options.port,
                      TranscriptColour::Black);
    try {
        replay_->start();
    } catch (...) {
        // Without this a failed start would leave the window in Replaying with replay_ set. The
        // exception then goes on to the caller.
        endReplay();
        throw;
    }
}

void MainWindow::replayOpened(const Endpoint& local, const Endpoint& peer)
{
    addTranscriptLine("", TranscriptColour::Black);
    // Recorded as opened from this end, with the same flag as an outgoing connection.
    recordSessionStart(local, peer, true);
    showStatus("Replaying", peer.text(), local.text());
}

void MainWindow::replayFinished(const ReplayVerdict& verdict)
{
    const bool matched = verdict.outcome == ReplayVerdict::Outcome::Matched;
    const QColor colour = matched ? TranscriptColour::Black : TranscriptColour::Red;
    const QStringList lines = verdictLines(verdict, false);
    // The first verdict line completes the "*** Replay" heading, so there must be at least one;
    // the rest follow in the same colour, red for any outcome but a match.
    addTranscriptLine("*** Replay " + lines.front(), colour);
    for (qsizetype i = 1; i < lines.size(); ++i)
        addTranscriptLine(lines[i], colour);
    addTranscriptLine("-", TranscriptColour::Black);
    endReplay();
}

// Needs replay_ to be set. It is cleared before the return to idle, because cancelSession takes a
// set replay_ to mean a replay is still running.
void MainWindow::endReplay()
{
    // Deleted from the loop: the replay may be telling its end right now.
    replay_->stop();
    replay_->deleteLater();
    replay_ = nullptr;
    returnToIdle();
}

// The main window's View menu: times, hex, clear and save of the transcript; the hex input line,
// the history and the session records.
#include "app/MainWindow.h"

#include "app/HexInput.h"
#include "controls/FindBar.h"
#include "controls/InputLine.h"
#include "controls/TaskPanel.h"
#include "controls/TranscriptView.h"
#include "net/SocketComponent.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Ui.h"
#include "settings/ViewSettings.h"

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace {

qint64 nowMicroseconds() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

}  // namespace

void MainWindow::createViewMenu()
{
    const auto action = [this](const char* name, const QString& caption,
                               const QKeySequence& shortcut) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    const auto toggle = [&](const char* name, const QString& caption, bool on) {
        QAction* a = action(name, caption, {});
        a->setCheckable(true);
        a->setChecked(on);
        connect(a, &QAction::toggled, this, [this] { viewTogglesChanged(); });
        return a;
    };
    const ViewSettings stored = loadViewSettings();
    timestampsAction = toggle("timestampsAction", "&Timestamps", stored.timestamps);
    hexViewAction = toggle("hexViewAction", "&Hex", stored.hexView);
    hexInputAction = toggle("hexInputAction", "Hex &input", stored.hexInput);
    messagesAction = toggle("messagesAction", "Messa&ges", stored.messagesShown);
    messagesAction->setToolTip(
        "The saved messages and the automatic replies, beside the transcript");
    // Each letter of the caption is taken in this menu or by the design's commands.
    statisticsAction = toggle("statisticsAction", "Statistics", stored.statisticsShown);
    statisticsAction->setToolTip(
        "Bytes, chunks and rates each way, and a graph of the last minute, under the transcript");
    hexInputAction->setToolTip(
        "Enter sends the line read as hex bytes (48 65 6c 6c 6f 0d 0a); CR LF is not added to hex "
        "lines");
    clearAction = action("clearAction", "&Clear", QKeySequence("Ctrl+L"));
    connect(clearAction, &QAction::triggered, this,
            ui::guarded([this](bool) { clearTranscript(); }));
    saveTranscriptAction =
        action("saveTranscriptAction", "&Save Transcript As...", QKeySequence("Ctrl+S"));
    connect(saveTranscriptAction, &QAction::triggered, this,
            ui::guarded([this](bool) { saveTranscript(); }));

    findAction = action("findAction", "&Find...", QKeySequence("Ctrl+F"));
    connect(findAction, &QAction::triggered, this, [this] { findBar->open(); });
    createFindBar();

    viewMenu = new QMenu("&View", this);
    viewMenu->setObjectName("viewMenu");
    viewMenu->setToolTipsVisible(true);
    viewMenu->addActions({timestampsAction, hexViewAction, hexInputAction});
    viewMenu->addSeparator();
    viewMenu->addActions({messagesAction, statisticsAction});
    viewMenu->addSeparator();
    viewMenu->addAction(findAction);
    viewMenu->addSeparator();
    viewMenu->addActions({clearAction, saveTranscriptAction});
    menuBar()->insertMenu(helpMenu->menuAction(), viewMenu);
    inputLineMenu->setToolTipsVisible(true);
    inputLineMenu->addAction(hexInputAction);
    auto* saveLineAction = inputLineMenu->addAction("Save Line as Message");
    saveLineAction->setObjectName("saveLineAction");
    connect(saveLineAction, &QAction::triggered, this,
            ui::guarded([this](bool) { saveLineAsMessage(); }));

    transcriptFileDialog.setTitle("Save transcript");
    transcriptFileDialog.setNameFilters(
        {"Text files (*.txt)", "Capture files (*.pcap)", "All Files (*.*)"});
    transcriptFileDialog.setDefaultSuffix("txt");
    transcript->setTimestampsShown(stored.timestamps);
    transcript->setHexView(stored.hexView);
    showMessagesDock(stored.messagesShown);
    showStatisticsDock(stored.statisticsShown);
}

void MainWindow::createFindBar()
{
    findBar = new FindBar(sessionBox);
    using Step = TranscriptView::FindStep;
    connect(findBar, &FindBar::changed, this, [this] { findInTranscript(int(Step::Here)); });
    connect(findBar, &FindBar::nextRequested, this, [this] { findInTranscript(int(Step::Next)); });
    connect(findBar, &FindBar::previousRequested, this,
            [this] { findInTranscript(int(Step::Previous)); });
    connect(findBar, &FindBar::closed, this, &MainWindow::closeFindBar);
    connect(transcript, &TranscriptView::findDone, this,
            [this](bool found) { findBar->setStatus(found ? QString() : "not found"); });
    findBar->installEventFilter(this);  // its showing and hiding place the transcript
}

void MainWindow::findInTranscript(int step)
{
    findBar->setStatus({});
    if (findBar->text().isEmpty())
        transcript->endFind();
    else
        transcript->find(findBar->text(), findBar->matchCase(), TranscriptView::FindStep(step));
}

void MainWindow::closeFindBar()
{
    transcript->endFind();
    inputLine->setFocus();
}

void MainWindow::viewTogglesChanged()
{
    transcript->setTimestampsShown(timestampsAction->isChecked());
    transcript->setHexView(hexViewAction->isChecked());
    inputLine->setPlaceholderText(hexInputAction->isChecked() ? "hex bytes" : QString());
    showMessagesDock(messagesAction->isChecked());
    showStatisticsDock(statisticsAction->isChecked());
    ui::runGuarded([this] {
        saveViewSettings({timestampsAction->isChecked(), hexViewAction->isChecked(),
                          hexInputAction->isChecked(), messagesAction->isChecked(),
                          statisticsAction->isChecked()});
    });
}

void MainWindow::clearTranscript()
{
    transcript->clear();
    // The peer column stays while peers may come.
    transcript->setShowsPeers(state_ == SessionState::Serving);
    // A session in progress goes on in the capture: it starts again from here.
    if (state_ == SessionState::Serving) {
        restartPeerRecords(nowMicroseconds());
    } else if (isConnected() && !sessions_.empty()) {
        SessionRecord session = sessions_.back();
        session.firstEntry = 0;
        session.start = nowMicroseconds();
        sessions_ = {session};
    } else {
        sessions_.clear();
    }
}

void MainWindow::saveTranscript()
{
    // One save at a time: a second is refused rather than queued, so that what is saved is the
    // transcript as it stands when its name is chosen.
    if (transcriptSaver_.running()) {
        ui::messageBox("The transcript is being saved to " + transcriptSaver_.path()
                           + ". Wait until that save ends, or cancel it, and save again.",
                       "Vastel", ui::Icon::Information, ui::Buttons::Ok);
        return;
    }
    if (!transcriptFileDialog.exec() || transcriptSaver_.running())
        return;
    const QString path = transcriptFileDialog.selectedFile();
    // The filters in order: text, capture (pcap), all files.
    const TranscriptFormat chosen = transcriptFileDialog.selectedFilter() == 1
                                        ? TranscriptFormat::Pcap
                                        : TranscriptFormat::Text;
    transcriptSaver_.start(transcript->snapshot(),
                           {path, formatForFileName(path, chosen), timestampsAction->isChecked(),
                            sessions_, transcript->showsPeers()});
    savePanel->begin("Saving the transcript to " + path);
    placeTaskPanels();
}

void MainWindow::createSavePanel(QWidget* panels, QHBoxLayout* row)
{
    // While a save or a file's send runs it takes the local address panel's place, since at the
    // design width there is no room beside the three panels; the other two stay where they are.
    savePanel = new TaskPanel("savePanel", "saveProgress", "cancelSaveButton",
                              "Saving the transcript", panels);
    sendFilePanel = new TaskPanel("sendFilePanel", "sendFileProgress", "cancelSendFileButton",
                                  "Sending a file", panels);
    savePanel->setAccessibleName("Transcript save");
    sendFilePanel->setAccessibleName("File send");
    for (TaskPanel* panel : {savePanel, sendFilePanel})
        row->addWidget(panel);
    placeTaskPanels();
    connect(savePanel, &TaskPanel::cancelRequested, this, [this] { transcriptSaver_.cancel(); });
    connect(&transcriptSaver_, &TranscriptSaver::progressed, savePanel, &TaskPanel::setPercent);
    connect(&transcriptSaver_, &TranscriptSaver::finished, this,
            ui::guarded([this](TranscriptSaver::Outcome outcome, const QString& failure) {
                transcriptSaveFinished(outcome, failure);
            }));
}

void MainWindow::placeTaskPanels()
{
    // The two can run together: each then takes half of the place. What leaves goes first, so
    // that the row never holds more than fits.
    const int running = int(savePanel->active()) + int(sendFilePanel->active());
    const int place = localAddressPanel->width();
    if (running > 0)
        localAddressPanel->hide();
    for (TaskPanel* panel : {savePanel, sendFilePanel}) {
        if (!panel->active())
            panel->hide();
    }
    savePanel->setFixedWidth(running == 2 ? place - place / 2 : place);
    sendFilePanel->setFixedWidth(running == 2 ? place / 2 : place);
    for (TaskPanel* panel : {savePanel, sendFilePanel}) {
        if (panel->active())
            panel->show();
    }
    if (running == 0)
        localAddressPanel->show();
}

void MainWindow::transcriptSaveFinished(TranscriptSaver::Outcome outcome, const QString& failure)
{
    savePanel->end();
    placeTaskPanels();
    if (outcome == TranscriptSaver::Outcome::Failed)
        ui::showException("Cannot save the transcript to " + transcriptSaver_.path() + ": "
                          + failure);
}

bool MainWindow::sendHexLine()
{
    const QByteArray typed = inputLine->utf8();
    const auto parsed = parseHexLine(QString::fromUtf8(typed));
    if (const auto* error = std::get_if<HexLineError>(&parsed)) {
        // The line stays for correcting.
        addTranscriptLine("*** Not a hex line: " + error->reason, TranscriptColour::Red);
        return true;
    }
    const QByteArray bytes = std::get<QByteArray>(parsed);
    const bool datagram = isDatagramSession(state_);
    if (datagram && !datagramFits(bytes.size()))
        return true;
    history_.add(typed);
    if (datagram)
        sendDatagram(bytes, TranscriptColour::Green);
    else
        sendBytes(bytes, TranscriptColour::Green);
    inputLine->clear();
    return true;
}

bool MainWindow::walkHistory(int key)
{
    const std::optional<QByteArray> line =
        key == Qt::Key_Up ? history_.older(inputLine->utf8()) : history_.newer();
    if (line)
        inputLine->setUtf8(*line);
    return true;
}

void MainWindow::recordSessionStart(int connection, bool localOpened)
{
    recordSessionStart(socket->localEndpoint(connection), socket->peerEndpoint(connection),
                       localOpened);
}

void MainWindow::recordSessionStart(const Endpoint& local, const Endpoint& peer, bool localOpened)
{
    SessionRecord session;
    session.local = local;
    session.peer = peer;
    session.localOpened = localOpened;
    session.firstEntry = transcript->entryCount();
    session.start = nowMicroseconds();
    sessions_.push_back(session);
}

void MainWindow::recordDatagramSession(const Endpoint& local, const Endpoint& peer,
                                       bool localOpened)
{
    recordSessionStart(local, peer, localOpened);
    sessions_.back().datagrams = true;
}

void MainWindow::recordSessionEnd()
{
    if (!sessions_.empty())
        recordSessionEnd(sessions_.size() - 1);
}

void MainWindow::recordSessionEnd(std::size_t record)
{
    if (record < sessions_.size() && sessions_[record].end < 0)
        sessions_[record].end = nowMicroseconds();
}

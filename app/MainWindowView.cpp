// The main window's View menu: times, hex, clear and save of the transcript; the hex input line,
// the history and the session records.
#include "app/MainWindow.h"

#include "app/HexInput.h"
#include "controls/FindBar.h"
#include "controls/InputLine.h"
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
#include <QProgressBar>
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
    viewMenu->addAction(findAction);
    viewMenu->addSeparator();
    viewMenu->addActions({clearAction, saveTranscriptAction});
    menuBar()->insertMenu(helpMenu->menuAction(), viewMenu);
    inputLineMenu->setToolTipsVisible(true);
    inputLineMenu->addAction(hexInputAction);

    transcriptFileDialog.setTitle("Save transcript");
    transcriptFileDialog.setNameFilters(
        {"Text files (*.txt)", "Capture files (*.pcap)", "All Files (*.*)"});
    transcriptFileDialog.setDefaultSuffix("txt");
    transcript->setTimestampsShown(stored.timestamps);
    transcript->setHexView(stored.hexView);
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
    ui::runGuarded([this] {
        saveViewSettings({timestampsAction->isChecked(), hexViewAction->isChecked(),
                          hexInputAction->isChecked()});
    });
}

void MainWindow::clearTranscript()
{
    transcript->clear();
    // A session in progress goes on in the capture: it starts again from here.
    if (isConnected() && !sessions_.empty()) {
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
    transcriptSaver_.start(transcript->snapshot(), {path, formatForFileName(path, chosen),
                                                    timestampsAction->isChecked(), sessions_});
    saveProgress->setValue(0);
    savePanel->setToolTip("Saving the transcript to " + path);
    localAddressPanel->hide();
    savePanel->show();
}

void MainWindow::createSavePanel(QWidget* panels, QHBoxLayout* row)
{
    // While a save runs it takes the local address panel's place, since at the design width
    // there is no room beside the three panels; the other two stay where they are.
    savePanel = new QWidget(panels);
    savePanel->setObjectName("savePanel");
    savePanel->setAccessibleName("Transcript save");
    savePanel->setFixedWidth(localAddressPanel->width());
    auto* saveRow = new QHBoxLayout(savePanel);
    saveRow->setContentsMargins(2, 0, 0, 0);
    saveRow->setSpacing(2);
    saveProgress = new QProgressBar(savePanel);
    saveProgress->setObjectName("saveProgress");
    saveProgress->setAccessibleName("Saving the transcript");
    saveProgress->setRange(0, 100);
    saveRow->addWidget(saveProgress, 1);
    cancelSaveButton = new QToolButton(savePanel);
    cancelSaveButton->setObjectName("cancelSaveButton");
    cancelSaveButton->setText("Cancel");
    cancelSaveButton->setAccessibleName("Cancel the save");
    saveRow->addWidget(cancelSaveButton);
    savePanel->hide();
    row->addWidget(savePanel, 1);
    connect(cancelSaveButton, &QToolButton::clicked, this, [this] { transcriptSaver_.cancel(); });
    connect(&transcriptSaver_, &TranscriptSaver::progressed, saveProgress, &QProgressBar::setValue);
    connect(&transcriptSaver_, &TranscriptSaver::finished, this,
            ui::guarded([this](TranscriptSaver::Outcome outcome, const QString& failure) {
                transcriptSaveFinished(outcome, failure);
            }));
}

void MainWindow::transcriptSaveFinished(TranscriptSaver::Outcome outcome, const QString& failure)
{
    savePanel->hide();
    localAddressPanel->show();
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
    history_.add(typed);
    socket->sendText(bytes);
    transcript->addLine(bytes, TranscriptColour::Green);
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

void MainWindow::recordSessionEnd()
{
    if (!sessions_.empty() && sessions_.back().end < 0)
        sessions_.back().end = nowMicroseconds();
}

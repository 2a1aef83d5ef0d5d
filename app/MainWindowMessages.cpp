// The main window's tools beside the session: the saved messages' panel, Ctrl+1 to Ctrl+9, a
// repeated message, automatic replies and Send File.
#include "app/MainWindow.h"

#include "app/DatagramSizeDialog.h"
#include "app/HexInput.h"
#include "app/LineEscapes.h"
#include "app/MessagesPanel.h"
#include "controls/InputLine.h"
#include "controls/TaskPanel.h"
#include "controls/TranscriptView.h"
#include "net/Endpoint.h"
#include "net/SocketComponent.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>

#include <utility>

void MainWindow::createMessagesDock()
{
    messagesPanel = new MessagesPanel(this);
    messagesDock = new QDockWidget("Messages", this);
    messagesDock->setObjectName("messagesDock");
    messagesDock->setWidget(messagesPanel);
    messagesDock->setFeatures(QDockWidget::DockWidgetClosable);
    messagesDock->setAllowedAreas(Qt::RightDockWidgetArea);
    messagesDock->setFixedWidth(std::max(messagesPanel->sizeHint().width(), 280));
    addDockWidget(Qt::RightDockWidgetArea, messagesDock);
    messagesDock->hide();
    connect(messagesDock, &QDockWidget::visibilityChanged, this, [this](bool) {
        // Closed by its own button: the View menu's tick follows.
        if (messagesDock->isHidden() && messagesAction->isChecked())
            messagesAction->setChecked(false);
    });
    connect(messagesPanel, &MessagesPanel::sendRequested, this,
            ui::guarded([this](int index) { sendSavedMessage(index); }));
    connect(messagesPanel, &MessagesPanel::saveLineRequested, this,
            ui::guarded([this] { saveLineAsMessage(); }));
    connect(messagesPanel, &MessagesPanel::repeatRequested, this,
            ui::guarded([this](int index, int interval, int count) {
                startRepeat(index, interval, count);
            }));
    connect(messagesPanel, &MessagesPanel::stopRepeatRequested, this,
            [this] { stopRepeat("*** Repeat stopped"); });
    connect(messagesPanel, &MessagesPanel::rulesChanged, this, &MainWindow::takeRules);

    // The first nine messages on Ctrl+1 to Ctrl+9, whether the panel shows or not.
    for (int number = 1; number <= 9; ++number) {
        auto* send = new QAction(this);
        send->setObjectName(QString("sendMessage%1Action").arg(number));
        send->setShortcut(QKeySequence(QString("Ctrl+%1").arg(number)));
        send->setShortcutContext(Qt::WindowShortcut);
        addAction(send);
        connect(send, &QAction::triggered, this, ui::guarded([this, number](bool) {
                    if (number <= messagesPanel->messageCount())
                        sendSavedMessage(number - 1);
                }));
    }
    MessageStore store;
    try {
        loadMessageStore(store);
    } catch (const Exception& error) {
        ui::showException(error.Message());
    }
    messagesPanel->setStore(store);
    takeRules();
    replyClock_.start();
}

// Send File and the repeat's stop, after the design's commands.
void MainWindow::createToolCommands()
{
    sendFileAction = new QAction("Send &File...", this);
    sendFileAction->setObjectName("sendFileAction");
    connect(sendFileAction, &QAction::triggered, this, ui::guarded([this](bool) { sendFile(); }));
    stopRepeatAction = new QAction("Stop Repeat", this);
    stopRepeatAction->setObjectName("stopRepeatAction");
    connect(stopRepeatAction, &QAction::triggered, this,
            [this] { stopRepeat("*** Repeat stopped"); });
    commandsMenu->addSeparator();
    commandsMenu->addActions({sendFileAction, stopRepeatAction});

    // A file to one of several peers counts in that peer's figures too.
    fileSender = new FileSender(
        socket,
        [this](qint64 bytes) {
            traffic_.sent(bytes);
            if (PeerSessions::Peer* peer = peers_.find(fileSender->socket()))
                peer->traffic.sent.add(bytes);
        },
        this);
    connect(fileSender, &FileSender::progressed, sendFilePanel, &TaskPanel::setPercent);
    connect(fileSender, &FileSender::finished, this,
            ui::guarded([this](FileSender::Outcome outcome, qint64 bytes, const QString& reason) {
                sendFileFinished(outcome, bytes, reason);
            }));
    connect(sendFilePanel, &TaskPanel::cancelRequested, fileSender, &FileSender::cancel);
    socket->onDataNeeded = ui::guarded([this](SocketComponent*, int) { fileSender->dataNeeded(); });
    repeatTimer = new QTimer(this);
    connect(repeatTimer, &QTimer::timeout, this,
            [this] { ui::runGuarded([this] { repeatOnce(); }); });
    updateToolCommands();
}

void MainWindow::updateToolCommands()
{
    if (!sendFileAction)
        return;  // the first state is entered before the commands are made
    // A listener's UDP sources have no one peer a file could go to.
    sendFileAction->setEnabled(isConnected() && !servesDatagrams() && !fileSender->running());
    stopRepeatAction->setEnabled(repeatTimer->isActive());
}

void MainWindow::showMessagesDock(bool shown)
{
    showDock(messagesDock, shown, messagesDockGrowth_);
}

void MainWindow::showDock(QDockWidget* dock, bool shown, int& growth)
{
    if (shown == dock->isVisible())
        return;
    // The design's window keeps its size with the panel hidden; shown, the window grows by the
    // panel and its separator rather than taking the room from the transcript, and gives back
    // the same when it hides. A panel beside the transcript adds width, one under it height.
    if (shown != dock->isHidden())
        return;
    const Qt::DockWidgetArea area = dockWidgetArea(dock);
    const bool wide = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    const bool grows = shown && !isMaximized() && !isFullScreen();
    const int added = grows ? (wide ? dock->width() : dock->height())
                                  + style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent)
                            : -std::exchange(growth, 0);
    if (grows)
        growth = added;
    dock->setVisible(shown);
    // Growing, the window is enlarged before its minimum is raised (which would enlarge it
    // first); shrinking, the minimum goes down first.
    const QSize size = this->size() + (wide ? QSize(added, 0) : QSize(0, added));
    const QSize minimum = minimumSize() + (wide ? QSize(added, 0) : QSize(0, added));
    if (shown)
        resize(size);
    setMinimumSize(minimum);
    if (!shown)
        resize(size);
}

void MainWindow::saveLineAsMessage()
{
    SavedMessage message;
    message.hex = hexInputAction->isChecked();
    const QByteArray typed = inputLine->utf8();
    if (message.hex) {
        const auto parsed = parseHexLine(QString::fromUtf8(typed));
        if (const auto* error = std::get_if<HexLineError>(&parsed)) {
            addTranscriptLine("*** Not a hex line: " + error->reason, TranscriptColour::Red);
            return;
        }
        message.bytes = std::get<QByteArray>(parsed);
    } else {
        message.bytes = typed;
    }
    // Named after its start; the name is open for editing at once.
    message.name = QString::fromUtf8(typed.left(40)).trimmed();
    if (message.name.isEmpty())
        message.name = QString("Message %1").arg(messagesPanel->messageCount() + 1);
    if (!messagesDock->isVisible())
        messagesAction->setChecked(true);
    messagesPanel->addMessage(message);
}

QByteArray MainWindow::messageBytes(bool hex, const QByteArray& bytes) const
{
    if (hex)
        return bytes;
    QByteArray line = bytes;
    if (sessionSettings.addCrLf)
        line += lineEndingBytes(sessionSettings.lineEnding);
    return expandLineEscapes(std::move(line));
}

void MainWindow::sendSavedMessage(int index)
{
    if (!isConnected()) {
        addTranscriptLine("*** Not connected", TranscriptColour::Black);
        addTranscriptLine("-", TranscriptColour::Black);
        return;
    }
    const SavedMessage& message = messagesPanel->message(index);
    const QByteArray bytes = messageBytes(message.hex, message.bytes);
    sendBytes(bytes, TranscriptColour::Green);
}

void MainWindow::startRepeat(int index, int intervalMs, int count)
{
    if (!isConnected()) {
        addTranscriptLine("*** Not connected", TranscriptColour::Black);
        addTranscriptLine("-", TranscriptColour::Black);
        return;
    }
    const SavedMessage& message = messagesPanel->message(index);
    repeat_ = {message.name, messageBytes(message.hex, message.bytes), 0, count};
    repeatTimer->start(intervalMs);
    updateToolCommands();
    repeatOnce();
}

void MainWindow::repeatOnce()
{
    sendBytes(repeat_.bytes, TranscriptColour::Green);
    ++repeat_.sent;
    const QString times = repeat_.count > 0
                              ? QString("%1 of %2").arg(repeat_.sent).arg(repeat_.count)
                              : QString::number(repeat_.sent);
    messagesPanel->showRepeat(true, QString("Repeating \"%1\": sent %2").arg(repeat_.name, times));
    if (repeat_.count > 0 && repeat_.sent >= repeat_.count)
        stopRepeat(
            QString("*** Repeat done: \"%1\" sent %2 times").arg(repeat_.name).arg(repeat_.sent));
}

void MainWindow::stopRepeat(const QString& line)
{
    if (!repeatTimer->isActive())
        return;
    repeatTimer->stop();
    updateToolCommands();
    const QString text =
        line
        + (line.startsWith("*** Repeat done") ? QString()
                                              : QString(" after %1 sends").arg(repeat_.sent));
    messagesPanel->showRepeat(false, text.mid(4));
    addTranscriptLine(text, TranscriptColour::Black);
}

// Each rule that is on gets a watch of its own; a new list starts every match afresh, each
// peer's too.
void MainWindow::takeRules()
{
    watches_.clear();
    const std::vector<ReplyRule>& rules = messagesPanel->rules();
    for (int index = 0; index < int(rules.size()) && messagesPanel->repliesOn(); ++index) {
        const ReplyRule& rule = rules[std::size_t(index)];
        if (!rule.enabled)
            continue;
        auto matcher = ReplyMatcher::make(rule.match, rule.pattern);
        // A rule edited by hand into one that cannot be used stays quiet; its dialog tells why.
        if (auto* made = std::get_if<ReplyMatcher>(&matcher))
            watches_.push_back({index, std::move(*made), {}});
    }
    peers_.setMatchers(freshMatchers());
}

std::vector<ReplyMatcher> MainWindow::freshMatchers() const
{
    std::vector<ReplyMatcher> matchers;
    for (const RuleWatch& watch : watches_) {
        matchers.push_back(watch.matcher);
        matchers.back().reset();
    }
    return matchers;
}

ReplyMatcher* MainWindow::replyMatcher(std::size_t at)
{
    if (answeringPeer_ == 0)
        return isConnected() && at < watches_.size() ? &watches_[at].matcher : nullptr;
    PeerSessions::Peer* peer = peers_.find(answeringPeer_);
    return peer && at < peer->matchers.size() ? &peer->matchers[at] : nullptr;
}

// A peer's data feeds its own matchers, so that a match split between two of its chunks is found
// whatever other peers send between them. The firing guard stays the rule's: turning a rule off
// turns it off for every peer, and the bound is on what the rule sends in all.
void MainWindow::answerAutomatically(QByteArrayView chunk)
{
    for (std::size_t at = 0; at < watches_.size(); ++at) {
        ReplyMatcher* matcher = replyMatcher(at);
        if (!matcher)
            return;
        const int fires = matcher->feed(chunk);
        const int rule = watches_[at].rule;
        for (int n = 0; n < fires; ++n) {
            if (!watches_[at].guard.allow(replyClock_.elapsed())) {
                addTranscriptLine(QString("*** Automatic reply %1 stopped: it fired more than %2 "
                                          "times in a second")
                                      .arg(rule + 1)
                                      .arg(FiringGuard::Bound),
                                  TranscriptColour::Red);
                messagesPanel->disableRule(rule);  // takes the rules afresh
                return;
            }
            const ReplyRule& reply = messagesPanel->rules()[std::size_t(rule)];
            const QByteArray bytes = messageBytes(reply.replyHex, reply.reply);
            sendBytes(bytes, TranscriptColour::Sage);
            if (!replyMatcher(at))
                return;  // the send failed and ended the session or the peer
        }
    }
}

void MainWindow::sendFile()
{
    if (!isConnected() || fileSender->running() || !fileTarget())
        return;
    // A listener that nobody has sent to yet has nowhere to send: told as for a typed line.
    if (isDatagramSession(state_) && !datagramFits(0))
        return;
    ui::SaveFileRequest request;
    request.title = "Send file";
    request.filters = {"All Files (*.*)"};
    request.existingFile = true;
    const auto chosen = ui::getSaveFileName(request);
    // The session may have ended while the dialog was open.
    if (!chosen || !isConnected() || fileSender->running())
        return;
    if (!isDatagramSession(state_)) {
        startSendingFile(chosen->name, 0);
        return;
    }
    const bool ipv6 = socket->datagramPeer().family() == Endpoint::Family::IPv6;
    auto* dialog = new DatagramSizeDialog(
        chosen->name, datagramSize_, socket->maximumDatagramSize(), ipv6 ? "IPv6" : "IPv4", this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, ui::guarded([this, dialog, name = chosen->name] {
                datagramSize_ = dialog->size();
                if (isDatagramSession(state_) && !fileSender->running())
                    startSendingFile(name, datagramSize_);
            }));
    dialog->open();
}

void MainWindow::startSendingFile(const QString& path, int datagramSize)
{
    SocketComponent* target = fileTarget();
    if (!target)
        return;
    fileSender->setSocket(target);
    sendFilePanel->begin("Sending " + path, true);
    placeTaskPanels();
    // A file that ends at once (or cannot be read) has finished within the start.
    if (const auto failure = fileSender->start(path, datagramSize)) {
        sendFilePanel->end();
        placeTaskPanels();
        addTranscriptLine("*** Cannot send " + path + ": " + *failure, TranscriptColour::Red);
    }
    updateToolCommands();
}

void MainWindow::sendFileFinished(FileSender::Outcome outcome, qint64 bytes, const QString& reason)
{
    sendFilePanel->end();
    placeTaskPanels();
    updateToolCommands();
    switch (outcome) {
    case FileSender::Outcome::Sent: {
        QString line = QString("*** Sent FILE: %1 bytes").arg(bytes);
        if (fileSender->datagramSize() > 0) {
            const qint64 datagrams = fileSender->datagrams();
            line +=
                QString(" in %1 %2").arg(datagrams).arg(datagrams == 1 ? "datagram" : "datagrams");
        }
        addTranscriptLine(line, TranscriptColour::Black);
        break;
    }
    case FileSender::Outcome::Cancelled:
        addTranscriptLine(QString("*** Send FILE cancelled after %1 bytes").arg(bytes),
                          TranscriptColour::Black);
        break;
    case FileSender::Outcome::Failed:
        addTranscriptLine(
            QString("*** Send FILE stopped after %1 bytes: %2").arg(bytes).arg(reason),
            TranscriptColour::Red);
        break;
    }
}

void MainWindow::endSessionTools()
{
    stopRepeat("*** Repeat stopped: the connection closed");
    fileSender->stop("the connection closed");
    for (RuleWatch& watch : watches_)
        watch.matcher.reset();
}

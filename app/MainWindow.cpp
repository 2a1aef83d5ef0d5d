// The main window: its controls, menus, toolbar, status bar, command states and dialog commands.
#include "app/MainWindow.h"

#include "app/PeerSelector.h"

#include "controls/AccessibleNames.h"
#include "controls/CaptionedGroupBox.h"
#include "controls/DesignFonts.h"
#include "controls/FindBar.h"
#include "controls/InputLine.h"
#include "controls/TranscriptAccessible.h"
#include "controls/TranscriptView.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ConnectionDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/ServicesDialog.h"
#include "dialogs/SetupDialog.h"
#include "net/SocketComponent.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Ui.h"
#include "resources/Artwork.h"
#include "settings/SessionSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

namespace {

using artwork::Command;
using artwork::ImageState;

// The window's client area at design size: 589 x 360 below the menu bar.
constexpr int ClientWidth = 589;
constexpr int ClientHeight = 360;

QIcon toolbarIcon(Command command)
{
    QIcon icon;
    icon.addPixmap(artwork::commandImage(command, ImageState::Normal), QIcon::Normal);
    icon.addPixmap(artwork::commandImage(command, ImageState::Disabled), QIcon::Disabled);
    icon.addPixmap(artwork::commandImage(command, ImageState::Hover), QIcon::Active);
    return icon;
}

QIcon menuIcon(Command command)
{
    QIcon icon(artwork::commandImage(command, ImageState::Hover));
    icon.addPixmap(artwork::commandImage(command, ImageState::Disabled), QIcon::Disabled);
    return icon;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("mainWindow");
    setWindowTitle("Vastel");
    setWindowIcon(artwork::windowIcon());
    setFont(designFont("MS Sans Serif", 11));
    createSocket();
    createActions();
    createMenus();
    createToolBar();
    createCentralArea();
    createPeerSelector();
    createStatusBar();
    createToolCommands();
    createSaveDialog();
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(size());
    move(screen()->availableGeometry().center() - rect().center());
    initialiseSession();
    // After the session settings' load, which tells of a store kept aside.
    createMessagesDock();
    createViewMenu();
    nameControls();
    inputLine->setFocus();
}

MainWindow::~MainWindow()
{
    // The docks are hidden as the window's children go, after this object is no longer a
    // MainWindow: its signals must not reach the handlers here then.
    for (QDockWidget* dock : {messagesDock, statisticsDock}) {
        if (dock)
            dock->disconnect(this);
    }
}

void MainWindow::attachDialogs(SetupDialog* setup, AboutBox* about, OptionsDialog* options,
                               ServicesDialog* services)
{
    setupDialog = setup;
    aboutBox = about;
    optionsDialog = options;
    servicesDialog = services;
}

void MainWindow::attachConnectionDialog(ConnectionDialog* connection)
{
    connectionDialog = connection;
}

void MainWindow::createSocket()
{
    dropBurst_.setSingleShot(true);
    dropBurst_.setInterval(500);
    connect(&dropBurst_, &QTimer::timeout, this, &MainWindow::tellDroppedDatagrams);
    socket = new SocketComponent(this);
    socket->setObjectName("socket");
    socket->hide();
    socket->setMaximumReceiveLength(8192);
    socket->setListensOnAddressOnly(false);
    socket->setHost("127.0.0.1");
    socket->onSessionConnected =
        ui::guarded([this](SocketComponent*, int s) { onSessionConnected(s); });
    socket->onSessionAvailable =
        ui::guarded([this](SocketComponent*, int s) { onSessionAvailable(s); });
    socket->onSessionClosed = ui::guarded([this](SocketComponent*, int s) { onSessionClosed(s); });
    socket->onDataAvailable = ui::guarded([this](SocketComponent*, int s) { onDataAvailable(s); });
    socket->onErrorOccurred =
        ui::guarded([this](SocketComponent*, int s, int error, const QString& message) {
            onSocketError(s, error, message);
        });
    socket->onCertificateUntrusted =
        ui::guarded([this](SocketComponent*, int) { askCertificateTrust(); });
    socket->onTlsFailed =
        ui::guarded([this](SocketComponent*, int, const QString& reason) { onTlsFailed(reason); });
    socket->onTlsSessionAccepted =
        ui::guarded([this](SocketComponent*, int s) { openAcceptedSession(s); });
}

void MainWindow::createActions()
{
    const auto action = [this](const char* name, const QString& caption,
                               const QKeySequence& shortcut, Command image,
                               void (MainWindow::*handler)()) {
        auto* a = new QAction(menuIcon(image), caption, this);
        a->setObjectName(name);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this,
                ui::guarded([this, handler](bool) { (this->*handler)(); }));
        return a;
    };
    connectAction = action("connectAction", "&Connect", QKeySequence("Alt+C"), Command::Connect,
                           &MainWindow::connectToPeer);
    listenAction = action("listenAction", "&Listen", QKeySequence("Alt+L"), Command::Listen,
                          &MainWindow::listenForPeer);
    cancelAction = action("cancelAction", "C&ancel", QKeySequence("Alt+A"), Command::Cancel,
                          &MainWindow::cancelSession);
    exitAction = action("exitAction", "E&xit", QKeySequence("Alt+X"), Command::Exit,
                        &MainWindow::exitProgram);
    setupAction = action("setupAction", " IP &Setup", QKeySequence("Alt+S"), Command::IpSetup,
                         &MainWindow::openSetup);
    optionsAction = action("optionsAction", "&Options", QKeySequence("Alt+O"), Command::Options,
                           &MainWindow::openOptions);
    servicesAction = action("servicesAction", "Se&rvices", QKeySequence("Alt+R"), Command::Services,
                            &MainWindow::openServices);
    aboutAction = action("aboutAction", "About...", QKeySequence(Qt::Key_F1), Command::About,
                         &MainWindow::openAbout);
    // Beyond the design's commands: menu items only, with no picture, their access letters ones
    // that no other command of the window takes.
    const auto menuItem = [this](const char* name, const QString& caption,
                                 const QKeySequence& shortcut, void (MainWindow::*handler)()) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this,
                ui::guarded([this, handler](bool) { (this->*handler)(); }));
        return a;
    };
    connectionAction =
        menuItem("connectionAction", "Co&nnection...", {}, &MainWindow::openConnection);
    replayAction = menuItem("replayAction", "Re&play Session...", QKeySequence("Alt+P"),
                            &MainWindow::replaySession);
}

void MainWindow::createMenus()
{
    commandsMenu = menuBar()->addMenu("Co&mmands");
    commandsMenu->setObjectName("commandsMenu");
    commandsMenu->addActions({connectAction, listenAction, cancelAction});
    commandsMenu->addSeparator()->setObjectName("commandsSeparator");
    commandsMenu->addAction(exitAction);
    commandsMenu->addSeparator()->setObjectName("replaySeparator");
    commandsMenu->addAction(replayAction);
    settingsMenu = menuBar()->addMenu("Se&ttings");
    settingsMenu->setObjectName("settingsMenu");
    settingsMenu->addActions({setupAction, optionsAction, connectionAction});
    helpMenu = menuBar()->addMenu("&Help");
    helpMenu->setObjectName("helpMenu");
    helpMenu->addAction(servicesAction);
    helpMenu->addSeparator()->setObjectName("helpSeparator");
    helpMenu->addAction(aboutAction);
}

void MainWindow::createToolBar()
{
    toolBar = new QToolBar(this);
    toolBar->setObjectName("toolBar");
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Eight 70-pixel buttons and three 8-pixel gaps fill the design width. The main window sizes
    // a toolbar by its layout, not by a fixed height: the margins make it 43 pixels high.
    toolBar->layout()->setSpacing(0);
    toolBar->layout()->setContentsMargins(0, 2, 0, 5);
    addToolBar(Qt::TopToolBarArea, toolBar);

    const auto button = [this](const char* name, const QString& caption, Command image,
                               void (MainWindow::*handler)()) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(name);
        b->setText(caption);
        b->setIcon(toolbarIcon(image));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(70, 36);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this,
                ui::guarded([this, handler](bool) { (this->*handler)(); }));
        toolBar->addWidget(b);
        return b;
    };
    const auto separator = [this](const char* name) {
        auto* gap = new QWidget(toolBar);
        gap->setObjectName(name);
        gap->setFixedWidth(8);
        toolBar->addWidget(gap);
    };
    connectButton =
        button("connectButton", "Connect", Command::Connect, &MainWindow::connectToPeer);
    listenButton = button("listenButton", "Listen", Command::Listen, &MainWindow::listenForPeer);
    cancelButton = button("cancelButton", "Cancel", Command::Cancel, &MainWindow::cancelSession);
    separator("commandsGap");
    setupButton = button("setupButton", "IP Setup", Command::IpSetup, &MainWindow::setUpAndEnable);
    // The one way to enable Connect on a first run, so the keyboard reaches it too.
    setupButton->setShortcut(QKeySequence("Ctrl+I"));
    setupButton->setToolTip("IP Setup (Ctrl+I)");
    optionsButton =
        button("optionsButton", " Options ", Command::Options, &MainWindow::openOptions);
    separator("settingsGap");
    servicesButton =
        button("servicesButton", "TCP services", Command::Services, &MainWindow::openServices);
    aboutButton = button("aboutButton", "    About...   ", Command::About, &MainWindow::openAbout);
    exitButton = button("exitButton", " Exit ", Command::Exit, &MainWindow::exitProgram);
    separator("endGap");
}

void MainWindow::createCentralArea()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 8, 4, 4);

    sessionBox = new CaptionedGroupBox(" Receive and Send ", central);
    sessionBox->setObjectName("sessionBox");
    outer->addWidget(sessionBox);

    transcript = new TranscriptView(designFont("Fixedsys", 11), sessionBox);
    transcript->setObjectName("transcript");
    transcript->setContextMenuPolicy(Qt::CustomContextMenu);
    inputLine = new InputLine(sessionBox);
    inputLine->setObjectName("inputLine");
    inputLine->setFont(designFont("Fixedsys", 11));
    inputLine->setMaxLength(
        std::numeric_limits<int>::max());  // a line of any length, not Qt's 32767
    inputLine->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(central);
    setTabOrder(inputLine, transcript);

    transcriptMenu = new QMenu(this);
    transcriptMenu->setObjectName("transcriptMenu");
    copyAction = transcriptMenu->addAction("&Copy");
    copyAction->setObjectName("copyAction");
    copyAction->setShortcut(QKeySequence("Ctrl+C"));
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    transcript->addAction(copyAction);
    connect(copyAction, &QAction::triggered, this, [this] { copySelection(); });
    connect(transcript, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { transcriptMenu->exec(transcript->mapToGlobal(at)); });

    inputLineMenu = new QMenu(this);
    inputLineMenu->setObjectName("inputLineMenu");
    convertedPasteAction = inputLineMenu->addAction("Converted Paste");
    convertedPasteAction->setObjectName("convertedPasteAction");
    convertedPasteAction->setShortcut(QKeySequence("Shift+Ins"));
    convertedPasteAction->setStatusTip("Replaces <CR><LF> with \\r\\n and pastes text");
    connect(convertedPasteAction, &QAction::triggered, this, [this] { pasteConverted(); });
    connect(inputLine, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { inputLineMenu->exec(inputLine->mapToGlobal(at)); });

    receivedAnnouncer = new TranscriptAnnouncer(transcript);
    connect(transcript, &TranscriptView::changed, transcript, &TranscriptView::scrollToBottom);
    connect(transcript, &TranscriptView::writesCaughtUp, this, &MainWindow::resumeReceiving,
            Qt::QueuedConnection);
    captureWriter_.setProgressHandler([this] {
        QMetaObject::invokeMethod(this, &MainWindow::takeCaptureProgress, Qt::QueuedConnection);
    });
    connect(transcript, &TranscriptView::mouseReleased, this, [this] {
        if (transcript->selectedText().isEmpty())
            inputLine->setFocus();
    });
    qApp->installEventFilter(this);
}

void MainWindow::createStatusBar()
{
    auto* bar = statusBar();
    bar->setObjectName("statusBar");
    bar->setFixedHeight(19);
    // The three panels and nothing else: no size grip, and the panels side by side without the
    // status bar's own spacing, which would push the last one past the design width.
    bar->setSizeGripEnabled(false);
    auto* panels = new QWidget(bar);
    auto* row = new QHBoxLayout(panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto panel = [&](const char* name, const QString& firstText, int width) {
        auto* label = new QLabel(firstText, panels);
        label->setObjectName(name);
        label->setFixedWidth(width);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        row->addWidget(label);
        return label;
    };
    connectionStatusPanel = panel("statusPanel0", "Connection status: Disconected", 180);
    remoteAddressPanel = panel("statusPanel1", "Remote IP address: N/A", 200);
    localAddressPanel = panel("statusPanel2", "Local IP address: N/A", 200);
    createSavePanel(panels, row);
    row->addStretch(1);
    bar->addWidget(panels, 1);
}

void MainWindow::createSaveDialog()
{
    captureFileDialog.setTitle("Save received data to file");
    captureFileDialog.setNameFilters({"Text Files (*.txt)", "All Files (*.*)"});
    captureFileDialog.setDefaultSuffix("txt");
}

void MainWindow::initialiseSession()
{
    sessionSettings.hostAddress.clear();
    sessionSettings.portText.clear();
    try {
        loadSettings();
    } catch (const Exception& error) {
        ui::showException(error.Message());
    }
    enterState(setUpState());
    transcript->setDefaultColour(TranscriptColour::Black);
}

void MainWindow::addTranscriptLine(const QString& text, const QColor& colour)
{
    transcript->addStatusLine(text, colour);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    transcript->scrollToBottom();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window ends the program the same way Exit does.
    event->accept();
    QApplication::quit();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == inputLine && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bool consumed = false;
            ui::runGuarded([&] { consumed = sendTypedLine(); });
            return consumed;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier) {
            pasteConverted();
            return true;
        }
        // Alt+letter belongs to the menus: a key whose command is disabled reaches the line edit,
        // which would type its letter. With Alt held nothing is typed.
        if (key->modifiers().testFlag(Qt::AltModifier) && !key->text().isEmpty())
            return true;
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)
            && key->modifiers() == Qt::NoModifier)
            return walkHistory(key->key());
    }
    // The line edit takes Shift+Ins as its own paste; here it is the converted paste.
    if (watched == inputLine && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::Wheel) {
        // A wheel event is offered to each widget up the parent chain: act on the first one only.
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (widget && (widget == this || isAncestorOf(widget))
            && (wheel != lastWheel_ || wheel->timestamp() != lastWheelStamp_)) {
            lastWheel_ = wheel;
            lastWheelStamp_ = wheel->timestamp();
            if (wheel->angleDelta().y() < 0)
                transcript->scrollLines(1);
            else if (wheel->angleDelta().y() > 0)
                transcript->scrollLines(-1);
        }
        // One row a notch over the transcript too: its own scroll of three rows does not follow.
        if (widget && (widget == transcript || transcript->isAncestorOf(widget)))
            return true;
    }
    if ((watched == sessionBox && event->type() == QEvent::Resize)
        || (watched == findBar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)))
        placeSessionControls();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::placeSessionControls()
{
    // Both keep their distances to the group box's edges; the input line keeps its height.
    constexpr int side = 8, top = 16, bottom = 12, gap = 2, inputHeight = 23;
    const QSize box = sessionBox->size();
    // "Send to", while shown, takes its width from the input line's end.
    const int selectorWidth =
        peerSelector && peerSelector->isVisibleTo(this) ? peerSelector->width() : 0;
    const int inputWidth = box.width() - 2 * side - (selectorWidth > 0 ? selectorWidth + gap : 0);
    inputLine->setGeometry(side, box.height() - bottom - inputHeight, inputWidth, inputHeight);
    if (selectorWidth > 0)
        peerSelector->setGeometry(side + inputWidth + gap, inputLine->y(), selectorWidth,
                                  inputHeight);
    int transcriptBottom = inputLine->y() - gap;
    // The find bar, while shown, takes its height from the transcript's bottom.
    if (findBar && findBar->isVisible()) {
        const int barHeight = findBar->sizeHint().height();
        transcriptBottom -= barHeight + gap;
        findBar->setGeometry(side, transcriptBottom + gap, box.width() - 2 * side, barHeight);
    }
    transcript->setGeometry(side, top, box.width() - 2 * side, transcriptBottom - top);
}

void MainWindow::nameControls()
{
    transcript->setAccessibleName("Transcript");
    inputLine->setAccessibleName("Line to send");
    menuBar()->setAccessibleName("Menu bar");
    toolBar->setAccessibleName("Toolbar");
    statusBar()->setAccessibleName("Status bar");
    transcriptMenu->setAccessibleName("Transcript menu");
    inputLineMenu->setAccessibleName("Input line menu");
    // The toolbar's overflow button, which the design width never needs.
    if (auto* more = toolBar->findChild<QWidget*>("qt_toolbar_ext_button"))
        more->setAccessibleName("More toolbar buttons");
    nameControlsFromCaptions(this);
}

void MainWindow::copySelection()
{
    transcript->copy();
    transcript->setSelection(0, 0);
    inputLine->setFocus();
}

void MainWindow::exitProgram() { QApplication::quit(); }

void MainWindow::openOptions()
{
    if (optionsDialog)
        optionsDialog->showModal();
}

void MainWindow::openConnection()
{
    if (connectionDialog)
        connectionDialog->showModal();
}

void MainWindow::openServices()
{
    if (servicesDialog)
        servicesDialog->showModal();
}

void MainWindow::openAbout()
{
    if (aboutBox)
        aboutBox->showModal();
}

void MainWindow::openSetup()
{
    if (setupDialog)
        setupDialog->showModal();
}

void MainWindow::setUpAndEnable()
{
    if (!setupDialog || setupDialog->showModal() != QDialog::Accepted)
        return;
    sessionSettings.hostAddress = setupDialog->host();
    sessionSettings.portText = setupDialog->port();
    enterState(setUpState());
}

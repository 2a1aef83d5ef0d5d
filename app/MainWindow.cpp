// The main window: its controls, menus, toolbar, status bar, command states and dialog commands.
#include "app/MainWindow.h"

#include "controls/TranscriptView.h"
#include "dialogs/DesignFonts.h"
#include "dialogs/SetupDialog.h"
#include "dialogs/AboutBox.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/ServicesDialog.h"
#include "net/SocketComponent.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Ui.h"
#include "resources/Artwork.h"
#include "settings/SessionSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

bool Connected = false;

namespace {

using artwork::Command;
using artwork::ImageState;

// The window's client area at design size: 589 x 360 below the menu bar.
constexpr int ClientWidth = 589;
constexpr int ClientHeight = 360;

QIcon toolbarIcon(Command command)
{
    QIcon icon;
    icon.addPixmap(artwork::CommandImage(command, ImageState::Normal), QIcon::Normal);
    icon.addPixmap(artwork::CommandImage(command, ImageState::Disabled), QIcon::Disabled);
    icon.addPixmap(artwork::CommandImage(command, ImageState::Hover), QIcon::Active);
    return icon;
}

QIcon menuIcon(Command command)
{
    QIcon icon(artwork::CommandImage(command, ImageState::Hover));
    icon.addPixmap(artwork::CommandImage(command, ImageState::Disabled), QIcon::Disabled);
    return icon;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("Form1");
    setWindowTitle("Vastel");
    setWindowIcon(QIcon(artwork::ProgramIcon()));
    setFont(DesignFont("MS Sans Serif", 11));
    createSocket();
    createActions();
    createMenus();
    createToolBar();
    createCentralArea();
    createStatusBar();
    createSaveDialog();
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(size());
    move(screen()->availableGeometry().center() - rect().center());
    FormCreate();
    Edit1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::AttachDialogs(TForm2* setup, TAbout_Form* about, TForm4* options, TForm5* services)
{
    Form2 = setup;
    About_Form = about;
    Form4 = options;
    Form5 = services;
}

void TForm1::createSocket()
{
    Sockets1 = new TSockets(this);
    Sockets1->setObjectName("Sockets1");
    Sockets1->hide();
    Sockets1->SetMaximumReceiveLength(8192);
    Sockets1->SetIP_Depend_Listening(false);
    Sockets1->SetIPAddr("127.0.0.1");
    Sockets1->OnSessionConnected = ui::Guarded([this](TSockets*, int s) { Sockets1SessionConnected(s); });
    Sockets1->OnSessionAvailable = ui::Guarded([this](TSockets*, int s) { Sockets1SessionAvailable(s); });
    Sockets1->OnSessionClosed = ui::Guarded([this](TSockets*, int s) { Sockets1SessionClosed(s); });
    Sockets1->OnDataAvailable = ui::Guarded([this](TSockets*, int s) { Sockets1DataAvailable(s); });
    Sockets1->OnErrorOccurred = ui::Guarded(
        [this](TSockets*, int s, int error, const QString& message) { Sockets1ErrorOccurred(s, error, message); });
}

void TForm1::createActions()
{
    const auto action = [this](const char* name, const QString& caption, const QKeySequence& shortcut,
                               Command image, void (TForm1::*handler)()) {
        auto* a = new QAction(menuIcon(image), caption, this);
        a->setObjectName(name);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, ui::Guarded([this, handler](bool) { (this->*handler)(); }));
        return a;
    };
    Connect1 = action("Connect1", "&Connect", QKeySequence("Alt+C"), Command::Connect, &TForm1::ToolButton1Click);
    Listen1 = action("Listen1", "&Listen", QKeySequence("Alt+L"), Command::Listen, &TForm1::ToolButton2Click);
    Cancel1 = action("Cancel1", "C&ancel", QKeySequence("Alt+A"), Command::Cancel, &TForm1::ToolButton3Click);
    Exit1 = action("Exit1", "E&xit", QKeySequence("Alt+X"), Command::Exit, &TForm1::Exit1Click);
    IPSetup1 = action("IPSetup1", " IP &Setup", QKeySequence("Alt+S"), Command::IpSetup, &TForm1::IPSetup1Click);
    Preferences1 =
        action("Preferences1", "&Options", QKeySequence("Alt+O"), Command::Options, &TForm1::Preferences1Click);
    Services1 = action("Services1", "Se&rvices", QKeySequence("Alt+R"), Command::Services, &TForm1::Services1Click);
    About1 = action("About1", "About...", QKeySequence(Qt::Key_F1), Command::About, &TForm1::About1Click);
    Cancel1->setEnabled(false);
}

void TForm1::createMenus()
{
    File1 = menuBar()->addMenu("Co&mmands");
    File1->setObjectName("File1");
    File1->addActions({Connect1, Listen1, Cancel1});
    File1->addSeparator()->setObjectName("N1");
    File1->addAction(Exit1);
    Settings1 = menuBar()->addMenu("Se&ttings");
    Settings1->setObjectName("Settings1");
    Settings1->addActions({IPSetup1, Preferences1});
    Help1 = menuBar()->addMenu("&Help");
    Help1->setObjectName("Help1");
    Help1->addAction(Services1);
    Help1->addSeparator()->setObjectName("N3");
    Help1->addAction(About1);
}

void TForm1::createToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(43);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    // Eight 70-pixel buttons and three 8-pixel gaps fill the design width exactly.
    ToolBar1->layout()->setSpacing(0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    const auto button = [this](const char* name, const QString& caption, Command image,
                               void (TForm1::*handler)()) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setText(caption);
        b->setIcon(toolbarIcon(image));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(70, 36);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, ui::Guarded([this, handler](bool) { (this->*handler)(); }));
        ToolBar1->addWidget(b);
        return b;
    };
    const auto separator = [this](const char* name) {
        auto* gap = new QWidget(ToolBar1);
        gap->setObjectName(name);
        gap->setFixedWidth(8);
        ToolBar1->addWidget(gap);
    };
    ToolButton1 = button("ToolButton1", "Connect", Command::Connect, &TForm1::ToolButton1Click);
    ToolButton2 = button("ToolButton2", "Listen", Command::Listen, &TForm1::ToolButton2Click);
    ToolButton3 = button("ToolButton3", "Cancel", Command::Cancel, &TForm1::ToolButton3Click);
    separator("ToolButton7");
    ToolButton4 = button("ToolButton4", "IP Setup", Command::IpSetup, &TForm1::ToolButton4Click);
    ToolButton11 = button("ToolButton11", " Options ", Command::Options, &TForm1::Preferences1Click);
    separator("ToolButton8");
    ToolButton10 = button("ToolButton10", "TCP services", Command::Services, &TForm1::Services1Click);
    ToolButton5 = button("ToolButton5", "    About...   ", Command::About, &TForm1::About1Click);
    ToolButton6 = button("ToolButton6", " Exit ", Command::Exit, &TForm1::Exit1Click);
    separator("ToolButton9");
}

void TForm1::createCentralArea()
{
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 8, 4, 4);

    GroupBox1 = new QGroupBox(" Receive and Send ", central);
    GroupBox1->setObjectName("GroupBox1");
    outer->addWidget(GroupBox1);

    RichEdit1 = new TranscriptView(GroupBox1);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setFont(DesignFont("Fixedsys", 11));
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName("Edit1");
    Edit1->setFont(DesignFont("Fixedsys", 11));
    Edit1->setFixedHeight(23);
    Edit1->setMaxLength(std::numeric_limits<int>::max());  // a line of any length, not Qt's 32767
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* inner = new QVBoxLayout(GroupBox1);
    inner->setContentsMargins(8, 16, 8, 12);
    inner->setSpacing(2);
    inner->addWidget(RichEdit1, 1);
    inner->addWidget(Edit1);
    setCentralWidget(central);
    setTabOrder(Edit1, RichEdit1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Copy1 = PopupMenu1->addAction("&Copy");
    Copy1->setObjectName("Copy1");
    Copy1->setShortcut(QKeySequence("Ctrl+C"));
    Copy1->setShortcutContext(Qt::WidgetShortcut);
    RichEdit1->addAction(Copy1);
    connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->exec(RichEdit1->mapToGlobal(at)); });

    Edit1PopupMenu = new QMenu(this);
    Edit1PopupMenu->setObjectName("Edit1PopupMenu");
    ConvPaste = Edit1PopupMenu->addAction("Converted Paste");
    ConvPaste->setObjectName("ConvPaste");
    ConvPaste->setShortcut(QKeySequence("Shift+Ins"));
    ConvPaste->setStatusTip("Replaces <CR><LF> with \\r\\n and pastes text");
    connect(ConvPaste, &QAction::triggered, this, [this] { ConvPasteClick(); });
    connect(Edit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Edit1PopupMenu->exec(Edit1->mapToGlobal(at)); });

    connect(RichEdit1, &TranscriptView::Changed, RichEdit1, &TranscriptView::ScrollToBottom);
    connect(RichEdit1, &TranscriptView::MouseReleased, this, [this] {
        if (RichEdit1->SelectedText().isEmpty())
            Edit1->setFocus();
    });
    qApp->installEventFilter(this);
}

void TForm1::createStatusBar()
{
    static const char* const firstTexts[3] = {
        "Connection status: Disconected", "Remote IP address: N/A", "Local IP address: N/A"};
    static const int widths[3] = {180, 200, 200};
    auto* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(firstTexts[i], bar);
        StatusPanel[i]->setObjectName(QString("StatusPanel%1").arg(i));
        StatusPanel[i]->setFixedWidth(widths[i]);
        StatusPanel[i]->setFrameShape(QFrame::Panel);
        StatusPanel[i]->setFrameShadow(QFrame::Sunken);
        bar->addWidget(StatusPanel[i]);
    }
}

void TForm1::createSaveDialog()
{
    SaveDialog1.Title = "Save received data to file";
    SaveDialog1.Filters = {"Text Files (*.txt)", "All Files (*.*)"};
    SaveDialog1.DefaultExt = "txt";
}

void TForm1::FormCreate()
{
    sessionSettings.hostAddress.clear();
    sessionSettings.portText.clear();
    Connected = false;
    try {
        loadSettings();
    } catch (const Exception& error) {
        ui::ShowException(error.Message());
    }
    if (sessionSettings.hostAddress.isEmpty() || sessionSettings.portText.isEmpty())
        SetCommandState(false, false, false, true);
    ToolButton3->setEnabled(false);
    RichEdit1->SetDefaultColour(TranscriptColour::Black);
}

void TForm1::SetCommandState(bool connect, bool listen, bool cancel, bool setup)
{
    Connect1->setEnabled(connect);
    ToolButton1->setEnabled(connect);
    Listen1->setEnabled(listen);
    ToolButton2->setEnabled(listen);
    Cancel1->setEnabled(cancel);
    ToolButton3->setEnabled(cancel);
    IPSetup1->setEnabled(setup);
    ToolButton4->setEnabled(setup);
}

void TForm1::AddTranscriptLine(const QString& text, const QColor& colour) { RichEdit1->AddLine(text, colour); }

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    RichEdit1->ScrollToBottom();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the window ends the program the same way Exit does.
    event->accept();
    QApplication::quit();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            bool consumed = false;
            ui::RunGuarded([&] { consumed = Edit1KeyPress(); });
            return consumed;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::ShiftModifier) {
            ConvPasteClick();
            return true;
        }
    }
    // The line edit takes Shift+Ins as its own paste; here it is the converted paste.
    if (watched == Edit1 && event->type() == QEvent::ShortcutOverride) {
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
        if (widget && (widget == this || isAncestorOf(widget)) && (wheel != lastWheel_ || wheel->timestamp() != lastWheelStamp_)) {
            lastWheel_ = wheel;
            lastWheelStamp_ = wheel->timestamp();
            if (wheel->angleDelta().y() < 0)
                RichEdit1->ScrollLines(1);
            else if (wheel->angleDelta().y() > 0)
                RichEdit1->ScrollLines(-1);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Copy1Click()
{
    RichEdit1->Copy();
    RichEdit1->SetSelection(0, 0);
    Edit1->setFocus();
}

void TForm1::Exit1Click() { QApplication::quit(); }

void TForm1::Preferences1Click()
{
    if (Form4)
        Form4->ShowModal();
}

void TForm1::Services1Click()
{
    if (Form5)
        Form5->ShowModal();
}

void TForm1::About1Click()
{
    if (About_Form)
        About_Form->ShowModal();
}

void TForm1::IPSetup1Click()
{
    if (Form2)
        Form2->ShowModal();
}

void TForm1::ToolButton4Click()
{
    if (!Form2 || Form2->ShowModal() != QDialog::Accepted)
        return;
    sessionSettings.hostAddress = Form2->Edit2->text();
    sessionSettings.portText = Form2->Edit1->text();
    const bool ready = !sessionSettings.hostAddress.isEmpty() && !sessionSettings.portText.isEmpty();
    SetCommandState(ready, ready, false, true);
}

// The main window itself: the dialog commands, shortcuts in each state, sizes, the transcript's
// scroll, copy and focus rules.
#include "tests/gui/GroupBoxFrame.h"
#include "tests/gui/Program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Each row pairs a way of giving a command with the dialog it must open. The dialog is looked up
// by a function because the table is built before any Program exists; the test body supplies the
// one it has just made.
struct CommandCase {
    const char* name;
    std::function<void(MainWindow*)> run;
    std::function<QDialog*(Program&)> dialog;
};

class DialogCommand : public testing::TestWithParam<CommandCase> {};

// Runs the command and learns from inside the dialog's own event loop which modal widget was up.
// If the command opens nothing, `shown` stays null and the comparison fails.
TEST_P(DialogCommand, ShowsItsDialogModally)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    QDialog* expected = GetParam().dialog(program);
    QWidget* shown = nullptr;
    // Armed before the command runs, since run() must spin an event loop for the callback to fire
    // before `shown` is compared. reject() then closes the dialog so that run() can return.
    QTimer::singleShot(0, expected, [&] {
        shown = QApplication::activeModalWidget();
        expected->reject();
    });
    GetParam().run(program.mainWindow);
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DialogCommand,
    testing::Values(
        CommandCase{"options_menu",
                    [](MainWindow* f) { control<QAction>(f, "optionsAction")->trigger(); },
                    [](Program& p) -> QDialog* { return p.optionsDialog; }},
        CommandCase{"options_button",
                    [](MainWindow* f) { control<QToolButton>(f, "optionsButton")->click(); },
                    [](Program& p) -> QDialog* { return p.optionsDialog; }},
        CommandCase{"services_menu",
                    [](MainWindow* f) { control<QAction>(f, "servicesAction")->trigger(); },
                    [](Program& p) -> QDialog* { return p.servicesDialog; }},
        CommandCase{"services_button",
                    [](MainWindow* f) { control<QToolButton>(f, "servicesButton")->click(); },
                    [](Program& p) -> QDialog* { return p.servicesDialog; }},
        CommandCase{"about_menu",
                    [](MainWindow* f) { control<QAction>(f, "aboutAction")->trigger(); },
                    [](Program& p) -> QDialog* { return p.aboutBox; }},
        CommandCase{"about_button",
                    [](MainWindow* f) { control<QToolButton>(f, "aboutButton")->click(); },
                    [](Program& p) -> QDialog* { return p.aboutBox; }},
        CommandCase{
            "about_f1",
            [](MainWindow* f) { QTest::keyClick(control<InputLine>(f, "inputLine"), Qt::Key_F1); },
            [](Program& p) -> QDialog* { return p.aboutBox; }},
        CommandCase{"connection_menu",
                    [](MainWindow* f) { control<QAction>(f, "connectionAction")->trigger(); },
                    [](Program& p) -> QDialog* { return p.connectionDialog; }},
        CommandCase{"setup_alt_s",
                    [](MainWindow* f) {
                        QTest::keyClick(control<InputLine>(f, "inputLine"), Qt::Key_S,
                                        Qt::AltModifier);
                    },
                    [](Program& p) -> QDialog* { return p.setupDialog; }}),
    [](const auto& info) { return std::string(info.param.name); });

// One starting state and the Alt keys that must have no effect in it. `state` is the command state
// expected after the keys, which is the state the window was in before them.
struct DisabledKeysCase {
    const char* name;
    bool stored;   // host and port stored: the window starts idle
    bool session;  // connected to a peer on 127.0.0.1 before the keys
    std::array<bool, 4> state;
    std::vector<Qt::Key> keys;  // pressed with Alt; Q and 1 are no command's keys
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const DisabledKeysCase& c, std::ostream* out) { *out << c.name; }

class DisabledShortcuts : public testing::TestWithParam<DisabledKeysCase> {};

// Presses keys whose commands are disabled, or that belong to no command, and checks each place an
// effect could show: the input text, the transcript, message boxes, dialogs, the command state
// and, in a session, the bytes the peer gets.
TEST_P(DisabledShortcuts, DoNothingAndTypeNothing)
{
    // With no port given, listen() takes a free one, so the stored port is read back from the
    // server. Settings are stored before Program is built because they decide the state it starts
    // in.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    if (GetParam().stored)
        StoreSettings("127.0.0.1", QString::number(server.serverPort()));
    else
        StoreSettings(QString(), QString());
    Program program;
    MainWindow* form = program.mainWindow;
    QTcpSocket* peer = nullptr;
    if (GetParam().session) {
        control<QToolButton>(form, "connectButton")->click();
        // Both ends are awaited: the form may report its connection before the server has accepted
        // it, and nextPendingConnection() would then return null. The server owns the socket it
        // returns, so `peer` is not deleted here.
        ASSERT_TRUE(
            program.WaitFor([&] { return form->isConnected() && server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
    }
    // Taken after connecting, so that the lines the connection itself wrote are not counted
    // against the keys.
    const QStringList linesBefore = program.Lines();
    for (Qt::Key key : GetParam().keys)
        QTest::keyClick(control<InputLine>(form, "inputLine"), key, Qt::AltModifier);
    EXPECT_EQ(control<InputLine>(form, "inputLine")->text(), "");
    EXPECT_EQ(program.Lines(), linesBefore);
    EXPECT_TRUE(program.ui.boxes.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(program.CommandState(), GetParam().state);
    if (peer) {
        // Return sends the empty line as an end marker. TCP keeps order, so anything the keys had
        // sent would arrive ahead of "\r\n" and spoil the exact comparison below.
        QTest::keyClick(control<InputLine>(form, "inputLine"), Qt::Key_Return);
        QByteArray received;
        // The condition also collects: each poll appends what has arrived, so a "\r\n" split over
        // two reads is still recognised.
        EXPECT_TRUE(
            program.WaitFor([&] { return received.append(peer->readAll()).endsWith("\r\n"); }));
        EXPECT_EQ(received, "\r\n") << "the peer receives only the empty line";
    }
}

// The keys differ by state because a key that works there has no place in the row. Alt+A is
// missing from the session row, where it cancels, and Alt+S from the two rows without a session.
INSTANTIATE_TEST_SUITE_P(
    States, DisabledShortcuts,
    testing::Values(
        DisabledKeysCase{"setup_only",
                         false,
                         false,
                         SetupOnlyState,
                         {Qt::Key_C, Qt::Key_L, Qt::Key_A, Qt::Key_Q}},
        DisabledKeysCase{"idle", true, false, IdleState, {Qt::Key_A, Qt::Key_Q, Qt::Key_1}},
        DisabledKeysCase{
            "session", true, true, BusyState, {Qt::Key_C, Qt::Key_L, Qt::Key_S, Qt::Key_Q}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing waits between a key and its check, so the state has to change within the key press
// itself. Whether anything answers on port 7 does not matter, as Alt+A follows at once.
TEST(Shortcuts, AltCConnectsAndAltACancels)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_C,
                    Qt::AltModifier);
    EXPECT_EQ(program.CommandState(), BusyState);
    QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_A,
                    Qt::AltModifier);
    EXPECT_EQ(program.CommandState(), IdleState);
    // mid(2) passes over the first two transcript lines and demands that exactly these two follow,
    // so an extra line after the cancel fails too.
    EXPECT_EQ(program.Lines().mid(2), (QStringList{"*** Cancel pressed !", "-"}));
}

// The access letter of a caption: "Match cas&e" gives E, "&&" is a literal ampersand.
QKeySequence Mnemonic(const QString& caption) { return QKeySequence::mnemonic(caption); }

// Whether a shortcut of `action` can fire in `window`: it is on a widget of the window, or on a
// menu that the window's menu bar opens.
bool ReachesWindow(const QAction* action, const QWidget* window)
{
    for (QObject* object : action->associatedObjects()) {
        // Menus are tested first because a QMenu is also a QWidget, but one that is its own
        // window. An action in a submenu is followed through each menu's menuAction() until that
        // action sits on the menu bar, whose window() is the main window.
        if (auto* menu = qobject_cast<QMenu*>(object)) {
            if (ReachesWindow(menu->menuAction(), window))
                return true;
        } else if (auto* widget = qobject_cast<QWidget*>(object)) {
            if (widget->window() == window)
                return true;
        }
    }
    return false;
}

// Who claims each key in the window: the menu bar's titles (Alt+letter), every action's shortcut
// that can fire there, every visible button's and check box's shortcut or access letter, and the
// access letters of visible labels (for their buddies).
std::map<QString, QStringList> KeyClaims(MainWindow* window)
{
    std::map<QString, QStringList> claims;
    const auto claim = [&](const QKeySequence& key, const QString& by) {
        // Empty sequences are dropped; otherwise all controls without a key would gather under ""
        // and look like a clash. toString() gives the portable form, so keys can be looked up as
        // "Alt+C" or "Ctrl+PgUp".
        if (!key.isEmpty())
            claims[key.toString()] << by;
    };
    for (QAction* title : window->menuBar()->actions())
        if (title->isVisible())
            claim(Mnemonic(title->text()), "menu " + title->text());
    for (QAction* action : window->findChildren<QAction*>()) {
        // A WidgetShortcut action fires only while its own widget has the focus, so it does not
        // compete for the key across the window.
        if (action->shortcutContext() == Qt::WidgetShortcut || !ReachesWindow(action, window))
            continue;
        for (const QKeySequence& key : action->shortcuts())
            claim(key, "action " + action->objectName());
    }
    // Check boxes are included as QAbstractButtons, and Qt derives shortcut() from the "&" in a
    // caption. isVisibleTo() leaves out the buttons of a closed find bar.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(window))
            claim(button->shortcut(), "button " + button->objectName());
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() && label->isVisibleTo(window))
            claim(Mnemonic(label->text()), "label " + label->objectName());
    return claims;
}

// No key of the window is claimed twice, with the find bar closed and open, and while a listener
// keeps listening ("Send to" and its keys shown); nor does a menu hold one access letter twice.
TEST(Shortcuts, NoKeyOrAccessLetterIsClaimedTwice)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    MainWindow* window = program.mainWindow;
    // The order matters: the closed state is examined first, then Ctrl+F opens the bar, which
    // stays open for the listening check after the loop.
    for (const bool findBarOpen : {false, true}) {
        SCOPED_TRACE(findBarOpen ? "find bar open" : "find bar closed");
        if (findBarOpen)
            QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(control<FindBar>(window, "findBar")->isVisible(), findBarOpen);
        const auto claims = KeyClaims(window);
        // Shows that the collection found something; with an empty map the loop below would pass
        // without checking a key.
        EXPECT_TRUE(claims.count("Alt+C")) << "the design's Connect";
        for (const auto& [key, by] : claims)
            EXPECT_EQ(by.size(), 1) << key.toStdString() << ": " << by.join(", ").toStdString();
    }
    {
        SCOPED_TRACE("keeping on listening");
        sessionSettings.portText = "0";
        sessionSettings.keepListening = true;
        control<QToolButton>(window, "listenButton")->click();
        // The settings object outlives this test's block, so the flag is put back straight after
        // the click, ahead of the assertions that could leave the test early.
        sessionSettings.keepListening = false;
        ASSERT_EQ(window->sessionState(), SessionState::Serving);
        ASSERT_TRUE(control<QWidget>(window, "peerSelector")->isVisible());
        const auto claims = KeyClaims(window);
        EXPECT_TRUE(claims.count("Ctrl+PgUp") && claims.count("Ctrl+PgDown")) << "Send to's keys";
        for (const auto& [key, by] : claims)
            EXPECT_EQ(by.size(), 1) << key.toStdString() << ": " << by.join(", ").toStdString();
    }
    // Access letters count only within the open menu, so the list starts afresh for each one: two
    // menus may share a letter, two visible items of one menu may not.
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        QStringList letters;
        for (QAction* item : menu->actions()) {
            const QString letter = Mnemonic(item->text()).toString();
            if (!item->isVisible() || letter.isEmpty())
                continue;
            EXPECT_FALSE(letters.contains(letter))
                << menu->objectName().toStdString() << ": " << letter.toStdString();
            letters << letter;
        }
    }
}

// With the find bar open Alt+C still connects, and the bar's own box has a key of its own.
TEST(Shortcuts, AltCConnectsWhileTheFindBarIsOpen)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    QTest::keyClick(program.mainWindow, Qt::Key_F, Qt::ControlModifier);
    auto* findEdit = control<QLineEdit>(program.mainWindow, "findEdit");
    ASSERT_TRUE(findEdit->hasFocus());
    QTest::keyClick(findEdit, Qt::Key_E, Qt::AltModifier);
    // A button's access letter clicks it a moment later.
    EXPECT_TRUE(program.WaitFor(
        [&] { return control<QCheckBox>(program.mainWindow, "matchCaseBox")->isChecked(); }));
    QTest::keyClick(findEdit, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(program.CommandState(), BusyState);
    // A stray click would come late, as noted above, and its absence cannot be polled for, so a
    // fixed wait gives it time. The box is already checked, so such a click would uncheck it.
    QTest::qWait(200);
    EXPECT_TRUE(control<QCheckBox>(program.mainWindow, "matchCaseBox")->isChecked())
        << "Alt+C is Connect's alone";
}

// A control's place in the client area below the menu bar.
QRect ClientPlace(MainWindow* form, QWidget* widget)
{
    return QRect(widget->mapTo(form, QPoint(0, 0)) - QPoint(0, form->menuBar()->height()),
                 widget->size());
}

TEST(Layout, ControlsStandAtTheirPlaces)
{
    StoreSettings(QString(), QString());
    Program program;
    MainWindow* form = program.mainWindow;
    auto* sessionBox = form->findChild<QGroupBox*>("sessionBox");
    ASSERT_NE(sessionBox, nullptr);
    // The heights fit together: the group box spans 51 to 337, the status bar starts at 341, and
    // 341 + 19 gives the full 360.
    EXPECT_EQ(form->size() - QSize(0, form->menuBar()->height()), QSize(589, 360));
    EXPECT_EQ(ClientPlace(form, control<QToolBar>(form, "toolBar")), QRect(0, 0, 589, 43));
    EXPECT_EQ(ClientPlace(form, sessionBox), QRect(0, 51, 585, 286));
    EXPECT_EQ(control<TranscriptView>(form, "transcript")->geometry(), QRect(8, 16, 569, 233))
        << "in the group box";
    EXPECT_EQ(control<InputLine>(form, "inputLine")->geometry(), QRect(8, 251, 569, 23))
        << "in the group box";
    EXPECT_EQ(ClientPlace(form, form->statusBar()), QRect(0, 341, 589, 19));
    for (QWidget* child : {static_cast<QWidget*>(control<TranscriptView>(form, "transcript")),
                           static_cast<QWidget*>(control<InputLine>(form, "inputLine"))})
        EXPECT_TRUE(InsideFrame(sessionBox, child))
            << child->objectName().toStdString() << " within " << DrawnFrameText(sessionBox);

    const int widths[3] = {180, 200, 200};
    // Starting at -1 lets the first panel begin at x 0. QRect::right() is left + width - 1, hence
    // the strict comparison here and the width - 1 limit below.
    int previousRight = -1;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect panel(control<QLabel>(form, QString("statusPanel%1").arg(i))
                              ->mapTo(form->statusBar(), QPoint(0, 0)),
                          control<QLabel>(form, QString("statusPanel%1").arg(i))->size());
        EXPECT_TRUE(control<QLabel>(form, QString("statusPanel%1").arg(i))->isVisible());
        EXPECT_EQ(panel.width(), widths[i]);
        EXPECT_GT(panel.left(), previousRight) << "panels do not overlap";
        EXPECT_LE(panel.right(), form->statusBar()->width() - 1);
        previousRight = panel.right();
    }
}

TEST(Layout, CannotShrinkAndGrowsWithItsContents)
{
    StoreSettings(QString(), QString());
    Program program;
    MainWindow* form = program.mainWindow;
    const QSize design = form->size();
    EXPECT_EQ(form->minimumSize(), design);
    EXPECT_EQ(form->windowTitle(), "Vastel");
    const QPoint offCentre =
        form->geometry().center() - form->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 8) << "placed at the centre of the screen";

    // The extra 200 by 150 goes to the contents: the box grows from 585x286 to 785x436 and the
    // transcript from 233 to 383 high, while the input line keeps its 23 and moves down from 251
    // to 401.
    form->resize(design + QSize(200, 150));
    QCoreApplication::processEvents();
    EXPECT_EQ(ClientPlace(form, form->findChild<QGroupBox*>("sessionBox")), QRect(0, 51, 785, 436));
    EXPECT_EQ(control<TranscriptView>(form, "transcript")->geometry(), QRect(8, 16, 769, 383));
    EXPECT_EQ(control<InputLine>(form, "inputLine")->geometry(), QRect(8, 401, 769, 23));
}

// Fills the transcript with 200 lines, far more than its height shows, so that the tests have room
// to scroll.
class Transcript : public testing::Test {
protected:
    void SetUp() override
    {
        StoreSettings(QString(), QString());
        program = std::make_unique<Program>();
        for (int i = 0; i < 200; ++i)
            program->mainWindow->addTranscriptLine(QString("line %1").arg(i),
                                                   TranscriptColour::Navy);
        QCoreApplication::processEvents();
    }
    TranscriptView* view() const
    {
        return control<TranscriptView>(program->mainWindow, "transcript");
    }
    // Held by pointer because a plain member would be built before SetUp() had stored the
    // settings.
    std::unique_ptr<Program> program;
};

TEST_F(Transcript, NewLineScrollsBackToTheBottom)
{
    view()->scrollLines(-20);
    ASSERT_FALSE(view()->atBottom());
    program->mainWindow->addTranscriptLine("new", TranscriptColour::Black);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view()->atBottom());
}

TEST_F(Transcript, WheelOverTheWindowScrollsOneLine)
{
    // Over the toolbar, the input line and the transcript itself (its rows and its scroll bar),
    // with the focus in the input line: one row a notch, and no more.
    control<InputLine>(program->mainWindow, "inputLine")->setFocus();
    const std::pair<const char*, QWidget*> targets[] = {
        {"toolbar", control<QToolBar>(program->mainWindow, "toolBar")},
        {"input line", control<InputLine>(program->mainWindow, "inputLine")},
        {"transcript", view()->viewport()},
        {"scroll bar", view()->verticalScrollBar()},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        // Leaves room below for the downward notch. Each pass ends where this call put it, so the
        // four passes climb 80 lines in all, well short of the top.
        view()->scrollLines(-20);
        const int top = view()->firstVisibleLine();
        const QPoint at = target->rect().center();
        // An angle delta of 120 is one notch of an ordinary wheel, and a negative one scrolls
        // down. Qt's usual step is three lines a notch, so the exact top + 1 also catches a view
        // left to its default.
        QWheelEvent down(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &down);
        EXPECT_EQ(view()->firstVisibleLine(), top + 1);
        QWheelEvent up(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &up);
        EXPECT_EQ(view()->firstVisibleLine(), top);
    }
}

TEST_F(Transcript, ClickWithoutSelectionFocusesTheInputLineAndCopyClearsTheSelection)
{
    // The focus is first moved away from the input line, so that finding it there afterwards
    // proves the click brought it back.
    view()->setFocus();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(QApplication::focusWidget(), control<InputLine>(program->mainWindow, "inputLine"));

    QGuiApplication::clipboard()->setText("before");
    view()->setFocus();
    view()->setSelection(0, 6);  // "line 0"
    // Emitted by hand to stand for the end of a drag, without mouse events that could alter the
    // selection just set.
    emit view()->mouseReleased(Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), view()) << "a selection keeps the focus for the copy";
    control<QAction>(program->mainWindow, "copyAction")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 0");
    EXPECT_TRUE(view()->selectedText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), control<InputLine>(program->mainWindow, "inputLine"));

    QGuiApplication::clipboard()->setText("kept");
    program->mainWindow->copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept")
        << "copy with nothing selected copies nothing";
}

}  // namespace

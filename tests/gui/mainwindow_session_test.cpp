// The main window's start-up states and session control, with real sockets on 127.0.0.1.
#include "tests/gui/Program.h"
#include "tests/support/Controls.h"

#include "net/SocketComponent.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using Lines = QStringList;

// A port on the loopback address that nobody listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return probe.serverPort();
}

struct StartCase {
    const char* name;
    QString host;
    QString port;
    std::array<bool, 4> state;
};

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, CommandStateFollowsTheStoredHostAndPort)
{
    StoreSettings(GetParam().host, GetParam().port);
    Program program;
    EXPECT_EQ(program.CommandState(), GetParam().state);
    for (QAction* always : {control<QAction>(program.mainWindow, "exitAction"),
                            control<QAction>(program.mainWindow, "optionsAction"),
                            control<QAction>(program.mainWindow, "servicesAction"),
                            control<QAction>(program.mainWindow, "aboutAction")})
        EXPECT_TRUE(always->isEnabled());
    for (QToolButton* always : {control<QToolButton>(program.mainWindow, "aboutButton"),
                                control<QToolButton>(program.mainWindow, "exitButton"),
                                control<QToolButton>(program.mainWindow, "servicesButton"),
                                control<QToolButton>(program.mainWindow, "optionsButton")})
        EXPECT_TRUE(always->isEnabled());
    EXPECT_EQ(program.Panels(), (Lines{"Connection status: Disconected", "Remote IP address: N/A",
                                       "Local IP address: N/A"}));
    EXPECT_TRUE(program.ui.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Settings, StartUp,
                         testing::Values(StartCase{"nothing_stored", QString(), QString(),
                                                   SetupOnlyState},
                                         StartCase{"port_only", "", "25", SetupOnlyState},
                                         StartCase{"host_only", "localhost", "", SetupOnlyState},
                                         StartCase{"both", "localhost", "25", IdleState}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadStoreCase {
    const char* name;
    QByteArray file;
    QString message;  // what the standard error box says; empty: only the start of it is checked
    QString host, port;
};

class StartUpWithABadStore : public testing::TestWithParam<BadStoreCase> {};

TEST_P(StartUpWithABadStore, ShowsTheErrorAndStartsWithWhatWasLoaded)
{
    StoreSettings(QString(), QString());
    QDir().mkpath(QFileInfo(SettingsFile()).path());
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().file);
    file.close();

    Program program;
    ASSERT_EQ(program.ui.boxes.size(), 1);
    const auto& box = program.ui.boxes.front();
    EXPECT_EQ(box.caption, "Vastel");
    EXPECT_EQ(box.icon, ui::Icon::Error);
    if (GetParam().message.isEmpty()) {
        EXPECT_TRUE(box.text.contains(SettingsFile())) << box.text.toStdString();
    } else {
        EXPECT_EQ(box.text, GetParam().message);
    }
    EXPECT_EQ(sessionSettings.hostAddress, GetParam().host);
    EXPECT_EQ(sessionSettings.portText, GetParam().port);
    EXPECT_EQ(program.CommandState(), SetupOnlyState);
}

const QByteArray Header =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n";

INSTANTIATE_TEST_SUITE_P(
    Files, StartUpWithABadStore,
    testing::Values(BadStoreCase{"port_as_dword",
                                 Header + "\"IP_port\"=dword:00000019\n\"IP_addres\"=\"h\"\n",
                                 "Invalid data type for 'IP_port'", "", ""},
                    BadStoreCase{"flag_as_string",
                                 Header + "\"IP_port\"=\"25\"\n\"Add_1310_chars\"=\"1\"\n",
                                 "Invalid data type for 'Add_1310_chars'", "", "25"},
                    BadStoreCase{"not_parseable", "this is not a settings file\n", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUpWithABadStore, UnparseableFileIsKeptAside)
{
    StoreSettings(QString(), QString());
    const QDir folder = QFileInfo(SettingsFile()).dir();
    for (const QString& earlier : folder.entryList({"registry.reg.bad*"}, QDir::Files))
        QFile::remove(folder.filePath(earlier));
    QDir().mkpath(folder.path());
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hand-written notes\n");
    file.close();
    {
        Program program;
        ASSERT_EQ(program.ui.boxes.size(), 1);
    }
    const QStringList kept = folder.entryList({"registry.reg.bad*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile backup(folder.filePath(kept.front()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), "hand-written notes\n");
}

class Session : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost)); }

    QString ServerPort() const { return QString::number(server.serverPort()); }

    // Connects the window to the test server; returns the server's end of the connection.
    QTcpSocket* ConnectWindow(Program& program)
    {
        control<QToolButton>(program.mainWindow, "connectButton")->click();
        EXPECT_TRUE(program.WaitFor(
            [&] { return program.mainWindow->isConnected() && server.hasPendingConnections(); }));
        return server.nextPendingConnection();
    }

    QTcpServer server;
};

TEST_F(Session, ConnectToANameThatResolvesThenThePeerCloses)
{
    StoreSettings("localhost", ServerPort());
    Program program;
    QTcpSocket* peer = ConnectWindow(program);
    ASSERT_NE(peer, nullptr);
    const QString port = ServerPort();
    const QString localPort = QString::number(peer->peerPort());
    EXPECT_EQ(program.Lines(),
              (Lines{"Resolving IP addres...", "Trying connect 127.0.0.1 at port " + port,
                     "Connected to 127.0.0.1 at port " + port, ""}));
    EXPECT_EQ(
        program.Panels(),
        (Lines{"Connection status: Connected", "Remote IP address: 127.0.0.1:" + port,
               "Local IP address: "
                   + control<SocketComponent>(program.mainWindow, "socket")->localHostAddress()
                   + ":" + localPort}));
    EXPECT_EQ(program.CommandState(), BusyState);

    peer->close();
    ASSERT_TRUE(program.WaitFor([&] { return !program.mainWindow->isConnected(); }));
    EXPECT_EQ(program.Lines().mid(4), (Lines{"*** Connection terminated", "-"}));
    EXPECT_EQ(program.Colours().mid(4),
              (QList<QColor>{TranscriptColour::Black, TranscriptColour::Black}));
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(program.Panels(), IdleStatusTexts);
    EXPECT_TRUE(program.ui.boxes.isEmpty()) << "closing the absent listener must stay silent";
}

// A peer that only shuts its sending side waits for this end's close: the window closes its
// end when it tells the session ended, not at the next session.
TEST_F(Session, APeerThatHalfClosesHearsTheWindowClose)
{
    StoreSettings("127.0.0.1", ServerPort());
    Program program;
    QTcpSocket* peer = ConnectWindow(program);
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(::shutdown(int(peer->socketDescriptor()), SHUT_WR), 0);
    ASSERT_TRUE(program.WaitFor([&] { return !program.mainWindow->isConnected(); }));
    EXPECT_EQ(program.Lines().mid(4), (Lines{"*** Connection terminated", "-"}));
    EXPECT_TRUE(program.WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }))
        << "the peer got no end of stream from the window";
}

TEST_F(Session, RefusedConnectShowsTheErrorAndReturnsToIdle)
{
    StoreSettings("127.0.0.1", QString::number(ClosedPort()));
    Program program;
    std::array<bool, 4> stateDuringBox{};
    program.ui.duringBox = [&](const ui::MessageBoxRequest&) {
        stateDuringBox = program.CommandState();
    };
    control<QToolButton>(program.mainWindow, "connectButton")->click();
    ASSERT_TRUE(program.WaitFor([&] { return !program.ui.boxes.isEmpty(); }));

    const auto& box = program.ui.boxes.front();
    EXPECT_EQ(box.text, "Winsock error 10061:\r\nConnection refused");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, ui::Icon::Error);
    EXPECT_EQ(stateDuringBox, BusyState);
    EXPECT_EQ(program.Lines().mid(2), (Lines{"*** Error 10061: Connection refused", "-",
                                             "*** Connection Terminated", "-"}));
    EXPECT_EQ(program.Colours().mid(2),
              (QList<QColor>{TranscriptColour::Red, TranscriptColour::Red, TranscriptColour::Black,
                             TranscriptColour::Black}));
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(program.Panels(), IdleStatusTexts);
    EXPECT_FALSE(program.mainWindow->isConnected());
}

TEST_F(Session, ListenWithAServiceNameAcceptsOnePeerOnly)
{
    // "binkp" is 24554/tcp in the system's services database, below the ephemeral range.
    StoreSettings("localhost", "binkp");
    Program program;
    control<QToolButton>(program.mainWindow, "listenButton")->click();
    EXPECT_EQ(program.Lines(), (Lines{"Listening at port binkp..."}));
    EXPECT_EQ(program.Panels()[0], "Connection status: Listening");
    EXPECT_EQ(program.Panels()[2],
              "Local IP address: "
                  + control<SocketComponent>(program.mainWindow, "socket")->localHostAddress()
                  + ":binkp");
    EXPECT_EQ(program.CommandState(), BusyState);

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, 24554);
    ASSERT_TRUE(first.waitForConnected(5000));
    ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
    EXPECT_EQ(program.Lines(), (Lines{"Listening at port binkp...",
                                      "Accepting connection from 127.0.0.1 at port binkp", ""}));
    EXPECT_EQ(
        program.Panels(),
        (Lines{"Connection status: Connected",
               "Remote IP address: 127.0.0.1:" + QString::number(first.localPort()),
               "Local IP address: "
                   + control<SocketComponent>(program.mainWindow, "socket")->localHostAddress()
                   + ":binkp"}));

    QTcpSocket second;
    bool refused = false;
    QObject::connect(&second, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        refused = e == QAbstractSocket::ConnectionRefusedError;
    });
    second.connectToHost(QHostAddress::LocalHost, 24554);
    ASSERT_TRUE(program.WaitFor([&] { return refused; }));
    EXPECT_TRUE(program.ui.boxes.isEmpty());
}

TEST_F(Session, ListeningOnAPortInUseKeepsTheIdleStatusTexts)
{
    StoreSettings("localhost", ServerPort());
    Program program;
    control<QToolButton>(program.mainWindow, "listenButton")->click();
    ASSERT_EQ(program.ui.boxes.size(), 1)
        << "the 10022 of the listen that follows the failed bind is silent";
    EXPECT_EQ(program.ui.boxes.front().text, "Winsock error 10048:\r\nAddress already in use");
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(program.Panels(), IdleStatusTexts);
}

struct CancelCase {
    const char* name;
    std::function<void(Program&, QTcpServer&)> reach;
    QString line;
};

class CancelIn : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelIn, ReturnsToIdleWithItsLine)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    StoreSettings("127.0.0.1", QString::number(server.serverPort()));
    Program program;
    GetParam().reach(program, server);
    const qsizetype before = program.Lines().size();
    control<QToolButton>(program.mainWindow, "cancelButton")->click();
    EXPECT_EQ(program.Lines().mid(before), (Lines{GetParam().line, "-"}));
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(program.Panels(), IdleStatusTexts);
    EXPECT_FALSE(program.mainWindow->isConnected());
    EXPECT_TRUE(program.ui.boxes.isEmpty()) << "closing sockets that are not open stays silent";
}

INSTANTIATE_TEST_SUITE_P(
    States, CancelIn,
    testing::Values(
        // No event is handled between the click and Cancel: the connect is still pending.
        CancelCase{"connecting",
                   [](Program& p, QTcpServer&) {
                       control<QToolButton>(p.mainWindow, "connectButton")->click();
                   },
                   "*** Cancel pressed !"},
        CancelCase{"listening",
                   [](Program& p, QTcpServer& s) {
                       s.close();
                       control<QToolButton>(p.mainWindow, "listenButton")->click();
                   },
                   "*** Cancel pressed !"},
        CancelCase{"in_session",
                   [](Program& p, QTcpServer&) {
                       control<QToolButton>(p.mainWindow, "connectButton")->click();
                       EXPECT_TRUE(p.WaitFor([&] { return p.mainWindow->isConnected(); }));
                   },
                   "*** Connection terminated by user"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionErrors, UnknownServiceNameShowsTheStandardErrorBoxAndCancelRecovers)
{
    StoreSettings("127.0.0.1", "nosuchservice");
    Program program;
    QTest::mouseClick(control<QToolButton>(program.mainWindow, "connectButton"), Qt::LeftButton);
    ASSERT_EQ(program.ui.boxes.size(), 1);
    EXPECT_EQ(program.ui.boxes.front().text, "'nosuchservice' is not a valid integer value.");
    EXPECT_EQ(program.ui.boxes.front().caption, "Vastel");
    EXPECT_EQ(program.ui.boxes.front().icon, ui::Icon::Error);
    EXPECT_EQ(program.Lines(),
              (Lines{"Resolving IP addres...", "Trying connect 127.0.0.1 at port nosuchservice"}));
    EXPECT_EQ(program.CommandState(), BusyState);
    EXPECT_EQ(program.Panels()[0], "Connection status: Disconected");

    control<QToolButton>(program.mainWindow, "cancelButton")->click();
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(program.Lines().mid(2), (Lines{"*** Cancel pressed !", "-"}));
    EXPECT_EQ(program.ui.boxes.size(), 1);
}

TEST(SessionErrors, ConnectAndListenWithoutHostOrPortAskForTheSetupFirst)
{
    StoreSettings("", "6379");
    Program program;
    for (QToolButton* command : {control<QToolButton>(program.mainWindow, "connectButton"),
                                 control<QToolButton>(program.mainWindow, "listenButton")}) {
        command->setEnabled(true);  // reachable after the menu path stored an empty field
        command->click();
    }
    ASSERT_EQ(program.ui.boxes.size(), 2);
    for (const auto& box : program.ui.boxes) {
        EXPECT_EQ(box.text, "Enter IP addres and port in setup box first!");
        EXPECT_EQ(box.caption, "Information");
        EXPECT_EQ(box.icon, ui::Icon::Information);
    }
    EXPECT_TRUE(program.Lines().isEmpty());
}

// Fills the setup dialog's edits and presses its OK while it is shown.
void AnswerSetup(Program& program, const QString& host, const QString& port)
{
    QTimer::singleShot(0, program.setupDialog, [&program, host, port] {
        control<QLineEdit>(program.setupDialog, "hostEdit")->setText(host);
        control<QLineEdit>(program.setupDialog, "portEdit")->setText(port);
        control<QPushButton>(program.setupDialog, "okButton")->click();
    });
}

TEST(SetupPaths, ToolbarButtonReevaluatesTheCommandsAndTheMenuItemDoesNot)
{
    StoreSettings(QString(), QString());
    Program program;
    AnswerSetup(program, "127.0.0.1", "7");
    control<QAction>(program.mainWindow, "setupAction")->trigger();
    EXPECT_EQ(sessionSettings.hostAddress, "127.0.0.1");
    EXPECT_EQ(sessionSettings.portText, "7");
    EXPECT_EQ(program.CommandState(), SetupOnlyState)
        << "the menu path leaves Connect and Listen as they were";

    AnswerSetup(program, "127.0.0.1", "7");
    control<QToolButton>(program.mainWindow, "setupButton")->click();
    EXPECT_EQ(program.CommandState(), IdleState);

    AnswerSetup(program, "127.0.0.1", "");
    control<QToolButton>(program.mainWindow, "setupButton")->click();
    EXPECT_EQ(sessionSettings.portText, "");
    EXPECT_EQ(program.CommandState(), SetupOnlyState);

    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("\"IP_port\"=\"\"\n")) << stored.constData();
    EXPECT_TRUE(stored.contains("\"IP_addres\"=\"127.0.0.1\"\n")) << stored.constData();
}

// Ctrl+I presses the toolbar's IP Setup: OK enables Connect and Listen, as a click does; the
// menu's IP Setup (Alt+S) still leaves the commands as they were.
TEST(SetupPaths, CtrlIPressesTheToolbarsSetup)
{
    StoreSettings(QString(), QString());
    Program program;
    // The button's shortcut clicks it a moment later: the edits are filled once the dialog shows.
    int answered = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!program.setupDialog->isVisible())
            return;
        control<QLineEdit>(program.setupDialog, "hostEdit")->setText("127.0.0.1");
        control<QLineEdit>(program.setupDialog, "portEdit")->setText("7");
        control<QPushButton>(program.setupDialog, "okButton")->click();
        ++answered;
    });
    answer.start(10);
    QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_S,
                    Qt::AltModifier);
    ASSERT_EQ(answered, 1);
    EXPECT_EQ(program.CommandState(), SetupOnlyState);
    // The window manager would hand the activation back once the dialog closed.
    QApplication::setActiveWindow(program.mainWindow);
    QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_I,
                    Qt::ControlModifier);
    ASSERT_TRUE(program.WaitFor([&] { return answered == 2; }));
    EXPECT_EQ(program.CommandState(), IdleState);
    EXPECT_EQ(control<InputLine>(program.mainWindow, "inputLine")->text(), "");
}

TEST(SetupPaths, CancelledToolbarSetupChangesNothing)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    QTimer::singleShot(0, program.setupDialog, [&] {
        control<QLineEdit>(program.setupDialog, "portEdit")->setText("");
        program.setupDialog->reject();
    });
    control<QToolButton>(program.mainWindow, "setupButton")->click();
    EXPECT_EQ(sessionSettings.portText, "7");
    EXPECT_EQ(program.CommandState(), IdleState);
}

}  // namespace

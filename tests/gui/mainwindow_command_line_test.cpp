// The session the command line starts: this run's host and port, Connect or Listen, the stored
// settings kept.
#include "tests/gui/Program.h"

#include "net/SocketComponent.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using Lines = QStringList;

// The stored host and port every case starts from; no case connects to them.
const QString StoredHost = "localhost";
const QString StoredPort = "discard";

class CommandLineSession : public testing::Test {
protected:
    void SetUp() override { StoreSettings(StoredHost, StoredPort); }

    // The setup dialog still holds the stored values, and so does the store after its save on exit.
    static void ExpectStoredSettingsKept(Program& program)
    {
        EXPECT_EQ(program.setupDialog->host(), StoredHost);
        EXPECT_EQ(program.setupDialog->port(), StoredPort);
        sessionSettings = {};
        loadSettings();
        EXPECT_EQ(sessionSettings.hostAddress, StoredHost);
        EXPECT_EQ(sessionSettings.portText, StoredPort);
    }
};

TEST_F(CommandLineSession, HostAndPortConnectAsTheConnectCommand)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    {
        Program program;
        program.mainWindow->startSession("127.0.0.1", port, SessionStart::Connect);
        EXPECT_EQ(program.CommandState(), BusyState);
        ASSERT_TRUE(program.WaitFor(
            [&] { return program.mainWindow->isConnected() && server.hasPendingConnections(); }));
        QTcpSocket* peer = server.nextPendingConnection();
        EXPECT_EQ(program.Lines(),
                  (Lines{"Resolving IP addres...", "Trying connect 127.0.0.1 at port " + port,
                         "Connected to 127.0.0.1 at port " + port, ""}));
        EXPECT_EQ(program.Panels()[1], "Remote IP address: 127.0.0.1:" + port);
        control<InputLine>(program.mainWindow, "inputLine")->setText("HELO");
        QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_Return);
        ASSERT_TRUE(program.WaitFor([&] { return peer->bytesAvailable() >= 6; }));
        EXPECT_EQ(peer->readAll(), "HELO\r\n");
        EXPECT_EQ(sessionSettings.hostAddress, "127.0.0.1");
        EXPECT_EQ(sessionSettings.portText, port);
    }
    ExpectStoredSettingsKept(*std::make_unique<Program>());
}

TEST_F(CommandLineSession, ListenOnTheGivenPortAcceptsAPeer)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Program program;
    program.mainWindow->startSession(std::nullopt, QString::number(port), SessionStart::Listen);
    EXPECT_EQ(program.Lines(), (Lines{"Listening at port " + QString::number(port) + "..."}));
    EXPECT_EQ(program.Panels()[0], "Connection status: Listening");

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
    EXPECT_EQ(program.Lines().at(1),
              "Accepting connection from 127.0.0.1 at port " + QString::number(port));
    EXPECT_EQ(sessionSettings.hostAddress, StoredHost);
    EXPECT_TRUE(program.ui.boxes.isEmpty());
    ExpectStoredSettingsKept(program);
}

TEST(CommandLineFirstRun, ListenWithNothingStoredListensAtOnce)
{
    StoreSettings(QString(), QString());
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Program program;
    program.mainWindow->startSession(std::nullopt, QString::number(port), SessionStart::Listen);
    EXPECT_TRUE(program.ui.boxes.isEmpty());
    EXPECT_EQ(program.Lines(), (Lines{"Listening at port " + QString::number(port) + "..."}));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    EXPECT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
    EXPECT_EQ(program.setupDialog->host(), "");
}

struct EnableCase {
    const char* name;
    std::optional<QString> host;
    std::optional<QString> port;
    std::array<bool, 4> state;
};

class CommandLineWithoutStart : public testing::TestWithParam<EnableCase> {};

// A host or port alone starts nothing; the commands follow this run's fields, as after IP Setup.
TEST_P(CommandLineWithoutStart, CommandsFollowThisRunsHostAndPort)
{
    StoreSettings("", StoredPort);
    Program program;
    program.mainWindow->startSession(GetParam().host, GetParam().port, SessionStart::None);
    EXPECT_EQ(program.CommandState(), GetParam().state);
    EXPECT_TRUE(program.Lines().isEmpty());
    EXPECT_TRUE(program.ui.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CommandLineWithoutStart,
    testing::Values(EnableCase{"nothing_given", std::nullopt, std::nullopt, SetupOnlyState},
                    EnableCase{"host_completes_the_stored_port", "example.org", std::nullopt,
                               IdleState},
                    EnableCase{"empty_host", "", std::nullopt, SetupOnlyState}),
    [](const auto& info) { return std::string(info.param.name); });

// The error that leaves the Connect command is shown as the command's would be, not thrown out.
TEST_F(CommandLineSession, PortThatIsNoNumberNorServiceIsShownInTheErrorBox)
{
    Program program;
    program.mainWindow->startSession("127.0.0.1", "nosuchservice", SessionStart::Connect);
    ASSERT_EQ(program.ui.boxes.size(), 1);
    EXPECT_EQ(program.ui.boxes.front().text, "'nosuchservice' is not a valid integer value.");
    EXPECT_EQ(program.ui.boxes.front().icon, ui::Icon::Error);
    EXPECT_EQ(program.Lines(),
              (Lines{"Resolving IP addres...", "Trying connect 127.0.0.1 at port nosuchservice"}));
}

}  // namespace

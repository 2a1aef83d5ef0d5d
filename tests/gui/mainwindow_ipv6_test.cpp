// The main window's sessions over IPv6: connecting to a server on ::1, listening on both families
// and on one address.
#include "tests/gui/Program.h"

#include "net/Endpoint.h"
#include "net/HostAddresses.h"
#include "net/SocketComponent.h"

#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using Lines = QStringList;

bool HasIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6);
}

// `python3 -m http.server` on ::1 at a free port, ready for connections.
class HttpServerOnIPv6 {
public:
    HttpServerOnIPv6()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6))
            return;
        port_ = probe.serverPort();
        probe.close();
        server_.start("python3", {"-m", "http.server", "--bind", "::1", QString::number(port_)});
        ready_ = server_.waitForStarted()
                 && QTest::qWaitFor(
                     [this] {
                         QTcpSocket client;
                         client.connectToHost(QHostAddress::LocalHostIPv6, port_);
                         return client.waitForConnected(200);
                     },
                     10000);
    }
    ~HttpServerOnIPv6()
    {
        server_.kill();
        server_.waitForFinished();
    }
    bool ready() const { return ready_; }
    QString port() const { return QString::number(port_); }

private:
    QProcess server_;
    quint16 port_ = 0;
    bool ready_ = false;
};

class IPv6Session : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HasIPv6Loopback())
            GTEST_SKIP() << "no ::1 here: IPv6 is switched off";
    }
    void TearDown() override { sessionSettings.listenAddressOnly = false; }

    // Listens with the stored host and Listen_address_only; the listening port.
    static quint16 Listen(Program& program)
    {
        control<QToolButton>(program.mainWindow, "listenButton")->click();
        EXPECT_EQ(program.Panels()[0], "Connection status: Listening");
        SocketComponent* socket = control<SocketComponent>(program.mainWindow, "socket");
        return socket->localEndpoint(socket->listenSocket()).port();
    }
};

TEST_F(IPv6Session, ConnectsToAServerOnIPv6ByItsAddress)
{
    HttpServerOnIPv6 server;
    ASSERT_TRUE(server.ready()) << "python3 -m http.server --bind ::1 did not start";
    for (const QString host : {"::1", "[::1]"}) {
        StoreSettings(host, server.port());
        Program program;
        control<QToolButton>(program.mainWindow, "connectButton")->click();
        ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }))
            << host.toStdString();
        EXPECT_EQ(program.Lines(),
                  (Lines{"Resolving IP addres...", "Trying connect ::1 at port " + server.port(),
                         "Connected to ::1 at port " + server.port(), ""}));
        EXPECT_EQ(program.Panels()[1], "Remote IP address: [::1]:" + server.port());
        SocketComponent* socket = control<SocketComponent>(program.mainWindow, "socket");
        EXPECT_EQ(program.Panels()[2],
                  "Local IP address: [::1]:"
                      + QString::number(socket->localEndpoint(socket->dataSocket()).port()));

        control<InputLine>(program.mainWindow, "inputLine")->setText("GET / HTTP/1.0");
        QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_Return);
        QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_Return);
        ASSERT_TRUE(program.WaitFor([&] { return !program.mainWindow->isConnected(); }));
        EXPECT_TRUE(program.Lines().join('\n').contains("HTTP/1.0 200 OK"))
            << program.Lines().join('\n').toStdString();
        EXPECT_TRUE(program.ui.boxes.isEmpty());
    }
}

TEST_F(IPv6Session, ListenAcceptsAnIPv6PeerAndAnIPv4PeerShownDotted)
{
    struct Case {
        QHostAddress from;
        QString shown;
        QString panel;  // the remote endpoint, %1 the client's port
        QString local;  // the local one, %1 the listening port; empty: the machine's address
    };
    for (const Case& c : {Case{QHostAddress::LocalHostIPv6, "::1", "[::1]:%1", "[::1]:%1"},
                          Case{QHostAddress::LocalHost, "127.0.0.1", "127.0.0.1:%1", ""}}) {
        StoreSettings("localhost", "0");
        Program program;
        const quint16 port = Listen(program);
        QTcpSocket client;
        client.connectToHost(c.from, port);
        ASSERT_TRUE(client.waitForConnected(5000)) << c.shown.toStdString();
        ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
        EXPECT_EQ(program.Lines(),
                  (Lines{"Listening at port 0...",
                         "Accepting connection from " + c.shown + " at port 0", ""}));
        EXPECT_EQ(program.Panels()[1], "Remote IP address: " + c.panel.arg(client.localPort()));
        SocketComponent* socket = control<SocketComponent>(program.mainWindow, "socket");
        EXPECT_EQ(program.Panels()[2], "Local IP address: "
                                           + (c.local.isEmpty() ? socket->localHostAddress() + ":0"
                                                                : c.local.arg(port)));
    }
}

// A listener on ::1 only shows its own endpoint, not the machine's IPv4 address.
TEST_F(IPv6Session, ListenerOnIPv6OnlyShowsItsOwnEndpoint)
{
    sessionSettings.listenAddressOnly = true;
    StoreSettings("::1", "0");
    Program program;
    const quint16 port = Listen(program);
    EXPECT_EQ(program.Panels()[2], "Local IP address: [::1]:" + QString::number(port));
}

// The port is taken on IPv6 only: the window listens on IPv4 and says so in red.
TEST_F(IPv6Session, ListenTellsThatThePortIsTakenOnIPv6)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHostIPv6));
    const QString port = QString::number(holder.serverPort());
    StoreSettings("localhost", port);
    Program program;
    Listen(program);
    EXPECT_EQ(program.Lines(),
              (Lines{"Listening at port " + port + "...",
                     "*** Not listening on IPv6: Error 10048: Address already in use"}));
    EXPECT_EQ(program.Colours().count(TranscriptColour::Red), 1);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, holder.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
}

TEST_F(IPv6Session, ListenAddressOnlyKeepsTheListenerOnTheStoredAddress)
{
    sessionSettings.listenAddressOnly = true;
    StoreSettings("127.0.0.1", "0");
    Program program;
    const quint16 port = Listen(program);
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHostIPv6, port);
    EXPECT_FALSE(refused.waitForConnected(5000))
        << "a ::1 client reached the listener on 127.0.0.1";
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);
    QTcpSocket accepted;
    accepted.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(accepted.waitForConnected(5000));
    ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
    EXPECT_TRUE(program.ui.boxes.isEmpty());
}

// Where "localhost" has both loopback addresses, 127.0.0.1 is tried first, as it always was; its
// refusal is one red line and ::1 is tried next.
TEST_F(IPv6Session, ConnectGoesOnToTheNextAddressOfAName)
{
    QStringList addresses;
    for (const auto& address : hostAddresses("localhost", 0))
        addresses << Endpoint(address).addressText();
    if (addresses != QStringList{"127.0.0.1", "::1"})
        GTEST_SKIP() << "\"localhost\" resolves to " << addresses.join(", ").toStdString()
                     << " here, not to 127.0.0.1 and ::1 (/etc/hosts)";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHostIPv6));
    const QString port = QString::number(server.serverPort());
    StoreSettings("localhost", port);
    Program program;
    control<QToolButton>(program.mainWindow, "connectButton")->click();
    ASSERT_TRUE(program.WaitFor([&] { return program.mainWindow->isConnected(); }));
    EXPECT_EQ(program.Lines(),
              (Lines{"Resolving IP addres...", "Trying connect 127.0.0.1 at port " + port,
                     "*** Error 10061: Connection refused", "Trying connect ::1 at port " + port,
                     "Connected to ::1 at port " + port, ""}));
    EXPECT_EQ(program.Colours()[2], TranscriptColour::Red);
    EXPECT_EQ(program.Colours()[3], TranscriptColour::Black);
    EXPECT_TRUE(program.ui.boxes.isEmpty()) << "a failure before the last address ends nothing";
}

}  // namespace

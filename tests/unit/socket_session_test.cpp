// TSockets on real connections over 127.0.0.1: connecting, listening, data, closing, timeouts.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

class SocksSession : public SocksTest {
protected:
    // Connects to the peer listener in the current mode and accepts the peer's side.
    void ConnectToPeer()
    {
        sockets.SetIPAddr("127.0.0.1");
        sockets.SetPort(QString::number(listener.port()));
        sockets.SConnect();
        if (sockets.NonBlocking()) {
            ASSERT_TRUE(peer::PumpUntil([&] { return Count("connected") >= 1; }));
        }
        accepted = listener.Accept();
        ASSERT_GE(accepted, 0);
    }

    // Listens on a free port in notification mode, lets the peer connect and accepts it.
    void AcceptPeer()
    {
        sockets.SetPort("0");
        sockets.StartListening();
        const int port = sockets.LocalPort(sockets.ListenSocket()).toInt();
        client = peer::Connect(std::uint16_t(port));
        ASSERT_GE(client, 0);
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("available") == 1; }));
        ASSERT_GT(sockets.AcceptSession(), 0);
    }

    void TearDown() override
    {
        for (int fd : {accepted, client}) {
            if (fd >= 0)
                peer::Close(fd);
        }
    }

    peer::Listener listener;
    int accepted = -1;
    int client = -1;
};

TEST_F(SocksSession, ConnectGivesConnectedThenDataNeeded)
{
    RecordEvents();
    ConnectToPeer();
    ASSERT_TRUE(peer::PumpUntil([&] { return events.size() == 2; }));
    peer::PumpPending();
    const int s = sockets.DataSocket();
    const std::vector<SocksEvent> expected = {{"connected", s}, {"needed", s}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sockets.PeerAddress(s), "127.0.0.1");
    EXPECT_EQ(sockets.PeerPort(s), QString::number(listener.port()));
    EXPECT_NE(sockets.LocalPort(s), "0");
}

TEST_F(SocksSession, BurstLargerThanTheReceiveLengthComesInSeveralReadsThenOneClose)
{
    RecordEvents();
    sockets.SetMaximumReceiveLength(1000);
    QByteArray received;
    std::vector<qsizetype> chunks;
    react = [&](const SocksEvent& e) {
        if (e.name == "read") {
            const QByteArray chunk = sockets.GetText();
            chunks.push_back(chunk.size());
            received += chunk;
        }
    };
    ConnectToPeer();
    const QByteArray burst = peer::Pattern(3500);
    peer::SendAll(accepted, burst);
    peer::Close(accepted);
    accepted = -1;
    ASSERT_TRUE(peer::PumpUntil([&] { return Count("closed") == 1; }));
    peer::PumpPending();

    EXPECT_EQ(received, burst);
    EXPECT_GE(Count("read"), 4);
    for (qsizetype size : chunks)
        EXPECT_LE(size, 1000);
    EXPECT_EQ(Count("closed"), 1);
    EXPECT_EQ(events.back(), (SocksEvent{"closed", sockets.DataSocket()}));
}

TEST_F(SocksSession, ReceivedZeroBytesAreKept)
{
    RecordEvents();
    QByteArray received;
    react = [&](const SocksEvent& e) {
        if (e.name == "read")
            received += sockets.GetText();
    };
    ConnectToPeer();
    const QByteArray text("ab\0cd\0", 6);
    peer::SendAll(accepted, text);
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() >= text.size(); }));
    EXPECT_EQ(received, text);
}

TEST_F(SocksSession, RefusedConnectIsReportedFromTheConnectNotification)
{
    RecordEvents();
    peer::ClosedPort closed;
    sockets.SetIPAddr("127.0.0.1");
    sockets.SetPort(QString::number(closed.port()));
    sockets.SConnect();
    EXPECT_TRUE(events.empty()) << "a connect in progress is no failure";
    ASSERT_TRUE(peer::PumpUntil([&] { return !events.empty(); }));
    peer::PumpPending();
    const std::vector<SocksEvent> expected = {
        {"error", sockets.DataSocket(), 10061, "Connection refused"}};
    EXPECT_EQ(events, expected);
}

TEST_F(SocksSession, PeerResetIsReportedAsConnectionReset)
{
    RecordEvents();
    ConnectToPeer();
    peer::PumpPending();
    events.clear();
    peer::Reset(accepted);
    accepted = -1;
    ASSERT_TRUE(peer::PumpUntil([&] { return !events.empty(); }));
    peer::PumpPending();
    const std::vector<SocksEvent> expected = {
        {"error", sockets.DataSocket(), 10054, "Connection reset by peer"}};
    EXPECT_EQ(events, expected);
}

TEST_F(SocksSession, ListeningOnAPortInUseReportsBindThenListen)
{
    RecordEvents();
    sockets.SetPort(QString::number(listener.port()));
    sockets.StartListening();
    const int s = sockets.ListenSocket();
    const std::vector<SocksEvent> expected = {
        {"error", s, 10048, "Address already in use"}, {"error", s, 10022, "Invalid argument"}};
    EXPECT_EQ(events, expected);
}

TEST_F(SocksSession, ListeningOnAPortInUseWithoutAHandlerShowsTheBindFailure)
{
    sockets.SetPort(QString::number(listener.port()));
    EXPECT_THROW(sockets.StartListening(), ProgramTerminated);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, "Error 10048 in function Bind\r\nAddress already in use");
}

TEST_F(SocksSession, ListeningAddressFollowsIpDependListening)
{
    struct Case {
        bool dependent;
        QString host;
        const char* bound;  // nullptr: the bind fails
    };
    const Case cases[] = {
        {false, "", "0.0.0.0"},
        {false, "10.1.2.3", "0.0.0.0"},
        {true, "127.0.0.1", "127.0.0.1"},
        {true, "localhost", nullptr},
    };
    RecordEvents();
    for (const Case& c : cases) {
        events.clear();
        sockets.SetIP_Depend_Listening(c.dependent);
        sockets.SetIPAddr(c.host);
        sockets.SetPort("0");
        sockets.StartListening();
        if (c.bound) {
            winsock::sockaddr_in address;
            int length = sizeof address;
            ASSERT_EQ(winsock::getsockname(sockets.ListenSocket(), &address, &length), 0);
            EXPECT_STREQ(winsock::inet_ntoa(address.sin_addr), c.bound) << c.host.toStdString();
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_FALSE(events.empty()) << c.host.toStdString();
            EXPECT_EQ(events[0].error, 10049) << "a host name is no dotted address: the bind fails";
        }
        sockets.CancelListen();
    }
}

TEST_F(SocksSession, SecondCancelListenReportsNonSocket)
{
    RecordEvents();
    sockets.SetPort("0");
    sockets.StartListening();
    sockets.CancelListen();
    EXPECT_TRUE(events.empty());
    sockets.CancelListen();
    const std::vector<SocksEvent> expected = {{"error", -1, 10038, "Socket operation on non-socket"}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sockets.ListenSocket(), -1);
}

TEST_F(SocksSession, AcceptedSessionKnowsItsPeer)
{
    RecordEvents();
    AcceptPeer();
    const int s = sockets.DataSocket();
    EXPECT_EQ(sockets.PeerAddress(s), "127.0.0.1");
    EXPECT_FALSE(events.empty());
    peer::SendAll(client, "ping");
    QByteArray received;
    react = [&](const SocksEvent& e) {
        if (e.name == "read" && e.socket == s)
            received += sockets.GetText();
    };
    ASSERT_TRUE(peer::PumpUntil([&] { return received == "ping"; }));
    sockets.SetText("pong");
    EXPECT_EQ(peer::Receive(client, 4), "pong");
}

TEST_F(SocksSession, AcceptWithNoConnectionWaitingWouldBlock)
{
    RecordEvents();
    sockets.SetPort("0");
    sockets.StartListening();
    EXPECT_EQ(sockets.AcceptSession(), -1);
    const std::vector<SocksEvent> expected = {{"error", -1, 10035, "Operation would block"}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sockets.DataSocket(), -1);
}

// Both modes: notification mode queues what the network cannot take yet, blocking mode loops.
class SocksLargeText : public SocksSession, public testing::WithParamInterface<bool> {};

TEST_P(SocksLargeText, WholeTextArrivesInOrder)
{
    RecordEvents();
    sockets.SetNonBlocking(GetParam());
    // A small receive window on the peer's side, so that the network takes the text in parts.
    peer::Listener narrow(4096);
    sockets.SetIPAddr("127.0.0.1");
    sockets.SetPort(QString::number(narrow.port()));
    sockets.SConnect();
    if (GetParam()) {
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("connected") == 1; }));
    }
    accepted = narrow.Accept();
    ASSERT_GE(accepted, 0);

    // Eight texts of 1 MiB, more than the network holds (a few MiB on loopback), then a short one.
    QList<QByteArray> texts;
    for (int i = 0; i < 8; ++i)
        texts.append(peer::Pattern(1 << 20, i * 37));
    texts.append("tail");
    const QByteArray all = texts.join();
    // In notification mode the peer reads only once SetText has returned, so the network must
    // run out of room on the way; a blocking SetText returns only when the peer has read.
    std::future<QByteArray> arrived;
    if (!GetParam())
        arrived = peer::ReceiveInBackground(accepted, all.size());
    for (const QByteArray& text : texts)
        sockets.SetText(text);
    if (GetParam())
        arrived = peer::ReceiveInBackground(accepted, all.size());
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return arrived.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_TRUE(arrived.get() == all) << "the peer did not get the texts whole and in order";
    EXPECT_EQ(Count("error"), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SocksLargeText, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Notification" : "Blocking"; });

TEST_F(SocksSession, SendOfAnEmptyTextIsNoFailure)
{
    RecordEvents();
    ConnectToPeer();
    sockets.SetText("");
    sockets.SetText("x");
    EXPECT_EQ(peer::Receive(accepted, 1), "x");
    EXPECT_EQ(Count("error"), 0);
}

TEST_F(SocksSession, ReceiveLengthBelowOneStillReceives)
{
    RecordEvents();
    sockets.SetMaximumReceiveLength(0);
    QByteArray received;
    react = [&](const SocksEvent& e) {
        if (e.name == "read")
            received += sockets.GetText();
    };
    ConnectToPeer();
    peer::SendAll(accepted, peer::Pattern(10000));
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() == 10000; }));
    EXPECT_EQ(received, peer::Pattern(10000));
}

TEST_F(SocksSession, DisconnectEndsTheConnection)
{
    RecordEvents();
    ConnectToPeer();
    sockets.Disconnect();
    EXPECT_EQ(sockets.DataSocket(), -1);
    EXPECT_TRUE(peer::SeesEnd(accepted));
    EXPECT_EQ(Count("error"), 0);
}

TEST_F(SocksSession, SocketStillHeldIsClosedBeforeItIsReplaced)
{
    RecordEvents();
    ConnectToPeer();
    const int first = sockets.DataSocket();
    const int firstPeer = std::exchange(accepted, -1);
    ConnectToPeer();
    EXPECT_NE(sockets.DataSocket(), first);
    EXPECT_TRUE(peer::SeesEnd(firstPeer)) << "the first connection was left open";
    EXPECT_EQ(sockets.PeerPort(first), "0") << "the first handle still works";
    peer::Close(firstPeer);

    sockets.SetPort("0");
    sockets.StartListening();
    const QString port = sockets.LocalPort(sockets.ListenSocket());
    sockets.SetPort(port);
    sockets.StartListening();
    EXPECT_EQ(Count("error"), 0) << "the first listener still held the port";
    EXPECT_EQ(sockets.LocalPort(sockets.ListenSocket()), port);
}

TEST_F(SocksSession, AcceptedSessionStillHeldIsClosedBeforeTheNextOne)
{
    RecordEvents();
    AcceptPeer();
    const int firstClient = std::exchange(client, -1);
    const int port = sockets.LocalPort(sockets.ListenSocket()).toInt();
    client = peer::Connect(std::uint16_t(port));
    ASSERT_TRUE(peer::PumpUntil([&] { return Count("available") == 2; }));
    ASSERT_GT(sockets.AcceptSession(), 0);
    EXPECT_TRUE(peer::SeesEnd(firstClient)) << "the first session was left open";
    peer::Close(firstClient);
}

TEST_F(SocksSession, QueriesOfNoSocketGiveTheZeroAddress)
{
    EXPECT_EQ(sockets.LocalPort(-1), "0");
    EXPECT_EQ(sockets.PeerPort(-1), "0");
    EXPECT_EQ(sockets.PeerAddress(-1), "0.0.0.0");
    const QString local = sockets.LocalHostAddress();
    EXPECT_NE(winsock::inet_addr(local.toUtf8().constData()), winsock::INADDR_NONE) << local.toStdString();
}

class SocksWatchdog : public SocksSession {
protected:
    void SetUp() override
    {
        sockets.SetNonBlocking(false);
        sockets.SetTimeout(1);
    }
};

TEST_F(SocksWatchdog, StuckReceiveIsCancelledWithTimedOutThenInterrupted)
{
    RecordEvents();
    ConnectToPeer();
    EXPECT_TRUE(sockets.GetText().isEmpty());
    const int s = sockets.DataSocket();
    const std::vector<SocksEvent> expected = {
        {"error", s, 10060, "Blocking call timed out"}, {"error", s, 10004, "Interrupted system call"}};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(winsock::WSAIsBlocking());

    // The connection still works after the cancelled receive.
    peer::SendAll(accepted, "late");
    EXPECT_EQ(sockets.GetText(), "late");
}

TEST_F(SocksWatchdog, WithoutAHandlerTheTimeoutBoxLetsTheProgramGoOnUntilTheReport)
{
    ConnectToPeer();
    EXPECT_THROW(sockets.GetText(), ProgramTerminated);
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[0].text, "Error 10060\r\nBlocking call timed out");
    EXPECT_EQ(ui.boxes[0].caption, "WINSOCK CALL CANCELED");
    EXPECT_EQ(ui.boxes[0].buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(ui.boxes[1].text, "Error 10004 in function GetText (Recv)\r\nInterrupted system call");
    EXPECT_EQ(ui.boxes[1].caption, "WINSOCK ERROR");
    EXPECT_EQ(ui.terminations, 1);
}

TEST_F(SocksWatchdog, DataThatArrivesInTimeIsReceivedWhateverTheTimeout)
{
    RecordEvents();
    ConnectToPeer();
    // 3000000 s is more milliseconds than a 32-bit timer interval holds; 0 and below: no watchdog.
    for (int timeout : {1, 3000000, 0, -5}) {
        sockets.SetTimeout(timeout);
        const QByteArray text = "prompt " + QByteArray::number(timeout);
        peer::SendAll(accepted, text);
        EXPECT_EQ(sockets.GetText(), text) << timeout;
    }
    EXPECT_TRUE(events.empty());
}

}  // namespace

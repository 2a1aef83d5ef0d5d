// SocketComponent on real connections over 127.0.0.1: connecting, listening, data, closing,
// timeouts.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <QElapsedTimer>
#include <QList>

#include <utility>

#include <gtest/gtest.h>

namespace {

class SocketSession : public SocketTest {
protected:
    // Connects to the peer listener in the current mode and accepts the peer's side.
    void ConnectToPeer()
    {
        sockets.setHost("127.0.0.1");
        sockets.setPort(QString::number(listener.port()));
        sockets.connectToHost();
        if (sockets.nonBlocking()) {
            ASSERT_TRUE(peer::PumpUntil([&] { return Count("connected") >= 1; }));
        }
        accepted = listener.Accept();
        ASSERT_GE(accepted, 0);
    }

    // Listens on a free port in notification mode, lets the peer connect and accepts it.
    void AcceptPeer()
    {
        sockets.setPort("0");
        sockets.startListening();
        const int port = sockets.localEndpoint(sockets.listenSocket()).port();
        client = peer::Connect(std::uint16_t(port));
        ASSERT_GE(client, 0);
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("available") == 1; }));
        ASSERT_GT(sockets.acceptSession(), 0);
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

TEST_F(SocketSession, ConnectGivesConnectedThenDataNeeded)
{
    RecordEvents();
    ConnectToPeer();
    ASSERT_TRUE(peer::PumpUntil([&] { return events.size() == 2; }));
    peer::PumpPending();
    const int s = sockets.dataSocket();
    const std::vector<RecordedEvent> expected = {{"connected", s}, {"needed", s}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sockets.peerEndpoint(s).addressText(), "127.0.0.1");
    EXPECT_EQ(sockets.peerEndpoint(s).port(), listener.port());
    EXPECT_NE(sockets.localEndpoint(s).port(), 0);
}

TEST_F(SocketSession, BurstLargerThanTheReceiveLengthComesInSeveralReadsThenOneClose)
{
    RecordEvents();
    sockets.setMaximumReceiveLength(1000);
    QByteArray received;
    std::vector<qsizetype> chunks;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read") {
            const QByteArray chunk = sockets.receiveText();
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
    EXPECT_EQ(events.back(), (RecordedEvent{"closed", sockets.dataSocket()}));
}

TEST_F(SocketSession, ReceiveOfExactlyTheReceiveLengthGetsAllOfIt)
{
    RecordEvents();
    std::vector<qsizetype> chunks;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read")
            chunks.push_back(sockets.receiveText().size());
    };
    sockets.setMaximumReceiveLength(100000);
    ConnectToPeer();
    peer::SendAll(accepted, peer::Pattern(100000));
    peer::WaitForLoopback();
    ASSERT_TRUE(peer::PumpUntil([&] { return !chunks.empty(); }));
    EXPECT_EQ(chunks[0], 100000);
}

TEST_F(SocketSession, ReceivedZeroBytesAreKept)
{
    RecordEvents();
    QByteArray received;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read")
            received += sockets.receiveText();
    };
    ConnectToPeer();
    const QByteArray text("ab\0cd\0", 6);
    peer::SendAll(accepted, text);
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() >= text.size(); }));
    EXPECT_EQ(received, text);
}

// A read left untaken (its reader lagging) is not raised again by the network: resumeReceiving
// raises it once more, and the peer's close behind those bytes is told only after them. Nothing
// is raised when no read was left untaken, nor once the connection is closed.
TEST_F(SocketSession, ResumeRaisesAgainOnlyAReadLeftUntaken)
{
    RecordEvents();
    bool taking = false;
    QByteArray received;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read" && taking)
            received += sockets.receiveText();
    };
    ConnectToPeer();
    peer::PumpPending();
    const int s = sockets.dataSocket();
    sockets.resumeReceiving();
    EXPECT_EQ(Count("read"), 0) << "nothing was left untaken";

    peer::SendAll(accepted, "first");
    ASSERT_TRUE(PumpUntilEvent({"read"}));
    peer::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Count("read"), 1) << "no read comes again before a receive";
    taking = true;
    sockets.resumeReceiving();
    EXPECT_EQ(Count("read"), 2);
    EXPECT_EQ(events.back(), (RecordedEvent{"read", s}));
    EXPECT_EQ(received, "first");
    sockets.resumeReceiving();
    EXPECT_EQ(Count("read"), 2) << "the read was taken";

    taking = false;
    peer::SendAll(accepted, "second");
    peer::Close(std::exchange(accepted, -1));
    ASSERT_TRUE(peer::PumpUntil([&] { return Count("read") == 3; }));
    peer::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Count("closed"), 0) << "the close waits behind the untaken bytes";
    taking = true;
    sockets.resumeReceiving();
    ASSERT_TRUE(PumpUntilEvent({"closed"}));
    EXPECT_EQ(received, "firstsecond");
    const long reads = Count("read");
    sockets.resumeReceiving();
    EXPECT_EQ(Count("read"), reads) << "nothing after the close";
}

TEST_F(SocketSession, ResumeRaisesNothingAfterTheConnectionWasAborted)
{
    RecordEvents();
    ConnectToPeer();
    peer::SendAll(accepted, "left");
    ASSERT_TRUE(PumpUntilEvent({"read"}));
    sockets.abortConnection();
    sockets.resumeReceiving();
    EXPECT_EQ(Count("read"), 1);
}

TEST_F(SocketSession, RefusedConnectIsReportedFromTheConnectNotification)
{
    RecordEvents();
    peer::ClosedPort closed;
    sockets.setHost("127.0.0.1");
    sockets.setPort(QString::number(closed.port()));
    sockets.connectToHost();
    EXPECT_TRUE(events.empty()) << "a connect in progress is no failure";
    ASSERT_TRUE(peer::PumpUntil([&] { return !events.empty(); }));
    peer::PumpPending();
    const std::vector<RecordedEvent> expected = {
        {"error", sockets.dataSocket(), 10061, "Connection refused"}};
    EXPECT_EQ(events, expected);
}

TEST_F(SocketSession, PeerResetIsReportedAsConnectionReset)
{
    RecordEvents();
    ConnectToPeer();
    peer::PumpPending();
    events.clear();
    peer::Reset(accepted);
    accepted = -1;
    ASSERT_TRUE(peer::PumpUntil([&] { return !events.empty(); }));
    peer::PumpPending();
    const std::vector<RecordedEvent> expected = {
        {"error", sockets.dataSocket(), 10054, "Connection reset by peer"}};
    EXPECT_EQ(events, expected);
}

TEST_F(SocketSession, HostsNoConnectionCanReachAreReportedAtOnce)
{
    struct Case {
        QString host;
        RecordedEvent expected;
    };
    const Case cases[] = {
        {"0.0.0.0", {"error", 0, 10049, "Can't assign requested address"}},
        // Not a dotted address, so a name to look up, which does not exist.
        {"127.0.0.1 junk", {"error", -1, 11001, "Host not found"}},
    };
    RecordEvents();
    sockets.setPort(QString::number(listener.port()));
    for (const Case& c : cases) {
        events.clear();
        sockets.setHost(c.host);
        sockets.connectToHost();
        RecordedEvent expected = c.expected;
        if (expected.socket == 0)
            expected.socket = sockets.dataSocket();
        ASSERT_EQ(events.size(), 1u) << c.host.toStdString();
        EXPECT_EQ(events[0], expected) << c.host.toStdString();
    }
}

// A server that answers with a banner and resets at once, before the connect is handled here.
TEST_F(SocketSession, BannerThenResetIsAConnectionWithDataThenAReset)
{
    RecordEvents();
    QByteArray received;
    QString peerSeen;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read")
            received += sockets.receiveText();
        if (e.name == "connected")
            peerSeen = sockets.peerEndpoint(e.socket).text();
    };
    sockets.setHost("127.0.0.1");
    sockets.setPort(QString::number(listener.port()));
    sockets.connectToHost();
    const int server = listener.Accept();
    peer::SendAll(server, "421 too many connections\r\n");
    peer::Reset(server);
    peer::WaitForLoopback();
    ASSERT_TRUE(peer::PumpUntil([&] { return Count("error") == 1; }));
    peer::PumpPending();
    const int s = sockets.dataSocket();
    const std::vector<RecordedEvent> expected = {
        {"connected", s}, {"read", s}, {"error", s, 10054, "Connection reset by peer"}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(received, "421 too many connections\r\n");
    EXPECT_EQ(peerSeen, "127.0.0.1:" + QString::number(listener.port()));
}

TEST_F(SocketSession, DataThenResetBeforeTheAcceptIsASessionWithDataThenAReset)
{
    RecordEvents();
    sockets.setPort("0");
    sockets.startListening();
    const int port = sockets.localEndpoint(sockets.listenSocket()).port();
    const int early = peer::Connect(std::uint16_t(port));
    peer::SendAll(early, "hello");
    peer::Reset(early);
    peer::WaitForLoopback();
    QByteArray received;
    QString peerSeen;
    react = [&](const RecordedEvent& e) {
        if (e.name == "available") {
            const int s = sockets.acceptSession();
            peerSeen = sockets.peerEndpoint(s).addressText();
            sockets.cancelListen();
        }
        if (e.name == "read")
            received += sockets.receiveText();
    };
    ASSERT_TRUE(peer::PumpUntil([&] { return Count("error") == 1; }));
    peer::PumpPending();
    EXPECT_EQ(received, "hello");
    EXPECT_EQ(peerSeen, "127.0.0.1");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(),
              (RecordedEvent{"error", sockets.dataSocket(), 10054, "Connection reset by peer"}));
    EXPECT_EQ(Count("closed"), 0);
}

// However the reset is met first (by the send of a queued text, by a typed line, by the read
// side), the connection ends with one report of 10054 and nothing after it.
TEST_F(SocketSession, ResetIsReportedOnceWhicheverCallMeetsItFirst)
{
    enum class First { QueuedSend, Send, ReadSide };
    for (const First first : {First::QueuedSend, First::Send, First::ReadSide}) {
        SCOPED_TRACE(int(first));
        RecordEvents();
        peer::Listener narrow(4096);
        sockets.setHost("127.0.0.1");
        sockets.setPort(QString::number(narrow.port()));
        sockets.connectToHost();
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("needed") == 1; }));
        const int server = narrow.Accept();
        events.clear();
        if (first == First::QueuedSend)
            sockets.sendText(peer::Pattern(16 << 20));
        peer::Reset(server);
        peer::WaitForLoopback();
        if (first == First::Send)
            sockets.sendText("typed line\r\n");
        peer::PumpUntil([&] { return !events.empty(); });
        peer::PumpPending();
        const std::vector<RecordedEvent> expected = {
            {"error", sockets.dataSocket(), 10054, "Connection reset by peer"}};
        EXPECT_EQ(events, expected);
        sockets.abortConnection();
        events.clear();
    }
}

TEST_F(SocketSession, ListeningOnAPortInUseReportsBindThenListen)
{
    RecordEvents();
    sockets.setPort(QString::number(listener.port()));
    sockets.startListening();
    const int s = sockets.listenSocket();
    const std::vector<RecordedEvent> expected = {{"error", s, 10048, "Address already in use"},
                                                 {"error", s, 10022, "Invalid argument"}};
    EXPECT_EQ(events, expected);
}

TEST_F(SocketSession, ListeningOnAPortInUseWithoutAHandlerShowsTheBindFailure)
{
    sockets.setPort(QString::number(listener.port()));
    EXPECT_THROW(sockets.startListening(), ProgramTerminated);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, "Error 10048 in function Bind\r\nAddress already in use");
}

TEST_F(SocketSession, ListeningAddressFollowsIpDependListening)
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
        sockets.setListensOnAddressOnly(c.dependent);
        sockets.setHost(c.host);
        sockets.setPort("0");
        sockets.startListening();
        if (c.bound) {
            winsock::sockaddr_in address;
            int length = sizeof address;
            ASSERT_EQ(winsock::getsockname(sockets.listenSocket(), &address, &length), 0);
            EXPECT_STREQ(winsock::inet_ntoa(address.sin_addr), c.bound) << c.host.toStdString();
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_FALSE(events.empty()) << c.host.toStdString();
            EXPECT_EQ(events[0].error, 10049) << "a host name is no dotted address: the bind fails";
        }
        sockets.cancelListen();
    }
}

TEST_F(SocketSession, SecondCancelListenReportsNonSocket)
{
    RecordEvents();
    sockets.setPort("0");
    sockets.startListening();
    sockets.cancelListen();
    EXPECT_TRUE(events.empty());
    sockets.cancelListen();
    const std::vector<RecordedEvent> expected = {
        {"error", -1, 10038, "Socket operation on non-socket"}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sockets.listenSocket(), -1);
}

TEST_F(SocketSession, AcceptedSessionKnowsItsPeer)
{
    RecordEvents();
    AcceptPeer();
    const int s = sockets.dataSocket();
    EXPECT_EQ(sockets.peerEndpoint(s).addressText(), "127.0.0.1");
    EXPECT_FALSE(events.empty());
    peer::SendAll(client, "ping");
    QByteArray received;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read" && e.socket == s)
            received += sockets.receiveText();
    };
    ASSERT_TRUE(peer::PumpUntil([&] { return received == "ping"; }));
    sockets.sendText("pong");
    EXPECT_EQ(peer::Receive(client, 4), "pong");
}

TEST_F(SocketSession, AcceptWithNoConnectionWaitingWouldBlock)
{
    RecordEvents();
    sockets.setPort("0");
    sockets.startListening();
    EXPECT_EQ(sockets.acceptSession(), -1);
    const std::vector<RecordedEvent> expected = {{"error", -1, 10035, "Operation would block"}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(sockets.dataSocket(), -1);
}

// Both modes: notification mode queues what the network cannot take yet, blocking mode loops.
class SocketLargeText : public SocketSession, public testing::WithParamInterface<bool> {};

TEST_P(SocketLargeText, WholeTextArrivesInOrder)
{
    RecordEvents();
    sockets.setNonBlocking(GetParam());
    // A small receive window on the peer's side, so that the network takes the text in parts.
    peer::Listener narrow(4096);
    sockets.setHost("127.0.0.1");
    sockets.setPort(QString::number(narrow.port()));
    sockets.connectToHost();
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
    // In notification mode the peer reads only once sendText has returned, so the network must
    // run out of room on the way; a blocking sendText returns only when the peer has read.
    std::future<QByteArray> arrived;
    if (!GetParam())
        arrived = peer::ReceiveInBackground(accepted, all.size());
    for (const QByteArray& text : texts)
        sockets.sendText(text);
    if (GetParam())
        arrived = peer::ReceiveInBackground(accepted, all.size());
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return arrived.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        60000));
    EXPECT_TRUE(arrived.get() == all) << "the peer did not get the texts whole and in order";
    EXPECT_EQ(Count("error"), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SocketLargeText, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Notification" : "Blocking"; });

TEST_F(SocketSession, SendOfAnEmptyTextIsNoFailure)
{
    RecordEvents();
    ConnectToPeer();
    sockets.sendText("");
    sockets.sendText("x");
    EXPECT_EQ(peer::Receive(accepted, 1), "x");
    EXPECT_EQ(Count("error"), 0);
}

TEST_F(SocketSession, ReceiveLengthBelowOneStillReceives)
{
    RecordEvents();
    sockets.setMaximumReceiveLength(0);
    QByteArray received;
    react = [&](const RecordedEvent& e) {
        if (e.name == "read")
            received += sockets.receiveText();
    };
    ConnectToPeer();
    peer::SendAll(accepted, peer::Pattern(10000));
    ASSERT_TRUE(peer::PumpUntil([&] { return received.size() == 10000; }));
    EXPECT_EQ(received, peer::Pattern(10000));
}

TEST_F(SocketSession, DisconnectEndsTheConnection)
{
    RecordEvents();
    ConnectToPeer();
    sockets.abortConnection();
    EXPECT_EQ(sockets.dataSocket(), -1);
    EXPECT_TRUE(peer::SeesEnd(accepted));
    EXPECT_EQ(Count("error"), 0);
}

TEST_F(SocketSession, SocketStillHeldIsClosedBeforeItIsReplaced)
{
    RecordEvents();
    ConnectToPeer();
    const int first = sockets.dataSocket();
    const int firstPeer = std::exchange(accepted, -1);
    ConnectToPeer();
    EXPECT_NE(sockets.dataSocket(), first);
    EXPECT_TRUE(peer::SeesEnd(firstPeer)) << "the first connection was left open";
    EXPECT_EQ(sockets.peerEndpoint(first).port(), 0) << "the first handle still works";
    peer::Close(firstPeer);

    sockets.setPort("0");
    sockets.startListening();
    const std::uint16_t port = sockets.localEndpoint(sockets.listenSocket()).port();
    sockets.setPort(QString::number(port));
    sockets.startListening();
    EXPECT_EQ(Count("error"), 0) << "the first listener still held the port";
    EXPECT_EQ(sockets.localEndpoint(sockets.listenSocket()).port(), port);
}

TEST_F(SocketSession, AcceptedSessionStillHeldIsClosedBeforeTheNextOne)
{
    RecordEvents();
    AcceptPeer();
    const int firstClient = std::exchange(client, -1);
    const int port = sockets.localEndpoint(sockets.listenSocket()).port();
    client = peer::Connect(std::uint16_t(port));
    ASSERT_TRUE(peer::PumpUntil([&] { return Count("available") == 2; }));
    ASSERT_GT(sockets.acceptSession(), 0);
    EXPECT_TRUE(peer::SeesEnd(firstClient)) << "the first session was left open";
    peer::Close(firstClient);
}

TEST_F(SocketSession, QueriesOfNoSocketGiveTheZeroAddress)
{
    EXPECT_EQ(sockets.localEndpoint(-1).port(), 0);
    EXPECT_EQ(sockets.peerEndpoint(-1).port(), 0);
    EXPECT_EQ(sockets.peerEndpoint(-1).addressText(), "0.0.0.0");
    EXPECT_FALSE(sockets.peerEndpoint(-1).isValid());
    const QString local = sockets.localHostAddress();
    EXPECT_NE(winsock::inet_addr(local.toUtf8().constData()), winsock::INADDR_NONE)
        << local.toStdString();
}

class SocketWatchdog : public SocketSession {
protected:
    void SetUp() override
    {
        sockets.setNonBlocking(false);
        sockets.setTimeout(1);
    }
};

TEST_F(SocketWatchdog, StuckReceiveIsCancelledWithTimedOutThenInterrupted)
{
    RecordEvents();
    ConnectToPeer();
    EXPECT_TRUE(sockets.receiveText().isEmpty());
    const int s = sockets.dataSocket();
    const std::vector<RecordedEvent> expected = {{"error", s, 10060, "Blocking call timed out"},
                                                 {"error", s, 10004, "Interrupted system call"}};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(winsock::WSAIsBlocking());

    // The connection still works after the cancelled receive.
    peer::SendAll(accepted, "late");
    EXPECT_EQ(sockets.receiveText(), "late");
}

// The watchdog never fires before its time, as a coarse timer (up to 5 % early or late) may; the
// upper bound leaves room for a busy machine's late wake-up.
TEST_F(SocketWatchdog, TimesOutWhenTheTimeoutIsUp)
{
    RecordEvents();
    ConnectToPeer();
    sockets.setTimeout(2);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(sockets.receiveText().isEmpty());
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(Count("error"), 2);
    EXPECT_GE(elapsed, 2000);
    EXPECT_LT(elapsed, 2500);
}

TEST_F(SocketWatchdog, WithoutAHandlerTheTimeoutBoxLetsTheProgramGoOnUntilTheReport)
{
    ConnectToPeer();
    EXPECT_THROW(sockets.receiveText(), ProgramTerminated);
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[0].text, "Error 10060\r\nBlocking call timed out");
    EXPECT_EQ(ui.boxes[0].caption, "WINSOCK CALL CANCELED");
    EXPECT_EQ(ui.boxes[0].buttons, ui::Buttons::OkCancel);
    EXPECT_EQ(ui.boxes[1].text,
              "Error 10004 in function GetText (Recv)\r\nInterrupted system call");
    EXPECT_EQ(ui.boxes[1].caption, "WINSOCK ERROR");
    EXPECT_EQ(ui.terminations, 1);
}

TEST_F(SocketWatchdog, DataThatArrivesInTimeIsReceivedWhateverTheTimeout)
{
    RecordEvents();
    ConnectToPeer();
    // 3000000 s is more milliseconds than a 32-bit timer interval holds; 0 and below: no watchdog_.
    for (int timeout : {1, 3000000, 0, -5}) {
        sockets.setTimeout(timeout);
        const QByteArray text = "prompt " + QByteArray::number(timeout);
        peer::SendAll(accepted, text);
        EXPECT_EQ(sockets.receiveText(), text) << timeout;
    }
    EXPECT_TRUE(events.empty());
}

}  // namespace

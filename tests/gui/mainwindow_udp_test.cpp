// The main window over UDP on 127.0.0.1 and ::1: the peer set by Connect, a listener's senders,
// one transcript entry per datagram, the length check and the refusals a datagram meets.
#include "tests/gui/Program.h"
#include "tests/gui/UdpWindow.h"
#include "tests/unit/socket_peer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives a real main window against sockets bound on the loopback and compares several views of
// the same traffic: what a peer received, the transcript with its colours, the status panels and,
// for saved captures, what tshark reads back. Tests note the transcript's entry count before they
// act and then check what came after it, since the window's own lines share the transcript with
// the datagrams. Waiting goes through the program's WaitFor or a peer's Receive, because nothing
// arrives in the window until its event loop runs. Tests that cover both address families loop
// over Families(); those that read a saved capture need tshark on the machine.
struct Family {
    const char* name;
    peer::Loopback loopback;
    QString address;
    // Largest UDP payload in bytes. IPv4 counts its own 20-byte header in the 16-bit length, so
    // 65535 - 20 - 8 = 65507; IPv6 does not, so 65535 - 8 = 65527.
    int longest;
};
// The order is fixed: Families() takes index 0 as the family that is there on any machine, and
// TooLongCase picks its family by index.
const Family families[] = {{"IPv4", peer::Loopback::IPv4, "127.0.0.1", 65507},
                           {"IPv6", peer::Loopback::IPv6, "::1", 65527}};

// IPv4 comes first and IPv6 joins it where the machine has ::1, so the looping tests still pass on
// a host without IPv6.
std::vector<Family> Families()
{
    std::vector<Family> available = {families[0]};
    if (peer::HasIPv6Loopback())
        available.push_back(families[1]);
    return available;
}

// Blocks until the tool ends, for at most 60 seconds. A tool that cannot be started gives the same
// "<did not finish>" text as one that runs too long, so a caller's comparison fails with that text
// in the message.
QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return "<did not finish>";
    // The error output is appended, so a complaint from the tool appears in the failure message.
    // Callers that parse the text have to pass over such lines.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// What `tshark -z follow,udp,raw,N` shows of a stream: each datagram's bytes with its end (0: the
// end that sent first), empty ones left out.
QList<std::pair<int, QByteArray>> FollowedDatagrams(const QString& capture, int stream)
{
    const QString text =
        RunTool("tshark", {"-r", capture, "-q", "-z", "follow,udp,raw," + QString::number(stream)});
    QList<std::pair<int, QByteArray>> datagrams;
    // Stays false through the heading, whose first line of equals signs would otherwise be taken
    // for the closing one.
    bool inData = false;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith("Node 1:")) {
            inData = true;
            continue;
        }
        if (inData && line.startsWith("===="))
            break;
        // tshark indents the lines of the end that answered with a tab: "68656c6c6f" becomes {0,
        // "hello"} and "\t776f726c64" becomes {1, "world"}.
        if (inData && !line.trimmed().isEmpty())
            datagrams.append(
                {line.startsWith('\t') ? 1 : 0, QByteArray::fromHex(line.trimmed().toLatin1())});
    }
    return datagrams;
}

QString Bracketed(const Family& family, std::uint16_t port)
{
    const QString address =
        family.loopback == peer::Loopback::IPv6 ? "[" + family.address + "]" : family.address;
    return address + ":" + QString::number(port);
}

TEST_F(UdpWindow, ConnectSetsThePeerAtOnceAndEachEnterIsOneDatagram)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        // The peer is bound before Connect, since the port it got is the one to connect to.
        const peer::DatagramPeer remote(family.loopback);
        Connect(family.address, remote.port());
        ASSERT_EQ(program->mainWindow->sessionState(), SessionState::UdpPeer);
        EXPECT_EQ(program->CommandState(), BusyState);
        // Compares the last three lines, because on the second pass the transcript still holds the
        // first family's session.
        EXPECT_EQ(
            LinesSince(0).mid(LinesSince(0).size() - 3),
            (QStringList{"Resolving IP addres...",
                         "UDP peer " + family.address + " at port " + QString::number(remote.port())
                             + " set: nothing connects, each line goes out as one datagram",
                         ""}));
        // The port the system gave the window's own socket. The peer sends to it below, and what
        // the peer receives must come from it, which shows that one socket serves both directions.
        const std::uint16_t local = Socket()->localEndpoint(Socket()->dataSocket()).port();
        EXPECT_EQ(program->Panels()[0], "Connection status: UDP peer set");
        EXPECT_EQ(program->Panels()[1], "Remote IP address: " + Bracketed(family, remote.port()));

        const qsizetype start = View()->entryCount();
        // A typed line gets CR LF added, so the empty line after it is a datagram of two bytes.
        // Hex input goes out as the four bytes given, with no line end.
        Type("hello");
        Type("");
        SetHexInput(true);
        Type("de ad be ef");
        SetHexInput(false);
        for (const QByteArray& expected :
             {QByteArray("hello\r\n"), QByteArray("\r\n"), QByteArray("\xde\xad\xbe\xef")}) {
            std::uint16_t from = 0;
            EXPECT_EQ(remote.Receive(5000, &from), expected);
            EXPECT_EQ(from, local);
        }
        ASSERT_TRUE(remote.SendTo(local, "pong"));
        // A zero-length datagram is valid in UDP and must get an entry of its own, so the count
        // below is three sent plus two received.
        ASSERT_TRUE(remote.SendTo(local, ""));
        ASSERT_TRUE(program->WaitFor([&] { return View()->entryCount() == start + 5; }));
        EXPECT_EQ(EntriesSince(start),
                  (QList<QByteArray>{"hello\r\n", "\r\n", "\xde\xad\xbe\xef", "pong", ""}));
        // Green marks what was sent and navy what was received; the empty datagram is navy as
        // well.
        EXPECT_EQ(program->Colours().mid(start),
                  (QList<QColor>{TranscriptColour::Green, TranscriptColour::Green,
                                 TranscriptColour::Green, TranscriptColour::Navy,
                                 TranscriptColour::Navy}));
        // Ends the session, so the next family's Connect starts from the idle state.
        control<QToolButton>(program->mainWindow, "cancelButton")->click();
        EXPECT_EQ(program->CommandState(), IdleState);
        EXPECT_TRUE(program->ui.boxes.isEmpty());
    }
}

// Send File is there for a UDP session as for a TCP one, and goes when the session does.
TEST_F(UdpWindow, SendFileIsAvailableOverUdp)
{
    const peer::DatagramPeer remote;
    Connect("127.0.0.1", remote.port());
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
    control<QToolButton>(program->mainWindow, "cancelButton")->click();
    EXPECT_FALSE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
    // Listening is enough to enable the command, even though nobody has sent anything yet.
    Listen();
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
}

// One entry per datagram: the hex view ends each with its length, and with a zero-length one
// shows that alone.
TEST_F(UdpWindow, HexViewShowsEachDatagramsLength)
{
    const peer::DatagramPeer remote;
    Connect("127.0.0.1", remote.port());
    const std::uint16_t local = Socket()->localEndpoint(Socket()->dataSocket()).port();
    const qsizetype start = View()->entryCount();
    ASSERT_TRUE(remote.SendTo(local, "abc"));
    ASSERT_TRUE(remote.SendTo(local, ""));
    ASSERT_TRUE(program->WaitFor([&] { return View()->entryCount() == start + 2; }));
    control<QAction>(program->mainWindow, "hexViewAction")->trigger();
    const QStringList rows = View()->visibleRows();
    // The check below takes the last three rows, so there have to be that many.
    ASSERT_GE(rows.size(), 3);
    // "abc" takes one row of bytes and then the offset after its last byte with the length. The
    // empty datagram has no bytes to show, so its length row stands alone at offset 0.
    EXPECT_EQ(rows.mid(rows.size() - 3),
              (QStringList{QString(TranscriptPresentation::hexRows("abc")), "00000003  3 bytes",
                           "00000000  0 bytes"}));
    control<QAction>(program->mainWindow, "hexViewAction")->trigger();
}

// A broadcast host (here the loopback's, 127.255.255.255) gets SO_BROADCAST: every socket bound
// to the port on every address hears the line. The socket is not connected to the broadcast
// address, so a host's answer comes in, shown with its source.
TEST_F(UdpWindow, BroadcastHostReachesEverySocketOnThePortAndHearsTheAnswers)
{
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // Reads back the port the system chose; the window connects to it, and the expected source
    // line names it.
    socklen_t length = sizeof any;
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&any), &length);
    Connect("127.255.255.255", ntohs(any.sin_port));
    const qsizetype start = View()->entryCount();
    // Filled by heard() with the window's own address and port, which the answer is then sent to.
    sockaddr_in from{};
    // Polls without blocking, so the window's event loop keeps running between tries. The 8 is the
    // six characters of "to all" plus CR LF.
    const auto heard = [&] {
        char buffer[16];
        socklen_t fromLength = sizeof from;
        return program->WaitFor([&] {
            return ::recvfrom(receiver, buffer, sizeof buffer, MSG_DONTWAIT,
                              reinterpret_cast<sockaddr*>(&from), &fromLength)
                   == 8;
        });
    };
    Type("to all");
    ASSERT_TRUE(heard());
    ASSERT_EQ(::sendto(receiver, "here", 4, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 4);
    ASSERT_TRUE(program->WaitFor([&] { return EntriesSince(start).contains("here"); }));
    // An answer must not change where lines go, unlike with a listener, where the last sender
    // becomes the peer.
    Type("to all");
    ASSERT_TRUE(heard()) << "the peer is still the broadcast address";
    EXPECT_EQ(LinesSince(start), (QStringList{"to all\r\n",
                                              "Datagrams from 127.0.0.1 at port "
                                                  + QString::number(ntohs(any.sin_port)),
                                              "here", "to all\r\n"}));
    EXPECT_TRUE(program->ui.boxes.isEmpty());
    ::close(receiver);
}

// While the window does not take datagrams (here: the test holds the event loop), the system
// drops what it has no room for; each burst of drops is one red line with the count, and every
// datagram sent is either shown or counted.
TEST_F(UdpWindow, DatagramsTheSystemDroppedAreToldOncePerBurst)
{
    const std::uint16_t port = Listen("127.0.0.1", true);
    const peer::DatagramPeer sender;
    const qsizetype start = View()->entryCount();
    // Counts every datagram handed to the system, the "last" ones too: 2 x 3001 = 6002 by the end.
    int sent = 0;
    for (int burst = 1; burst <= 2; ++burst) {
        // Far more than the socket's buffer holds, sent without a pass through the event loop.
        for (int i = 0; i < 3000; ++i, ++sent)
            ASSERT_TRUE(sender.SendTo(port, peer::Pattern(1000, i)));
        peer::WaitForLoopback();
        // The drops come with the next datagram that finds room.
        for (qsizetype before = -1; before != View()->entryCount();) {
            // Runs the event loop in turns of 50 ms until a turn adds no entry, which means the
            // backlog has been taken in. Starting from -1 makes sure there is a first turn.
            before = View()->entryCount();
            QTest::qWait(50);
        }
        // With the backlog gone this datagram finds room and brings the count of the drops before
        // it. Without it the loss could stay untold.
        ASSERT_TRUE(sender.SendTo(port, "last"));
        ++sent;
        // The total must equal the number of bursts so far: one new line for a burst, however many
        // datagrams it lost.
        ASSERT_TRUE(program->WaitFor(
            [&] { return LinesSince(start).filter(" dropped: ").size() == burst; }, 3000))
            << "burst " << burst;
    }
    const QStringList told = LinesSince(start).filter(" dropped: ");
    qint64 dropped = 0;
    for (const QString& line : told) {
        EXPECT_TRUE(line.startsWith("*** "));
        EXPECT_TRUE(
            line.endsWith(" datagrams dropped: the system had no room for them while the "
                          "window was behind"))
            << line.toStdString();
        // The count is the second word: "*** 2750 datagrams dropped: ..." gives 2750.
        dropped += line.section(' ', 1, 1).toLongLong();
    }
    const QList<QColor> colours = program->Colours();
    const qsizetype shown = colours.mid(start).count(TranscriptColour::Navy);
    // Without a loss the sum below would hold trivially and prove nothing about the count.
    EXPECT_GT(dropped, 0);
    // Both "last" datagrams are among the navy entries. If 500 of the 6002 were shown, the red
    // lines would have to add up to 5502.
    EXPECT_EQ(shown + dropped, sent) << shown << " shown";
}

struct TooLongCase {
    const char* name;
    int family;  // index in families
    // Whether the line is typed as hex digits or as text; the limit applies to the bytes that
    // result, not to the characters typed.
    bool hex;
};

class UdpTooLong : public UdpWindow, public testing::WithParamInterface<TooLongCase> {};

// The longest datagram goes; a byte more is refused before anything is sent, and the line stays.
TEST_P(UdpTooLong, DatagramLongerThanTheFamilyCarriesIsRefusedAndTheLineKept)
{
    const Family& family = families[GetParam().family];
    // This test takes its family straight from the table instead of from Families(), so it has to
    // check for IPv6 itself.
    if (family.loopback == peer::Loopback::IPv6 && !peer::HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    const peer::DatagramPeer remote(family.loopback);
    // With false here no line end is added, so the number of characters typed is the size of the
    // datagram.
    Connect(family.address, remote.port(), false);
    SetHexInput(GetParam().hex);
    // A line that stands for the given number of 'A' bytes: for 2 it is "AA" as text or "41 41" as
    // hex.
    const auto line = [&](int bytes) {
        return GetParam().hex ? QString("41 ").repeated(bytes).trimmed() : QString(bytes, 'A');
    };
    Type(line(family.longest + 1));
    EXPECT_EQ(LinesSince(0).last(), "*** Not sent: " + QString::number(family.longest + 1)
                                        + " bytes are more than one UDP datagram carries over "
                                        + family.name + " (" + QString::number(family.longest)
                                        + ")");
    EXPECT_EQ(program->Colours().last(), TranscriptColour::Red);
    EXPECT_EQ(Input()->text(), line(family.longest + 1)) << "the line is kept";
    // Looks for a stray datagram before the valid one goes out, which would otherwise be mistaken
    // for it.
    EXPECT_FALSE(remote.Receive(200).has_value());
    Type(line(family.longest));
    const auto got = remote.Receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), family.longest);
    // An accepted line is cleared from the input, in contrast to the refused one above.
    EXPECT_TRUE(Input()->text().isEmpty());
    SetHexInput(false);
    EXPECT_EQ(program->mainWindow->sessionState(), SessionState::UdpPeer);
}

// IPv4 is tried as text and as hex, IPv6 as text. The case names become part of the test names, so
// they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, UdpTooLong,
                         testing::Values(TooLongCase{"ipv4_text", 0, false},
                                         TooLongCase{"ipv4_hex", 0, true},
                                         TooLongCase{"ipv6_text", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The peer's host refuses each datagram (ICMP port unreachable): a red line each time, no box,
// and the session goes on.
TEST_F(UdpWindow, PortUnreachableIsARedLineAndTheSessionStays)
{
    std::uint16_t closed;
    {
        // Takes a free port and gives it up at the end of the block, so that nothing is bound
        // there when the window sends.
        const peer::DatagramPeer gone;
        closed = gone.port();
    }
    Connect("127.0.0.1", closed);
    const QString refused = "*** Port unreachable: 127.0.0.1:" + QString::number(closed)
                            + " refused the datagram (ICMP)";
    // The refusal reaches the sender some time after the send, so each line is waited for before
    // the next is typed. Needing a second red line shows that the first error did not stop the
    // socket.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Type("ping");
        ASSERT_TRUE(program->WaitFor([&] { return LinesSince(0).count(refused) == attempt; }));
    }
    EXPECT_EQ(program->mainWindow->sessionState(), SessionState::UdpPeer);
    EXPECT_TRUE(program->ui.boxes.isEmpty());
    // Binds the port that refused before. The next line arrives there without a new Connect, so
    // the session really is still usable.
    const peer::DatagramPeer live(peer::Loopback::IPv4, closed);
    Type("now");
    EXPECT_EQ(live.Receive(), QByteArray("now\r\n"));
}

TEST_F(UdpWindow, ListenerShowsEachSenderAndAnswersTheLastOne)
{
    const std::uint16_t port = Listen();
    EXPECT_EQ(program->mainWindow->sessionState(), SessionState::UdpListening);
    // The line tells the port asked for, 0, while Listen returned the one the system gave.
    EXPECT_EQ(LinesSince(0).last(), "Listening for UDP datagrams at port 0...");
    EXPECT_EQ(program->Panels()[0], "Connection status: UDP listening");
    EXPECT_EQ(program->Panels()[1], "Remote IP address: N/A");
    Type("too early");
    EXPECT_EQ(LinesSince(0).last(), "*** Nobody to send to yet: lines go to the last sender");
    EXPECT_EQ(Input()->text(), "too early");
    // The refused line stays in the input, so it is removed here before the replies are typed.
    Input()->clear();

    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        const qsizetype start = View()->entryCount();
        const peer::DatagramPeer a(family.loopback), b(family.loopback);
        const QString fromA =
            "Datagrams from " + family.address + " at port " + QString::number(a.port());
        const QString fromB =
            "Datagrams from " + family.address + " at port " + QString::number(b.port());
        // The order a, a, b, a shows that a source line is written when the sender changes, not
        // for each datagram: four datagrams give three source lines, seven lines in all.
        for (const auto& [sender, text] :
             std::vector<std::pair<const peer::DatagramPeer*, QByteArray>>{
                 {&a, "a1"}, {&a, "a2"}, {&b, "b1"}, {&a, "a3"}}) {
            const qsizetype before = View()->entryCount();
            ASSERT_TRUE(sender->SendTo(port, text));
            // Waits for each datagram before sending the next, so the order is certain. The last
            // entry is compared because a change of sender adds two entries and not one.
            ASSERT_TRUE(program->WaitFor([&] {
                return View()->entryCount() > before && EntriesSince(before).last() == text;
            }));
        }
        EXPECT_EQ(LinesSince(start), (QStringList{fromA, "a1", "a2", fromB, "b1", fromA, "a3"}));
        EXPECT_EQ(program->Panels()[1], "Remote IP address: " + Bracketed(family, a.port()));
        Type("reply");
        EXPECT_EQ(a.Receive(), QByteArray("reply\r\n"));
        // The sender before the last must not get a copy of the reply.
        EXPECT_FALSE(b.Receive(100).has_value());
    }
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

// Every payload byte goes to the capture file in arrival order; timestamps, find, clear and copy
// treat datagrams as they treat received chunks.
TEST_F(UdpWindow, CaptureTakesEveryPayloadAndClearStartsAfresh)
{
    QTemporaryDir folder;
    const QString capture = folder.filePath("capture.bin");
    Start(true, true, capture);
    // The stored capture switch takes effect once the options dialog has been shown.
    QTimer::singleShot(0, program->optionsDialog, [this] { program->optionsDialog->reject(); });
    // The reject queued above closes the dialog that this opens, so it has to be queued first.
    control<QAction>(program->mainWindow, "optionsAction")->trigger();
    const std::uint16_t port = Listen();
    const peer::DatagramPeer sender;
    QByteArray expected;
    // The sizes run from 0 to 49 x 37 = 1813 bytes, 45325 in total. The first datagram is empty
    // and adds nothing to the file.
    for (int i = 0; i < 50; ++i) {
        const QByteArray datagram = peer::Pattern(i * 37, i);
        expected += datagram;
        ASSERT_TRUE(sender.SendTo(port, datagram));
    }
    // Comparing the whole content checks the order and the completeness together; the message
    // tells how far the file got.
    ASSERT_TRUE(program->WaitFor([&] { return CapturedSoFar(capture) == expected; }))
        << CapturedSoFar(capture).size() << " of " << expected.size() << " bytes; "
        << View()->entryCount() << " entries";
    control<QAction>(program->mainWindow, "clearAction")->trigger();
    EXPECT_EQ(View()->entryCount(), 0);
    ASSERT_TRUE(sender.SendTo(port, "after clear"));
    // The datagram is the only entry: clearing does not make the window tell a known sender's
    // address again.
    ASSERT_TRUE(
        program->WaitFor([&] { return EntriesSince(0) == QList<QByteArray>{"after clear"}; }));
}

// -u makes this run speak UDP and stores nothing; a stored Protocol of UDP does the same for
// every run.
TEST(UdpChoice, CommandLineIsForThisRunAndTheStoredValueForEvery)
{
    StoreSettings("127.0.0.1", "7");
    {
        Program program;
        // The last argument chooses UDP for this run, as -u does.
        program.mainWindow->startSession(std::nullopt, "0", SessionStart::Listen, true);
        EXPECT_EQ(program.mainWindow->sessionState(), SessionState::UdpListening);
        control<QToolButton>(program.mainWindow, "cancelButton")->click();
        // The button passes no choice of protocol, so listening over UDP again shows that the run
        // remembers it.
        control<QToolButton>(program.mainWindow, "listenButton")->click();
        EXPECT_EQ(program.mainWindow->sessionState(), SessionState::UdpListening)
            << "the whole run";
        control<QToolButton>(program.mainWindow, "cancelButton")->click();
        EXPECT_FALSE(sessionSettings.useUdp);
    }
    // Read after the block has destroyed the program, so anything it stores on closing would be in
    // the file by now.
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Protocol"));
    file.close();

    sessionSettings.useUdp = true;
    saveSettings("0", "127.0.0.1");
    // Cleared in memory after saving, so the true found once the program is up can have come from
    // the stored settings alone.
    sessionSettings.useUdp = false;
    Program program;
    EXPECT_TRUE(sessionSettings.useUdp);
    // TLS stays stored but has no part in UDP: no certificate is asked for.
    sessionSettings.useTls = true;
    control<QToolButton>(program.mainWindow, "listenButton")->click();
    EXPECT_EQ(program.mainWindow->sessionState(), SessionState::UdpListening);
    EXPECT_TRUE(program.Lines().filter("TLS").isEmpty())
        << program.Lines().join('\n').toStdString();
    control<QToolButton>(program.mainWindow, "cancelButton")->click();
    // These settings are shared by the tests of this process, so both are put back for the ones
    // that follow.
    sessionSettings.useUdp = false;
    sessionSettings.useTls = false;
}

// Saved as pcap, each datagram is one UDP packet between the real ends, whole, with a good
// checksum; tshark follows them back byte for byte.
TEST_F(UdpWindow, SavedCaptureHoldsEachDatagramBetweenTheRealEnds)
{
    QTemporaryDir folder;
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        const peer::DatagramPeer remote(family.loopback);
        Connect(family.address, remote.port(), false);
        // Empties the transcript of the connect lines and the previous family's datagrams, so the
        // saved file holds this conversation alone as stream 0.
        control<QAction>(program->mainWindow, "clearAction")->trigger();
        const std::uint16_t local = Socket()->localEndpoint(Socket()->dataSocket()).port();
        // End 0 is the window and 1 the peer. The window goes first because tshark numbers the
        // ends by who sent first. An empty datagram and the longest one in each direction cover
        // the limits.
        const QList<std::pair<int, QByteArray>> conversation = {
            {0, "hello"},
            {1, "world"},
            {0, ""},
            {1, peer::Pattern(1000)},
            {0, QByteArray(family.longest, 'L')},
            {1, peer::Pattern(family.longest, 3)}};
        // One datagram at a time, each waited for, so the transcript's order is the order listed
        // here.
        for (const auto& [end, bytes] : conversation) {
            const qsizetype before = View()->entryCount();
            if (end == 0) {
                Type(QString::fromLatin1(bytes));
                ASSERT_EQ(remote.Receive(), bytes);
            } else {
                ASSERT_TRUE(remote.SendTo(local, bytes));
            }
            ASSERT_TRUE(program->WaitFor([&] { return View()->entryCount() == before + 1; }));
        }
        const QString path = folder.filePath(QString(family.name) + ".pcap");
        // The answer for the file dialog has to be in place before Ctrl+S asks for it.
        program->ui.fileAnswers.push_back(path);
        QTest::keyClick(program->mainWindow, Qt::Key_S, Qt::ControlModifier);
        // The panel hides when the save is over, and only then is the file complete enough to
        // read.
        ASSERT_TRUE(program->WaitFor(
            [&] { return control<QWidget>(program->mainWindow, "savePanel")->isHidden(); }, 30000));

        QList<std::pair<int, QByteArray>> expected = conversation;
        // FollowedDatagrams leaves out empty datagrams, so they go from the expected list too; the
        // frame check below still covers them.
        expected.removeIf([](const auto& datagram) { return datagram.second.isEmpty(); });
        EXPECT_EQ(FollowedDatagrams(path, 0), expected)
            << RunTool("tshark", {"-r", path}).toStdString();
        const QString network = family.loopback == peer::Loopback::IPv6 ? "ipv6" : "ip";
        // Checksum checking is turned on explicitly, or the status field would not tell good from
        // bad. Keeping the lines with a tab drops warnings and the empty last line.
        const QStringList frames =
            RunTool("tshark", {"-r", path, "-o", "udp.check_checksum:TRUE", "-T", "fields", "-e",
                               network + ".src", "-e", "udp.srcport", "-e", network + ".dst", "-e",
                               "udp.dstport", "-e", "udp.length", "-e", "udp.checksum.status"})
                .split('\n')
                .filter("\t");
        const QString ours = family.address + '\t' + QString::number(local);
        const QString theirs = family.address + '\t' + QString::number(remote.port());
        // One frame for each datagram, the empty one included, so even the longest is not split
        // into fragments.
        ASSERT_EQ(frames.size(), conversation.size()) << frames.join('\n').toStdString();
        for (qsizetype i = 0; i < conversation.size(); ++i) {
            const auto& [end, bytes] = conversation[i];
            // The UDP length counts its 8-byte header: "hello" gives 13 and the empty datagram 8.
            // The last field, 1, is a good checksum.
            EXPECT_EQ(frames[i], (end == 0 ? ours + '\t' + theirs : theirs + '\t' + ours) + '\t'
                                     + QString::number(8 + bytes.size()) + "\t1")
                << "datagram " << i;
        }
        control<QToolButton>(program->mainWindow, "cancelButton")->click();
    }
}

// A listener's senders are conversations of their own, each with this host's real address.
TEST_F(UdpWindow, SavedCaptureOfAListenerHasAConversationPerSender)
{
    QTemporaryDir folder;
    const std::uint16_t port = Listen();
    const peer::DatagramPeer a, b;
    // Looks for the bytes among the new entries instead of counting them, because a new sender
    // also adds its source line.
    const auto send = [&](const peer::DatagramPeer& sender, const QByteArray& bytes) {
        const qsizetype before = View()->entryCount();
        ASSERT_TRUE(sender.SendTo(port, bytes));
        ASSERT_TRUE(program->WaitFor([&] { return EntriesSince(before).contains(bytes); }));
    };
    send(a, "a to us");
    // Has to come before b sends, since lines go to the last sender.
    Type("us to a");
    ASSERT_EQ(a.Receive(), QByteArray("us to a\r\n"));
    send(b, "b to us");
    const QString path = folder.filePath("listener.pcap");
    program->ui.fileAnswers.push_back(path);
    QTest::keyClick(program->mainWindow, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(program->WaitFor(
        [&] { return control<QWidget>(program->mainWindow, "savePanel")->isHidden(); }, 30000));
    // Streams are numbered in the order they begin, so a's exchange is 0 and b's single datagram
    // is 1.
    EXPECT_EQ(FollowedDatagrams(path, 0),
              (QList<std::pair<int, QByteArray>>{{0, "a to us"}, {1, "us to a\r\n"}}));
    EXPECT_EQ(FollowedDatagrams(path, 1), (QList<std::pair<int, QByteArray>>{{0, "b to us"}}));
    const QString conversations = RunTool("tshark", {"-r", path, "-q", "-z", "conv,udp"});
    for (const std::uint16_t end : {a.port(), b.port(), port})
        EXPECT_TRUE(conversations.contains("127.0.0.1:" + QString::number(end)))
            << conversations.toStdString();
}

}  // namespace

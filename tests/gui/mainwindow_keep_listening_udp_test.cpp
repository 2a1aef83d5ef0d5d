// The window listening over UDP in its keep-listening mode against datagram sources on 127.0.0.1
// and ::1, each source a peer; and automatic replies matched per peer over TCP and UDP.
#include "tests/gui/Program.h"
#include "tests/unit/socket_peer.h"

#include "settings/SavedMessages.h"

#include <QComboBox>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// One loopback family in the three forms the tests need: a test name, the value for the socket
// helpers, and the address as the window prints it.
struct Family {
    const char* name;
    peer::Loopback loopback;
    QString address;
};
const Family families[] = {{"IPv4", peer::Loopback::IPv4, "127.0.0.1"},
                           {"IPv6", peer::Loopback::IPv6, "::1"}};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Family.
// Failures then show the name and not raw bytes.
void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

// The window's listener, made with the options each test needs.
struct ServingWindow {
    // Order matters here: settings and reply rules are stored before the Program that reads them
    // is made, and the session's mode is set before the listen button is clicked.
    explicit ServingWindow(bool udp, const std::vector<ReplyRule>& rules = {})
    {
        StoreSettings("0.0.0.0", "0");
        if (!rules.empty())
            saveReplies(true, rules);
        program = std::make_unique<Program>();
        window = program->mainWindow;
        sessionSettings.useUdp = udp;
        sessionSettings.keepListening = true;
        control<QToolButton>(window, "listenButton")->click();
        EXPECT_EQ(window->sessionState(), SessionState::Serving);
        auto* socket = control<SocketComponent>(window, "socket");
        // The stored port is 0, so the system chooses one when listening starts. The real number
        // is read from the listening socket, and clients must use this one.
        port = socket->localEndpoint(socket->listenSocket()).port();
    }
    // Puts the global session settings back, so a ServingWindow must live until the end of its
    // test. peerLimit is included although the constructor does not set it, because a test may
    // change it beforehand.
    ~ServingWindow()
    {
        sessionSettings.useUdp = false;
        sessionSettings.keepListening = false;
        sessionSettings.peerLimit = SessionSettings::DefaultPeerLimit;
    }
    void Type(const QString& text)
    {
        auto* input = control<InputLine>(window, "inputLine");
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Keeps the entries apart instead of joining them, so a test can check that one datagram makes
    // one entry, and count chunks as they come in.
    QList<QByteArray> Received() const
    {
        QList<QByteArray> received;
        auto* transcript = control<TranscriptView>(window, "transcript");
        for (qsizetype i = 0; i < transcript->entryCount(); ++i)
            if (transcript->entryColour(i) == TranscriptColour::Navy)
                received << transcript->entryBytes(i);
        return received;
    }
    bool HasLine(const QString& line) const { return program->Lines().contains(line); }
    QString Joined(const QString& host, std::uint16_t from) const
    {
        return "Datagrams from " + host + " at port " + QString::number(from) + " as #";
    }
    // Sends the source's first datagram (since it is new or forgotten) and waits for the window to
    // make it a peer: its number.
    quint32 Join(const peer::DatagramPeer& source, const QString& host)
    {
        // Only lines added after this point count. A source that was forgotten and returns has the
        // same address and port as before, so its old line would match at once: it would yield 2
        // where the new number is 4.
        const qsizetype before = program->Lines().size();
        EXPECT_TRUE(source.SendTo(port, "hello"));
        const QString line = Joined(host, source.port());
        quint32 number = 0;
        // Zero means that no line has been seen yet, and is also the result when the wait fails;
        // peers are numbered from 1.
        program->WaitFor([&] {
            for (const QString& l : program->Lines().mid(before))
                if (l.startsWith(line))
                    number = l.mid(line.size()).toUInt();
            return number != 0;
        });
        EXPECT_NE(number, 0u) << program->Lines().join("\n").toStdString();
        return number;
    }

    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
    std::uint16_t port = 0;
};

// Holds no program: each test makes its own ServingWindow, which lets it change settings such as
// the peer limit first.
struct KeepListeningUdp : testing::TestWithParam<Family> {
    void SetUp() override
    {
        if (GetParam().loopback == peer::Loopback::IPv6 && !peer::HasIPv6Loopback())
            GTEST_SKIP() << "no IPv6 loopback here";
    }
    // Each call opens a new socket with a port of its own, and so a source that the window has to
    // treat as a separate peer.
    std::unique_ptr<peer::DatagramPeer> Source() const
    {
        return std::make_unique<peer::DatagramPeer>(GetParam().loopback);
    }
};

// Each source is a peer with its number and line; "Every peer" sends one datagram to each, a
// chosen peer alone gets its own; Disconnect forgets a source, whose next datagram is a new peer.
TEST_P(KeepListeningUdp, SourcesArePeersEachSentToApart)
{
    ServingWindow w(true);
    const QString host = GetParam().address;
    std::vector<std::unique_ptr<peer::DatagramPeer>> sources;
    for (quint32 expected = 1; expected <= 3; ++expected) {
        sources.push_back(Source());
        ASSERT_EQ(w.Join(*sources.back(), host), expected);
    }
    // A second datagram from a known source must add an entry but no new peer, which the line
    // count below confirms.
    ASSERT_TRUE(sources[0]->SendTo(w.port, "again"));
    ASSERT_TRUE(w.program->WaitFor([&] { return w.Received().size() == 4; }));
    EXPECT_EQ(w.Received(), (QList<QByteArray>{"hello", "hello", "hello", "again"}));
    EXPECT_EQ(w.program->Lines().filter("Datagrams from ").size(), 3) << "one line per source";
    EXPECT_EQ(w.program->Panels()[0], "Connection status: 3 peers");
    auto* selector = control<QComboBox>(w.window, "peerSelector");
    // "Every peer" and the three sources.
    EXPECT_EQ(selector->count(), 4);

    w.Type("to all");
    for (const auto& source : sources) {
        EXPECT_EQ(source->Receive(), QByteArray("to all\r\n"));
        // The first Receive took the datagram; 50 ms of silence after it shows that the line was
        // not sent twice to the same source.
        EXPECT_FALSE(source->Receive(50).has_value()) << "one datagram each";
    }
    for (int step = 0; step < 2; ++step)
        QTest::keyClick(control<InputLine>(w.window, "inputLine"), Qt::Key_PageDown,
                        Qt::ControlModifier);
    ASSERT_EQ(selector->currentText(),
              "#2 " + host + " port " + QString::number(sources[1]->port()));
    w.Type("only two");
    EXPECT_EQ(sources[1]->Receive(), QByteArray("only two\r\n"));
    // The 100 ms spent on the first source give a stray datagram time to reach the third as well,
    // so that one is checked without a wait.
    EXPECT_FALSE(sources[0]->Receive(100).has_value());
    EXPECT_FALSE(sources[2]->Receive(0).has_value());

    // Saved as pcap, each datagram stands between its own source and the listener.
    QTemporaryDir folder;
    const QString capture = folder.filePath("sources.pcap");
    // The answer has to be queued before Ctrl+S, since the program asks for the path while it
    // handles the save.
    w.program->ui.fileAnswers.push_back(capture);
    QTest::keyClick(w.window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(w.program->WaitFor(
        [&] { return control<QWidget>(w.window, "savePanel")->isHidden(); }, 30000));
    QProcess tshark;
    // Prints one row per packet: source port, destination port and the payload in hex, separated
    // by tabs.
    tshark.start("tshark", {"-r", capture, "-T", "fields", "-e", "udp.srcport", "-e", "udp.dstport",
                            "-e", "data"});
    ASSERT_TRUE(tshark.waitForFinished(60000));
    QStringList packets =
        QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Builds a row in tshark's form: "hello" from 40001 to 40000 becomes 40001, 40000 and
    // 68656c6c6f with tabs between them.
    const auto packet = [&](std::uint16_t from, std::uint16_t to, const QByteArray& bytes) {
        return QString("%1\t%2\t%3").arg(from).arg(to).arg(QString::fromLatin1(bytes.toHex()));
    };
    QStringList expected;
    for (const auto& source : sources) {
        // Two rows for each source and two single ones below make eight packets. "to all" is there
        // three times, once towards each source's own port.
        expected << packet(source->port(), w.port, "hello")
                 << packet(w.port, source->port(), "to all\r\n");
    }
    expected << packet(sources[0]->port(), w.port, "again")
             << packet(w.port, sources[1]->port(), "only two\r\n");
    // Both lists are sorted, so the comparison does not depend on the order in the capture, while
    // a missing, extra or doubled packet still fails it.
    std::sort(packets.begin(), packets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(packets, expected);

    auto* disconnect = control<QAction>(w.window, "disconnectPeerAction");
    // #2 is still the chosen peer from the key presses above.
    EXPECT_EQ(disconnect->text(), "Disconnect #2");
    disconnect->trigger();
    EXPECT_TRUE(w.HasLine("*** Peer #2 forgotten by user: its next datagram makes a new peer"));
    EXPECT_EQ(selector->currentText(), "Every peer");
    EXPECT_EQ(w.program->Panels()[0], "Connection status: 2 peers");
    // The same socket sends again and gets the next unused number, not its old one.
    EXPECT_EQ(w.Join(*sources[1], host), 4u);
    EXPECT_FALSE(control<QAction>(w.window, "sendFileAction")->isEnabled()) << "no stream";
}

// Past the limit a source is told once and its datagrams are not shown; once a peer is
// forgotten it may come in. Cancel ends every peer and frees the port.
TEST_P(KeepListeningUdp, LimitDropsNewSourcesAndCancelEndsAll)
{
    // Set before the window starts to listen; the destructor of ServingWindow restores the
    // default.
    sessionSettings.peerLimit = 2;
    ServingWindow w(true);
    const QString host = GetParam().address;
    const auto first = Source(), second = Source(), third = Source();
    ASSERT_EQ(w.Join(*first, host), 1u);
    ASSERT_EQ(w.Join(*second, host), 2u);
    const QString dropped = "*** Datagrams from " + host + " at port "
                            + QString::number(third->port())
                            + " dropped: 2 peers at once is the limit";
    for (const char* text : {"not shown", "nor this"})
        ASSERT_TRUE(third->SendTo(w.port, text));
    // A marker from an accepted peer, sent after the two datagrams to be dropped. Once it is
    // shown, those have been dealt with, so three entries in all (two greetings and this one)
    // prove that they were left out.
    ASSERT_TRUE(first->SendTo(w.port, "after them"));
    ASSERT_TRUE(w.program->WaitFor([&] { return w.Received().size() == 3; }));
    EXPECT_EQ(w.Received().back(), "after them");
    EXPECT_EQ(w.program->Lines().count(dropped), 1) << w.program->Lines().join("\n").toStdString();

    control<QComboBox>(w.window, "peerSelector")->setCurrentIndex(1);
    control<QAction>(w.window, "disconnectPeerAction")->trigger();
    // The number is 3: the datagrams dropped earlier did not use one up.
    EXPECT_EQ(w.Join(*third, host), 3u);

    control<QToolButton>(w.window, "cancelButton")->click();
    EXPECT_EQ(w.window->sessionState(), SessionState::Idle);
    EXPECT_EQ(w.program->Lines().count("*** Connection terminated by user"), 1);
    EXPECT_FALSE(control<QComboBox>(w.window, "peerSelector")->isVisible());
    // Binds a new socket to the window's former port, which would throw if the listener still held
    // it.
    EXPECT_NO_THROW({ const peer::DatagramPeer again(GetParam().loopback, w.port); })
        << "the port is free";
}

INSTANTIATE_TEST_SUITE_P(Loopbacks, KeepListeningUdp, testing::ValuesIn(families),
                         [](const auto& info) { return std::string(info.param.name); });

// A client of either kind on 127.0.0.1: sends bytes, and reads what the window sends it.
class Client {
public:
    // Sets exactly one of source_ and stream_, and the other methods choose the transport by
    // whether source_ is null.
    Client(bool udp, std::uint16_t port) : port_(port)
    {
        if (udp) {
            source_ = std::make_unique<peer::DatagramPeer>();
            return;
        }
        stream_ = std::make_unique<QTcpSocket>();
        stream_->connectToHost("127.0.0.1", port);
        // The system completes the connection from the listen queue, so this can succeed before
        // the window has accepted it.
        EXPECT_TRUE(stream_->waitForConnected(5000));
    }
    std::uint16_t localPort() const { return source_ ? source_->port() : stream_->localPort(); }
    void Send(const QByteArray& bytes)
    {
        if (source_) {
            EXPECT_TRUE(source_->SendTo(port_, bytes));
            return;
        }
        stream_->write(bytes);
        // Hands the bytes to the system now; otherwise they could stay in Qt's buffer until events
        // are next handled.
        stream_->flush();
    }
    // What came within the time.
    QByteArray Receive(int ms)
    {
        // Silence until the time is up becomes an empty array, the same result as on the TCP path.
        if (source_)
            return source_->Receive(ms).value_or(QByteArray());
        // Reads what is buffered before waiting. The reply may have come in while the test waited
        // for the window, and waitForReadyRead would then wait for further data and report a
        // timeout.
        QByteArray bytes = stream_->readAll();
        if (bytes.isEmpty() && stream_->waitForReadyRead(ms))
            bytes = stream_->readAll();
        return bytes;
    }

private:
    std::uint16_t port_;
    std::unique_ptr<peer::DatagramPeer> source_;
    std::unique_ptr<QTcpSocket> stream_;
};

struct ReplyCase {
    const char* name;
    bool udp;
};

// Shows the transport's name in GoogleTest's output instead of the bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

struct PeerReplies : testing::TestWithParam<ReplyCase> {};

// A match split across two of one peer's chunks, another peer's chunk between them, is answered,
// and only to that peer: each peer has its own matchers.
TEST_P(PeerReplies, MatchSplitAroundAnotherPeersChunkIsAnswered)
{
    ServingWindow w(GetParam().udp, {{true, ReplyMatch::Contains, "PING", false, "PONG"}});
    Client splitter(GetParam().udp, w.port), between(GetParam().udp, w.port);
    // Waits for an exact number of received entries. Doing so after every send keeps the chunks
    // apart and in order; without it TCP could merge "xPI" and "NGx" into one.
    const auto shown = [&](qsizetype count) {
        return w.program->WaitFor([&] { return w.Received().size() == count; });
    };
    splitter.Send("xPI");
    ASSERT_TRUE(shown(1)) << w.program->Lines().join("\n").toStdString();
    between.Send("yy");
    ASSERT_TRUE(shown(2));
    // This peer's own data now reads "xPINGx" and contains PING. Taken together in order of
    // arrival, the data is "xPIyyNGx" and does not, so one matcher shared by all peers would miss
    // it.
    splitter.Send("NGx");
    ASSERT_TRUE(shown(3));
    EXPECT_EQ(splitter.Receive(5000), "PONG\r\n");
    // The other client's data stood between the two halves, yet it must get nothing.
    EXPECT_EQ(between.Receive(100), "");
    // The reply is shown in the window once, so it was not sent a second time.
    EXPECT_EQ(w.program->Lines().count("PONG\r\n"), 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, PeerReplies,
                         testing::Values(ReplyCase{"TCP", false}, ReplyCase{"UDP", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

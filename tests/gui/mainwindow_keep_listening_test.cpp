// The window listening in its keep-listening mode against python clients on 127.0.0.1 and ::1:
// every peer apart, "Send to", the bound on peers, a flood beside a chosen peer, Cancel, -k.
#include "tests/gui/Program.h"

#include "settings/SavedMessages.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Listens on port 0, so the system picks an unused port. The probe closes when the function
// returns, which lets the window listen on that number next.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any);
    return probe.serverPort();
}

// Tries a real listen on ::1 instead of reading the system's configuration: a host without IPv6
// loopback fails the listen, and the tests for ::1 are then skipped.
bool HasIPv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6);
}

// tests/gui/line_peer.py: a client that connects at once and does what its input says.
class LinePeer {
public:
    // Blocks until the script has printed its first line, "port N", so a constructed LinePeer
    // already knows the local port by which the window's lines will name it.
    LinePeer(const QString& host, quint16 port)
    {
        process_.start("python3", {QString(VASTEL_SOURCE_DIR) + "/tests/gui/line_peer.py", host,
                                   QString::number(port)});
        // One wait may deliver part of a line, so the loop goes on until a whole line is there. It
        // also ends when nothing comes for 10 seconds or the script exits, and the check below
        // then fails with the script's error output.
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {}
        const QByteArray first = process_.readLine().trimmed();
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which GoogleTest
        // does not allow in a constructor.
        EXPECT_TRUE(first.startsWith("port "))
            << first.toStdString() << process_.readAllStandardError().toStdString();
        // Skips the five characters of "port ": "port 51234" gives 51234. Text that is not a
        // number gives 0.
        port_ = first.mid(5).toUShort();
    }
    ~LinePeer()
    {
        // The wait after the kill makes sure the client is gone before the next test starts,
        // whatever state this test left it in.
        process_.kill();
        process_.waitForFinished();
    }
    quint16 port() const { return port_; }
    void command(const QByteArray& line) { process_.write(line + "\n"); }
    // Reading takes the bytes out of QProcess, so they are collected in received_ and each call
    // returns everything since the "port" line. That lets tests compare the whole of what a client
    // got, so a repeated or stray line shows up too.
    QByteArray received()
    {
        received_ += process_.readAllStandardOutput();
        return received_;
    }
    // The window closed the connection: the client saw the end and left.
    bool ended() { return process_.state() == QProcess::NotRunning; }

private:
    QProcess process_;
    quint16 port_ = 0;
    QByteArray received_;
};

// Each test runs once per loopback address, the parameter. SetUp builds a fresh program that is
// set to keep listening but does not listen yet; a test calls Listen() or RestartWithTwoPeers()
// itself, after any settings of its own.
struct KeepListening : testing::TestWithParam<const char*> {
    void SetUp() override
    {
        host = GetParam();
        // A skip in SetUp leaves out the test body, but TearDown still runs; it touches just the
        // global settings, so it works without a program.
        if (host == "::1" && !HasIPv6Loopback())
            GTEST_SKIP() << "no IPv6 loopback here";
        port = FreePort();
        // Stored before the Program is made, since the program reads its stored settings when it
        // starts.
        StoreSettings("127.0.0.1", QString::number(port));
        program = std::make_unique<Program>();
        window = program->mainWindow;
        sessionSettings.keepListening = true;
    }
    void TearDown() override
    {
        // sessionSettings is global and outlives the fixture, so what a test changed is put back
        // here; otherwise the next test would start with this one's mode or peer limit.
        sessionSettings.keepListening = false;
        sessionSettings.peerLimit = SessionSettings::DefaultPeerLimit;
    }
    // The state is checked straight after the click, with no wait: the window must be serving by
    // the time the click has been handled.
    void Listen()
    {
        control<QToolButton>(window, "listenButton")->click();
        ASSERT_EQ(window->sessionState(), SessionState::Serving);
    }
    // Starts a client and waits for the window to accept it; its number there.
    quint32 Join(std::vector<std::unique_ptr<LinePeer>>& peers)
    {
        // The client reports its port from its constructor, so the exact line to look for can be
        // built before the window has handled the connection.
        peers.push_back(std::make_unique<LinePeer>(host, port));
        const QString line = "Accepting connection from " + host + " at port "
                             + QString::number(peers.back()->port()) + " as #";
        quint32 number = 0;
        program->WaitFor([&] {
            for (const QString& l : program->Lines())
                if (l.startsWith(line))
                    number = l.mid(line.size()).toUInt();
            return number != 0;
        });
        EXPECT_NE(number, 0u) << program->Lines().join("\n").toStdString();
        return number;
    }
    // A new program that reads what the test stored, listening with two clients.
    void RestartWithTwoPeers(std::vector<std::unique_ptr<LinePeer>>& peers)
    {
        // The old program goes first. Assigning the new one directly would construct it while the
        // old window still existed. The window pointer is stale from here until it is set again
        // below.
        program.reset();
        program = std::make_unique<Program>();
        window = program->mainWindow;
        sessionSettings.keepListening = true;
        Listen();
        // Join waits for each acceptance, so peers[0] is #1 and peers[1] is #2. In the selector
        // they stand at index 1 and 2, after "Every peer" at 0.
        Join(peers);
        Join(peers);
    }
    // Goes through key events on the input line and not through a send method, so the tests cover
    // the same path as a user's typing.
    void Type(const QString& text)
    {
        auto* input = control<InputLine>(window, "inputLine");
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Navy marks received data in the transcript. The entries are joined in order, so a line that
    // arrived in two chunks still reads as one, but the peers' data is mixed and their borders are
    // lost.
    QByteArray Received() const
    {
        QByteArray bytes;
        auto* transcript = control<TranscriptView>(window, "transcript");
        for (qsizetype i = 0; i < transcript->entryCount(); ++i)
            if (transcript->entryColour(i) == TranscriptColour::Navy)
                bytes += transcript->entryBytes(i);
        return bytes;
    }
    // Compares whole lines, so the expected text must match the window's wording exactly, numbers
    // included.
    bool HasLine(const QString& line) const { return program->Lines().contains(line); }

    QString host;
    quint16 port = 0;
    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
};

// Three clients each send and are told apart; lines to every peer and to one reach exactly the
// right clients; one client's close and another's reset end only their own peers.
TEST_P(KeepListening, ThreePeersSendAndReceiveApart)
{
    Listen();
    auto* selector = control<QComboBox>(window, "peerSelector");
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->currentText(), "Every peer");
    std::vector<std::unique_ptr<LinePeer>> peers;
    for (quint32 expected = 1; expected <= 3; ++expected)
        ASSERT_EQ(Join(peers), expected) << "numbered in the order they came";
    EXPECT_EQ(program->Panels()[0], "Connection status: 3 peers");
    EXPECT_EQ(program->Panels()[1], "Remote IP address: every peer");

    // Each client sends its own port number, so the received text itself tells which client it
    // came from.
    for (std::size_t i = 0; i < 3; ++i)
        peers[i]->command("send from " + QByteArray::number(peers[i]->port()));
    // Counts line ends and not entries: the three lines may come in any order and in any chunks.
    ASSERT_TRUE(program->WaitFor([&] { return Received().count('\n') == 3; }));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(Received().contains("from " + QByteArray::number(peers[i]->port()) + "\n"));

    Type("to all");
    ASSERT_TRUE(program->WaitFor([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->received() == "to all\r\n"; });
    }));
    // Ctrl+PgDown from "Every peer" twice: #2.
    for (int step = 0; step < 2; ++step)
        QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_PageDown,
                        Qt::ControlModifier);
    ASSERT_EQ(selector->currentText(), "#2 " + host + " port " + QString::number(peers[1]->port()));
    // An IPv6 address stands in brackets before the port here, as in [::1]:51234, while the
    // selector shows it bare.
    EXPECT_EQ(program->Panels()[1], "Remote IP address: #2 " + (host == "::1" ? "[::1]" : host)
                                        + ":" + QString::number(peers[1]->port()));
    Type("only two");
    ASSERT_TRUE(program->WaitFor([&] { return peers[1]->received() == "to all\r\nonly two\r\n"; }));
    // Nothing can be waited for when a line must not arrive, so a misdirected one gets 100 ms to
    // show itself before the other two clients are checked.
    QTest::qWait(100);
    EXPECT_EQ(peers[0]->received(), "to all\r\n");
    EXPECT_EQ(peers[2]->received(), "to all\r\n");

    // An orderly close and a reset are told in different lines, and each must name the right
    // number while #2 stays connected.
    peers[0]->command("close");
    ASSERT_TRUE(program->WaitFor([&] { return HasLine("*** Connection #1 terminated"); }));
    EXPECT_TRUE(program->WaitFor([&] { return peers[0]->ended(); })) << "closed on this side too";
    peers[2]->command("reset");
    ASSERT_TRUE(program->WaitFor([&] { return HasLine("*** Connection #3 reseted by peer"); }));
    EXPECT_EQ(window->sessionState(), SessionState::Serving);
    EXPECT_EQ(program->Panels()[0], "Connection status: 1 peer");
    EXPECT_EQ(selector->count(), 2) << "Every peer and #2";
    // No new choice is made in the selector: #2 must still be the chosen peer after the entries
    // before and after it have gone.
    Type("still two");
    ASSERT_TRUE(program->WaitFor(
        [&] { return peers[1]->received() == "to all\r\nonly two\r\nstill two\r\n"; }));
    // A fourth comes after them: a number not used before.
    EXPECT_EQ(Join(peers), 4u);
}

// The transcript shows each entry's peer; a text save carries the tags and a pcap save keeps each
// peer's stream apart, both directions, interleaved as they were.
TEST_P(KeepListening, SavesKeepEveryPeerApart)
{
    Listen();
    auto* transcript = control<TranscriptView>(window, "transcript");
    EXPECT_TRUE(transcript->showsPeers());
    std::vector<std::unique_ptr<LinePeer>> peers;
    for (int i = 0; i < 3; ++i)
        Join(peers);
    for (int round = 0; round < 2; ++round) {
        // Each line is waited for before the next is sent, which fixes the order as r0 p0, r0 p1,
        // r0 p2, r1 p0 and so on. The peers' data is thus truly interleaved when it is saved.
        for (std::size_t i = 0; i < 3; ++i) {
            const QByteArray line = "r" + QByteArray::number(round) + " p" + QByteArray::number(i);
            peers[i]->command("send " + line);
            ASSERT_TRUE(program->WaitFor([&] { return Received().contains(line + "\n"); }));
        }
    }
    Type("to all");
    ASSERT_TRUE(program->WaitFor([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->received() == "to all\r\n"; });
    }));
    for (qsizetype i = 0; i < transcript->entryCount(); ++i) {
        const QByteArray bytes = transcript->entryBytes(i);
        if (bytes.startsWith("r") && transcript->entryColour(i) == TranscriptColour::Navy) {
            // The character at index 4 is the client's digit: for "r1 p2" it is '2', so the entry
            // must belong to peer 3, as clients count from 0 and peers from 1.
            EXPECT_EQ(transcript->entryPeer(i), quint32(bytes.at(4) - '0' + 1)) << bytes.data();
        }
    }

    QTemporaryDir folder;
    // Saves through the window's own shortcut and returns the file's bytes. The path is queued
    // before the key press because the program asks for it while handling the save; a hidden save
    // panel marks the end of the work.
    const auto save = [&](const QString& name) {
        const QString path = folder.filePath(name);
        program->ui.fileAnswers.push_back(path);
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        program->WaitFor([&] { return control<QWidget>(window, "savePanel")->isHidden(); }, 30000);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    };
    const QByteArray text = save("peers.txt");
    // The text save writes line ends as visible escapes: the expected bytes are a backslash and an
    // n, then the real newline that ends the row. "<" marks received data and ">" sent data,
    // followed by the peer's number.
    EXPECT_TRUE(text.contains("< #2 r1 p1\\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("> #3 to all\\r\\n\n")) << text.toStdString();
    // The file name is all that differs from the save above. The returned bytes are not needed, as
    // tshark reads the file itself.
    save("peers.pcap");
    for (int stream = 0; stream < 3; ++stream) {
        QProcess tshark;
        tshark.start("tshark", {"-r", folder.filePath("peers.pcap"), "-q", "-z",
                                QString("follow,tcp,ascii,%1").arg(stream)});
        ASSERT_TRUE(tshark.waitForFinished(60000));
        const QString followed = QString::fromUtf8(tshark.readAllStandardOutput());
        // Each stream is one peer's: the port its client had, its two lines, the line to all.
        const auto owner = std::find_if(peers.begin(), peers.end(), [&](const auto& p) {
            // The colon and the newline around the port make it match whole: ":5123" with a
            // newline is not found in ":51234". The listener's port is in every stream but belongs
            // to no client, so it cannot be taken for an owner.
            return followed.contains(":" + QString::number(p->port()) + "\n");
        });
        ASSERT_NE(owner, peers.end()) << followed.toStdString();
        const QString index = QString::number(owner - peers.begin());
        EXPECT_TRUE(followed.contains("\nr0 p" + index + "\n")) << followed.toStdString();
        EXPECT_TRUE(followed.contains("\nr1 p" + index + "\n")) << followed.toStdString();
        EXPECT_TRUE(followed.contains("\nto all\r\n")) << followed.toStdString();
        // Finding the owner's lines is not enough: a capture that put all peers into one stream
        // would hold them too. The other clients' lines must therefore be absent.
        for (const QString other : {"0", "1", "2"}) {
            if (other != index) {
                EXPECT_FALSE(followed.contains(" p" + other + "\n")) << followed.toStdString();
            }
        }
    }
}

// Fifty clients connecting at once all become peers at once: the listener holds the burst.
TEST_P(KeepListening, ABurstOfClientsAllBecomePeers)
{
    Listen();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // connectToHost returns without waiting, so all fifty attempts are started before the test
    // waits for the window to handle them. LinePeer would not do here, since its constructor
    // blocks until its client has reported.
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(host, port);
    }
    ASSERT_TRUE(program->WaitFor(
        [&] {
            // Counts acceptance lines by their beginning, as the ports differ. The short limit of
            // 3 seconds is part of the check that the burst is taken at once.
            return program->Lines().filter(QRegularExpression("^Accepting connection")).size()
                   == 50;
        },
        3000))
        << program->Lines().filter(QRegularExpression("^Accepting connection")).size();
    EXPECT_EQ(program->Panels()[0], "Connection status: 50 peers");
}

// With no peer a typed line stays and says so; the bound refuses one peer too many with its
// line; Disconnect #N ends the chosen peer; Cancel ends all and the listener, told once.
TEST_P(KeepListening, LimitDisconnectAndCancel)
{
    // Set before listening starts and put back to the default by TearDown.
    sessionSettings.peerLimit = 2;
    Listen();
    Type("nobody");
    EXPECT_TRUE(HasLine("*** No peer connected: the line was not sent"));
    EXPECT_EQ(control<InputLine>(window, "inputLine")->text(), "nobody");
    control<InputLine>(window, "inputLine")->clear();

    std::vector<std::unique_ptr<LinePeer>> peers;
    Join(peers);
    Join(peers);
    // Made directly and not through Join, which would wait for an acceptance line that a refused
    // client does not get. The TCP connection itself succeeds first, so the client still reports
    // its port.
    peers.push_back(std::make_unique<LinePeer>(host, port));
    const QString refused = "*** Connection from " + host + " at port "
                            + QString::number(peers[2]->port())
                            + " closed at once: 2 peers at once is the limit";
    ASSERT_TRUE(program->WaitFor([&] { return HasLine(refused); }))
        << program->Lines().join("\n").toStdString();
    EXPECT_TRUE(program->WaitFor([&] { return peers[2]->ended(); }));
    EXPECT_EQ(program->Panels()[0], "Connection status: 2 peers");

    auto* selector = control<QComboBox>(window, "peerSelector");
    // Index 0 is "Every peer", so index 2 is peer #2, which is peers[1].
    selector->setCurrentIndex(2);
    auto* disconnect = control<QAction>(window, "disconnectPeerAction");
    EXPECT_EQ(disconnect->text(), "Disconnect #2");
    disconnect->trigger();
    EXPECT_TRUE(HasLine("*** Connection #2 closed by user"));
    EXPECT_TRUE(program->WaitFor([&] { return peers[1]->ended(); }));
    EXPECT_EQ(selector->currentText(), "Every peer");

    control<QToolButton>(window, "cancelButton")->click();
    EXPECT_EQ(window->sessionState(), SessionState::Idle);
    // One peer and the listener end together here, yet the transcript must tell it in a single
    // line.
    EXPECT_EQ(program->Lines().count("*** Connection terminated by user"), 1);
    EXPECT_EQ(program->Lines().back(), "-");
    EXPECT_TRUE(program->WaitFor([&] { return peers[0]->ended(); }));
    EXPECT_FALSE(selector->isVisible());
    QTcpSocket late;
    late.connectToHost(host, port);
    EXPECT_FALSE(late.waitForConnected(2000)) << "the listener is closed";
}

// A client that floods while another is chosen: every line typed to the chosen one arrives, and
// an automatic reply answers the peer whose data matched, no other.
TEST_P(KeepListening, FloodBesideTheChosenPeerAndRepliesToTheMatchingPeer)
{
    // Stored before the restart, because the program made in SetUp is already running and the new
    // one reads the rules when it starts.
    saveReplies(true, {{true, ReplyMatch::Contains, "ping", false, "pong"}});
    std::vector<std::unique_ptr<LinePeer>> peers;
    RestartWithTwoPeers(peers);
    peers[0]->command("flood");
    auto* transcript = control<TranscriptView>(window, "transcript");
    // Waits until the flood is well under way, so that the typing below really competes with it.
    ASSERT_TRUE(program->WaitFor([&] { return transcript->entryCount() > 100; }));
    control<QComboBox>(window, "peerSelector")->setCurrentIndex(2);
    QByteArray expected;
    for (int i = 0; i < 50; ++i) {
        Type("line " + QString::number(i));
        expected += "line " + QByteArray::number(i) + "\r\n";
    }
    // Equality with the whole text checks that none of the fifty lines is lost, doubled, out of
    // order or broken up by the flood.
    EXPECT_TRUE(program->WaitFor([&] { return peers[1]->received() == expected; }, 20000))
        << peers[1]->received().size() << " of " << expected.size();

    peers[1]->command("send ping");
    EXPECT_TRUE(program->WaitFor([&] { return peers[1]->received().endsWith("pong\r\n"); }));
    // Empty since the start of the test, so this also shows that none of the lines typed to #2
    // went to the flooding client.
    EXPECT_EQ(peers[0]->received(), "") << "the flooding peer gets no reply";
}

// A repeat to the chosen peer stops when that peer leaves: Send to falls back to every peer, and
// the repeat does not go on to them.
TEST_P(KeepListening, RepeatToTheChosenPeerStopsWhenItLeaves)
{
    saveMessages({{"tick", false, "T"}});
    std::vector<std::unique_ptr<LinePeer>> peers;
    RestartWithTwoPeers(peers);
    control<QComboBox>(window, "peerSelector")->setCurrentIndex(1);
    control<QAction>(window, "messagesAction")->trigger();
    control<QListWidget>(window, "messageList")->setCurrentRow(0);
    control<QSpinBox>(window, "repeatIntervalBox")->setValue(10);
    control<QSpinBox>(window, "repeatCountBox")->setValue(0);
    control<QPushButton>(window, "repeatButton")->click();
    // Two copies show that the message really repeats before the peer leaves; one could be a
    // single send.
    ASSERT_TRUE(program->WaitFor([&] { return peers[0]->received().startsWith("T\r\nT\r\n"); }));
    peers[0]->command("close");
    // The number of sends depends on timing and is left open, but the line must come exactly once.
    ASSERT_TRUE(program->WaitFor([&] {
        return program->Lines()
                   .filter(QRegularExpression("^\\*\\*\\* Repeat stopped: peer #1 left "
                                              "after \\d+ sends$"))
                   .size()
               == 1;
    })) << program->Lines().join("\n").toStdString();
    EXPECT_FALSE(control<QAction>(window, "stopRepeatAction")->isEnabled());
    EXPECT_EQ(control<QComboBox>(window, "peerSelector")->currentText(), "Every peer");
    // Leaves time for a further send, which would now go to peers[1] as part of "Every peer".
    QTest::qWait(100);
    EXPECT_EQ(peers[1]->received(), "");
}

INSTANTIATE_TEST_SUITE_P(Loopbacks, KeepListening, testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) {
                             // The parameter is a C string, so it is made a std::string to compare
                             // text and not pointers. The addresses cannot be test names
                             // themselves, as GoogleTest does not allow dots and colons there.
                             return std::string(info.param) == "::1" ? "IPv6" : "IPv4";
                         });

// -k with -l: the window listens in this mode at start.
TEST(KeepListeningStart, CommandLineListensAndKeepsListening)
{
    // The stored port differs from the one passed to startSession below, so the clients can
    // connect just when the passed one is used.
    StoreSettings("127.0.0.1", "7");
    Program program;
    const quint16 port = FreePort();
    program.mainWindow->startSession(std::nullopt, QString::number(port), SessionStart::Listen,
                                     false, true);
    EXPECT_EQ(program.mainWindow->sessionState(), SessionState::Serving);
    // The window serves although the global setting is still off: the mode came from the last
    // argument of startSession and must not spill over into the settings.
    EXPECT_FALSE(sessionSettings.keepListening) << "for this run only";
    // Both clients stay connected together, so the second acceptance shows that listening went on
    // after the first.
    LinePeer first("127.0.0.1", port), second("127.0.0.1", port);
    EXPECT_TRUE(program.WaitFor([&] {
        return program.Lines()
                   .filter(QRegularExpression("^Accepting connection .* as #[12]$"))
                   .size()
               == 2;
    })) << program.Lines().join("\n").toStdString();
}

}  // namespace

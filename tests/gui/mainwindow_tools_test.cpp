// The View menu's tools on a real session: pcap and text saves read back, clear, hex input,
// history, stored toggles.
#include "tests/gui/Program.h"

#include "app/TranscriptSave.h"
#include "controls/FindBar.h"
#include "controls/TranscriptPresentation.h"
#include "net/HostAddresses.h"
#include "tests/support/FileFaults.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Waits up to 60 seconds and gives standard output with standard error after it, so a failed check
// can print what the tool complained of. A program that cannot start or runs too long gives the
// marker text instead, in which the callers find none of what they look for.
QString RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return "<did not finish>";
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// What `tshark -z follow,PROTOCOL,raw,STREAM` shows: the two ends, and each run of one end's bytes,
// with the end (0: the one that sent first, for TCP the one that opened the connection).
struct Followed {
    QString ends[2];  // "127.0.0.1:7000"
    // Neighbouring runs belong to different ends, because FollowedStream joins whatever one end
    // sends without a break. The lists built from the transcript are joined the same way, so the
    // two can be compared directly.
    QList<std::pair<int, QByteArray>> runs;
};

// Reads tshark's report line by line: the two "Node" lines name the ends, the hex lines after them
// are the data, and a line of "====" closes it. A stream the capture does not hold gives no runs,
// which ExpectEachSessionsStream uses to find out that there is no stream too many.
Followed FollowedStream(const QString& capture, const QString& protocol, int stream)
{
    const QString text = RunTool("tshark", {"-r", capture, "-q", "-z",
                                            QString("follow,%1,raw,%2").arg(protocol).arg(stream)});
    Followed followed;
    QList<std::pair<int, QByteArray>>& runs = followed.runs;
    bool inData = false;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith("Node 0:"))
            followed.ends[0] = line.mid(7).trimmed();
        if (line.startsWith("Node 1:")) {
            followed.ends[1] = line.mid(7).trimmed();
            // Data counts from here on. The report also has a line of "====" above the nodes, and
            // without this flag that one would end the loop before any data was read.
            inData = true;
            continue;
        }
        if (inData && line.startsWith("===="))
            break;
        if (!inData || line.trimmed().isEmpty())
            continue;
        // tshark indents what Node 1 sent with a tab. The test has to look at the line before it
        // is trimmed, as trimming takes the tab away.
        const int end = line.startsWith('\t') ? 1 : 0;
        const QByteArray bytes = QByteArray::fromHex(line.trimmed().toLatin1());
        // Joining makes the result independent of how the bytes were cut into packets: 20000 bytes
        // in several segments are one run, just as they are when sent in one.
        if (!runs.isEmpty() && runs.back().first == end)
            runs.back().second += bytes;
        else
            runs.append({end, bytes});
    }
    return followed;
}

// Stream 0 of a TCP capture.
QList<std::pair<int, QByteArray>> FollowedStream(const QString& capture)
{
    return FollowedStream(capture, "tcp", 0).runs;
}

// Runs the program against a server in the same process. Start comes first in a test that uses
// `window` or `peer`, since both are null until then. The other helpers drive the window by its
// keys and controls, or act as the far end through `peer`, and wait in the program's event loop
// for the effect.
class Tools : public testing::Test {
protected:
    // Connects to a server on the loopback address of `loopback`'s family.
    void Start(const QHostAddress& loopback = QHostAddress(QHostAddress::LocalHost))
    {
        // No port is given, so the system picks a free one. The settings are stored before Program
        // is made, so that it comes up with this server's address and port and a click on the
        // connect button is enough.
        ASSERT_TRUE(server.listen(loopback));
        StoreSettings(loopback.toString(), QString::number(server.serverPort()));
        program = std::make_unique<Program>();
        window = program->mainWindow;
        control<QToolButton>(window, "connectButton")->click();
        // Both ends have to be ready: the window may know of the connection before the server has
        // taken it up, and nextPendingConnection gives null when nothing is pending.
        ASSERT_TRUE(program->WaitFor(
            [&] { return window->isConnected() && server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
    }

    // Replaces what the input line holds and presses Return, the way a user sends. An empty `text`
    // sends an empty line, which the HTTP test needs to end its request.
    void Type(const QString& text)
    {
        control<InputLine>(window, "inputLine")->setText(text);
        QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
    }

    // `size` is the total since the test began, not what this call adds, because `received` keeps
    // growing: after "hello" (7 bytes with CR LF) and "second line" (13) a caller asks for 7 + 13.
    // The condition itself does the reading. After 3 seconds the bytes received so far come back,
    // however few, and the caller's comparison shows the lack.
    QByteArray PeerReceives(qsizetype size)
    {
        program->WaitFor([&] { return received.append(peer->readAll()).size() >= size; }, 3000);
        return received;
    }

    void PeerSends(const QByteArray& bytes)
    {
        // Read before the write, so that the wait measures growth. An absolute count would not do:
        // the transcript already holds earlier entries, and clearing it sets the count back to 0.
        const qsizetype before = control<TranscriptView>(window, "transcript")->bytesAdded();
        peer->write(bytes);
        ASSERT_TRUE(program->WaitFor([&] {
            return control<TranscriptView>(window, "transcript")->bytesAdded()
                   >= before + bytes.size();
        }));
    }

    // Saves the transcript through Ctrl+S, the file dialog answered with `name`, and waits until
    // the save in the background has ended.
    QString Save(const QString& name)
    {
        const QString path = folder.filePath(name);
        // The answer has to be in the queue before the key press, as the dialog is asked for while
        // the key is handled.
        program->ui.fileAnswers.push_back(path);
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        // The panel hides when the save ends, however it ended, and the path is returned in either
        // case. Callers find out from the file itself whether it was written.
        program->WaitFor([&] { return control<QWidget>(window, "savePanel")->isHidden(); }, 30000);
        return path;
    }

    // The sent (end 0, this window opened the connection) and received bytes, in runs.
    QList<std::pair<int, QByteArray>> TranscriptRuns() const
    {
        QList<std::pair<int, QByteArray>> runs;
        for (qsizetype i = 0; i < control<TranscriptView>(window, "transcript")->entryCount();
             ++i) {
            const QColor colour = control<TranscriptView>(window, "transcript")->entryColour(i);
            // Green marks sent bytes and navy received ones. Entries in other colours are the
            // program's own notes, which are not part of the session's data.
            if (colour != TranscriptColour::Green && colour != TranscriptColour::Navy)
                continue;
            const int end = colour == TranscriptColour::Green ? 0 : 1;
            const QByteArray bytes = control<TranscriptView>(window, "transcript")->entryBytes(i);
            // Joined as FollowedStream joins them. An empty entry starts no run, since a capture
            // would have nothing to show for it.
            if (!runs.isEmpty() && runs.back().first == end)
                runs.back().second += bytes;
            else if (!bytes.isEmpty())
                runs.append({end, bytes});
        }
        return runs;
    }

    QTemporaryDir folder;
    QTcpServer server;
    // Declared after the folder and the server and so destroyed before them: the program closes
    // while the server it is connected to and the folder it saves into still exist.
    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
    // Owned by `server`, like every socket from nextPendingConnection; the tests do not delete it.
    QTcpSocket* peer = nullptr;
    // Everything PeerReceives has read in this test, from the first byte on.
    QByteArray received;
};

TEST_F(Tools, ViewMenuSitsBetweenSettingsAndHelpWithItsShortcuts)
{
    Start();
    // A menu's action carries its title with the ampersand that marks the access key, so the
    // comparison covers order, wording and access keys together.
    const QList<QAction*> menus = window->menuBar()->actions();
    QStringList titles;
    for (QAction* menu : menus)
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"Co&mmands", "Se&ttings", "&View", "&Help"}));
    EXPECT_EQ(control<QAction>(window, "clearAction")->shortcut(), QKeySequence("Ctrl+L"));
    EXPECT_EQ(control<QAction>(window, "saveTranscriptAction")->shortcut(), QKeySequence("Ctrl+S"));
    // Everything new is off until turned on.
    EXPECT_FALSE(control<QAction>(window, "timestampsAction")->isChecked());
    EXPECT_FALSE(control<QAction>(window, "hexViewAction")->isChecked());
    EXPECT_FALSE(control<QAction>(window, "hexInputAction")->isChecked());
}

struct CaptureCase {
    const char* name;
    QHostAddress::SpecialAddress loopback;
    const char* endpoint;  // as tshark's conversations show it, %1 the port
    const char* network;   // tshark's field prefix of the IP header: ip or ipv6
    const char* address;   // as tshark's fields show it
};

// GoogleTest finds this by the argument's type and prints the case by its name rather than as raw
// bytes. It has to stay in the namespace of the type to be found.
void PrintTo(const CaptureCase& c, std::ostream* out) { *out << c.name; }

class SavedCapture : public Tools, public testing::WithParamInterface<CaptureCase> {};

// Over either family: the session's bytes, in order, between its real endpoints.
TEST_P(SavedCapture, FollowsTheSessionsBytesInOrder)
{
    // The temporary server tries the address and is gone again right after the condition. A
    // machine without IPv6 skips the case instead of failing it.
    if (!QTcpServer().listen(QHostAddress(GetParam().loopback)))
        GTEST_SKIP() << "no loopback address of this family here";
    Start(QHostAddress(GetParam().loopback));
    QByteArray everyByte;
    // The values 1 to 255, each once; zero bytes are covered by the text saves.
    for (int i = 1; i < 256; ++i)
        everyByte += char(i);
    Type("hello");
    // Waiting after each step fixes the order of the entries. They make four runs: "hello" from
    // end 0, "world" from end 1, "second line" from end 0, and then the 255 and the 20000 bytes
    // together as one run of 20255 from end 1.
    PeerReceives(7);
    PeerSends("world\r\n");
    Type("second line");
    PeerReceives(7 + 13);
    PeerSends(everyByte);
    PeerSends(QByteArray(20000, 'z'));  // more than one receive
    const QString path = Save("session.pcap");
    ASSERT_TRUE(QFile::exists(path)) << program->ui.boxes.size();
    const auto followed = FollowedStream(path);
    const auto expected = TranscriptRuns();
    // Checks the test's own expectation first. The loop below goes by these sizes, and two empty
    // lists would otherwise agree with each other.
    ASSERT_EQ(expected.size(), 4);
    ASSERT_EQ(followed.size(), expected.size()) << RunTool("tshark", {"-r", path}).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(followed[i].first, expected[i].first) << "run " << i;
        EXPECT_EQ(followed[i].second, expected[i].second) << "run " << i;
    }
    // The real endpoints: this window's port and the server's.
    const QString conversations = RunTool("tshark", {"-r", path, "-q", "-z", "conv,tcp"});
    const QString endpoint = GetParam().endpoint;
    // The peer port as the server's socket sees it is the port the window connected from, so the
    // capture is held against what the system really gave out.
    EXPECT_TRUE(conversations.contains(endpoint.arg(peer->peerPort())))
        << conversations.toStdString();
    EXPECT_TRUE(conversations.contains(endpoint.arg(server.serverPort())))
        << conversations.toStdString();
    // Every frame, in either direction, between the real addresses and ports of the two ends.
    const QString network = GetParam().network;
    const QStringList frames =
        RunTool("tshark", {"-r", path, "-T", "fields", "-e", network + ".src", "-e", "tcp.srcport",
                           "-e", network + ".dst", "-e", "tcp.dstport"})
            .split('\n')
            .filter("\t");  // tshark's notes on stderr have no tab
    const QString address = GetParam().address;
    const QString ours = address + '\t' + QString::number(peer->peerPort());
    const QString theirs = address + '\t' + QString::number(server.serverPort());
    EXPECT_GE(frames.count(ours + '\t' + theirs), 3) << frames.join('\n').toStdString();
    EXPECT_GE(frames.count(theirs + '\t' + ours), 3) << frames.join('\n').toStdString();
    // The two directions add up to the number of frames, so no frame can carry another address or
    // port, which the two lower bounds above would not notice.
    EXPECT_EQ(frames.count(ours + '\t' + theirs) + frames.count(theirs + '\t' + ours),
              frames.size())
        << frames.join('\n').toStdString();
    // Every segment's checksum holds (1: good).
    const QString checksums = RunTool("tshark", {"-r", path, "-o", "tcp.check_checksum:TRUE", "-T",
                                                 "fields", "-e", "tcp.checksum.status"});
    // Keeps the lines made of digits alone, which drops whatever tshark wrote to standard error.
    const QStringList statuses = checksums.split('\n').filter(QRegularExpression("^\\d+$"));
    // Without this check an empty output would pass the next line, as 0 good ones out of 0.
    EXPECT_FALSE(statuses.isEmpty()) << checksums.toStdString();
    EXPECT_EQ(statuses.count("1"), statuses.size()) << checksums.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Families, SavedCapture,
    testing::Values(CaptureCase{"IPv4", QHostAddress::LocalHost, "127.0.0.1:%1", "ip", "127.0.0.1"},
                    CaptureCase{"IPv6", QHostAddress::LocalHostIPv6, "::1:%1", "ipv6", "::1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tools, ASessionWithARealWebServerIsDissectedAsHttp)
{
    // The web server has to be told its port, so a listener takes a free one from the system,
    // notes the number and closes again to leave it to the other process.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess web;
    web.setWorkingDirectory(folder.path());
    web.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)});
    ASSERT_TRUE(web.waitForStarted());
    QTcpSocket check;
    // waitForStarted says that the process runs, not that it listens yet. Each try gives the
    // connection 100 ms, and the tries go on for up to 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            check.connectToHost("127.0.0.1", port);
            return check.waitForConnected(100);
        },
        10000));
    check.abort();

    StoreSettings("127.0.0.1", QString::number(port));
    program = std::make_unique<Program>();
    window = program->mainWindow;
    control<QToolButton>(window, "connectButton")->click();
    ASSERT_TRUE(program->WaitFor([&] { return window->isConnected(); }));
    Type("GET / HTTP/1.0");
    // The empty line ends the request's headers. With HTTP/1.0 the server closes the connection
    // after its reply, so waiting for the disconnect below means that the whole reply has come in
    // before the save.
    Type("");
    ASSERT_TRUE(program->WaitFor([&] { return !window->isConnected(); }, 10000));
    const QString path = Save("web.pcap");
    web.kill();
    web.waitForFinished();
    const QString fields =
        RunTool("tshark", {"-r", path, "-Y", "http", "-T", "fields", "-e", "http.request.method",
                           "-e", "http.request.uri", "-e", "http.response.code"});
    // One line per HTTP frame with the three fields separated by tabs. The request has a method
    // and a path but no status, the reply has two empty fields and then 200.
    EXPECT_TRUE(fields.contains(QRegularExpression("GET\t/\t")));
    EXPECT_TRUE(fields.contains(QRegularExpression("\t\t200")));
}

TEST_F(Tools, TextSaveKeepsOneLinePerEntryAndReadsBackToTheSameBytes)
{
    Start();
    // Turned on before the save, because the view's setting decides whether the saved lines carry
    // their times. The pattern below requires one in each line.
    control<QAction>(window, "timestampsAction")->setChecked(true);
    Type("a\\nb back\\\\slash");
    PeerReceives(1);
    PeerSends(QByteArray("zero\0byte\x7f\r\n", 13));
    const QString path = Save("session.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), control<TranscriptView>(window, "transcript")->entryCount()
                                + 1);  // and an empty one after the last LF
    // Three parts: the direction sign, the time to the millisecond, and the escaped text up to the
    // end of the line. A raw CR or LF in an entry would break the one-line rule and with it the
    // count of lines above.
    const QRegularExpression form("^([<>*]) (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (.*)$");
    for (qsizetype i = 0; i < control<TranscriptView>(window, "transcript")->entryCount(); ++i) {
        const auto match = form.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        const QColor colour = control<TranscriptView>(window, "transcript")->entryColour(i);
        EXPECT_EQ(match.captured(1), colour == TranscriptColour::Green  ? ">"
                                     : colour == TranscriptColour::Navy ? "<"
                                                                        : "*");
        // timeText ends in the space that separates it from the text, which the pattern leaves out
        // of its capture, so the space is added back here.
        EXPECT_EQ(match.captured(2).toLatin1() + ' ',
                  TranscriptPresentation::timeText(
                      control<TranscriptView>(window, "transcript")->entryTime(i)));
        // Undo the escapes.
        QByteArray bytes;
        const QByteArray text = match.captured(3).toUtf8();
        for (qsizetype at = 0; at < text.size(); ++at) {
            if (text[at] != '\\') {
                bytes += text[at];
                continue;
            }
            // Steps onto the character after the backslash, which tells the kind of escape. For
            // \x7f the two digits after the x give the byte 0x7F, and moving on by 2 stops at the
            // last digit, as the loop's own step passes it.
            const char kind = text[++at];
            if (kind == 'x') {
                bytes += char(text.mid(at + 1, 2).toInt(nullptr, 16));
                at += 2;
            } else {
                // The last case covers the doubled backslash, which stands for itself.
                bytes += kind == 'r' ? '\r' : kind == 'n' ? '\n' : kind;
            }
        }
        EXPECT_EQ(bytes, control<TranscriptView>(window, "transcript")->entryBytes(i))
            << "entry " << i;
    }
}

struct FormatCase {
    const char* name;
    const char* file;
    int chosenFilter;  // text, capture, all files
    // Whether the file is expected to be a capture; otherwise it is text.
    bool pcap;
};

class SaveFormat : public Tools, public testing::WithParamInterface<FormatCase> {};

// .pcap and .txt decide whatever the filter; any other name takes the chosen filter's format.
TEST_P(SaveFormat, FollowsTheNameThenTheChosenFilter)
{
    Start();
    Type("hello");
    PeerReceives(1);
    // Set before Save, since the dialog's answer takes the filter along with the name.
    program->ui.chosenFilter = GetParam().chosenFilter;
    QFile file(Save(GetParam().file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(4);
    // The same four bytes in either order, as a capture may be written in the byte order of the
    // machine. A text save cannot be taken for one: it begins with a direction sign and a space.
    const bool pcap =
        head == QByteArray("\xd4\xc3\xb2\xa1", 4) || head == QByteArray("\xa1\xb2\xc3\xd4", 4);
    EXPECT_EQ(pcap, GetParam().pcap) << head.toHex().constData();
}

// The first two rows set the name against the filter, and the name wins. The next two have a name
// that says nothing, so the filter decides, and in the last one, with all files chosen, the result
// is text.
INSTANTIATE_TEST_SUITE_P(Tools, SaveFormat,
                         testing::Values(FormatCase{"pcap_name_text_filter", "a.pcap", 0, true},
                                         FormatCase{"txt_name_capture_filter", "b.txt", 1, false},
                                         FormatCase{"other_name_capture_filter", "c.log", 1, true},
                                         FormatCase{"other_name_text_filter", "d.log", 0, false},
                                         FormatCase{"other_name_all_files", "e.log", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text line of one entry as the save on the GUI thread wrote it, byte by byte.
QByteArray SynchronousTextLine(const TranscriptView& view, qsizetype entry, bool times)
{
    // The colour alone gives the direction sign: green is sent, navy received, and any other
    // colour a note with "*".
    const QColor colour = view.entryColour(entry);
    QByteArray line = colour == TranscriptColour::Green  ? "> "
                      : colour == TranscriptColour::Navy ? "< "
                                                         : "* ";
    if (times)
        line += TranscriptPresentation::timeText(view.entryTime(entry));
    for (const char c : view.entryBytes(entry)) {
        // char may be signed, and then a byte from 0x80 up would be negative, count as below 0x20
        // and be escaped. As uchar it passes through unchanged.
        const uchar byte = uchar(c);
        // Backslash, CR and LF have short escapes and are dealt with before the general rule. The
        // other control bytes become two hex digits, high half first: 0x1F gives \x1f. A tab stays
        // as it is.
        if (c == '\\')
            line += "\\\\";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            line +=
                QByteArray("\\x") + "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 0xF];
        else
            line += c;
    }
    return line + '\n';
}

// A file that cannot be opened gives a marker, so that a missing file is not mistaken for an empty
// one. No expected text equals it, as saved lines begin with a direction sign.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Hidden and system entries are listed too, so that a temporary file left behind shows even under
// a name starting with a dot.
QStringList FolderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot);
}

// A transcript of `bytes` or more, in lines of every kind of byte, sent and received by turns:
// more than the store keeps in memory, so that the save reads most of it back from its file.
void FillTranscript(TranscriptView* transcript, qint64 bytes)
{
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += char(i);
    // A line is 760 bytes and the digits of its number, so 24 MiB takes about 33,000 of them. The
    // number makes each line different, and a lost, repeated or misplaced one shows in the
    // comparison. Even numbers are sent, odd ones received.
    for (qint64 n = 0; transcript->bytesAdded() < bytes; ++n)
        transcript->addLine(QByteArray::number(n) + everyByte + QByteArray(500, 'p') + "\t\\\r\n",
                            n % 2 ? TranscriptColour::Navy : TranscriptColour::Green);
}

struct TextCase {
    const char* name;
    QByteArray bytes;
    QColor colour;
    QByteArray line;  // as saved, without the time
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class TextSave : public Tools, public testing::WithParamInterface<std::tuple<TextCase, bool>> {};

// Each entry is one line, in the form the save on the GUI thread wrote, with the time or without.
TEST_P(TextSave, WritesTheLineTheSynchronousSaveWrote)
{
    const auto& [row, times] = GetParam();
    Start();
    control<QAction>(window, "timestampsAction")->setChecked(times);
    auto* transcript = control<TranscriptView>(window, "transcript");
    // Drops the notes that connecting wrote, so that the line added next is entry 0 and the only
    // one in the file.
    transcript->clear();
    transcript->addLine(row.bytes, row.colour);
    const QByteArray time = times ? TranscriptPresentation::timeText(transcript->entryTime(0)) : "";
    // The first two characters are the direction sign and its space, and the time goes right
    // behind them. For the empty note the rest is just the LF.
    EXPECT_EQ(FileBytes(Save("one.txt")), row.line.first(2) + time + row.line.sliced(2));
}

// Each entry is saved without and with times. In control_bytes the first four of nine bytes are
// escaped; the tab and the bytes from 0x80 up stay, whether they form valid UTF-8 (C3 A9) or not
// (80 FF). The long entry has its one control byte at the very end, behind 200000 plain ones.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextSave,
    testing::Combine(
        testing::Values(
            TextCase{"escapes", "a\\b\r\nc", TranscriptColour::Green, "> a\\\\b\\r\\nc\n"},
            TextCase{"control_bytes", QByteArray("\x00\x01\x1f\x7f\t\x80\xff\xc3\xa9", 9),
                     TranscriptColour::Navy, "< \\x00\\x01\\x1f\\x7f\t\x80\xff\xc3\xa9\n"},
            TextCase{"empty_note", "", TranscriptColour::Red, "* \n"},
            TextCase{"tab_among_plain_words", "1234567\t12345678\\1234567", TranscriptColour::Navy,
                     "< 1234567\t12345678\\\\1234567\n"},
            TextCase{"long_entry", QByteArray(200000, 'q') + '\x01', TranscriptColour::Green,
                     "> " + QByteArray(200000, 'q') + "\\x01\n"}),
        testing::Bool()),
    [](const auto& info) {
        // The suffix keeps the names of the two variants apart, as GoogleTest requires test names
        // in a suite to be unique.
        return std::string(std::get<0>(info.param).name)
               + (std::get<1>(info.param) ? "_with_times" : "");
    });

// Saves of a transcript whose entries carry peer numbers, as a listener that keeps listening
// writes it, through a saver of the test's own.
class PeerSave : public testing::Test {
protected:
    // Adds an entry of `peer`: data in its colour, or a status line in black.
    void Add(const QByteArray& bytes, const QColor& colour, quint32 peer)
    {
        // Black stands for a status line here, so data has to be added in green or navy. Whether
        // data goes in as a datagram or as a line of a stream depends on `datagrams`, the same
        // flag that Begin copies into its record.
        if (colour == TranscriptColour::Black)
            view.addStatusLine(QString::fromUtf8(bytes), colour, peer);
        else if (datagrams)
            view.addDatagram(bytes, colour, peer);
        else
            view.addLine(bytes, colour, peer);
    }

    // A session that starts with the next entry: from 127.0.0.1:`port` to this end's 7000.
    void Begin(quint16 port, quint32 peer, bool localOpened = false)
    {
        // Has to be called before the session's first entry is added, because the current entry
        // count becomes the record's first entry. Entries added earlier do not count as this
        // session's, even with the same peer number.
        SessionRecord record;
        record.local = Endpoint(hostAddresses("127.0.0.1", winsock::htons(7000)).front());
        record.peer = Endpoint(hostAddresses("127.0.0.1", winsock::htons(port)).front());
        record.localOpened = localOpened;
        record.datagrams = datagrams;
        record.firstEntry = view.entryCount();
        // Milliseconds times 1000: the record's times are in microseconds.
        record.start = QDateTime::currentMSecsSinceEpoch() * 1000;
        record.peerNumber = peer;
        records.push_back(record);
    }

    void End(quint32 peer)
    {
        // Marks every record with this number, so a number that is to be used again has to be
        // ended before its next Begin; a later End would also move the end of the earlier session.
        for (SessionRecord& record : records)
            if (record.peerNumber == peer)
                record.end = QDateTime::currentMSecsSinceEpoch() * 1000;
    }

    // What the save wrote to `name`, once it has ended.
    QByteArray Save(const QString& name, TranscriptSaveRequest request)
    {
        request.path = folder.filePath(name);
        request.sessions = records;
        TranscriptSaver saver;
        // Made before the start, so that the signal cannot be missed however quickly the save
        // ends.
        QSignalSpy finished(&saver, &TranscriptSaver::finished);
        // The saver works from a snapshot of the view and from the request with its path and the
        // records so far, both completed here, so that a test sets only the format and the options
        // it is about.
        saver.start(view.snapshot(), request);
        EXPECT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.value(0).value(0).value<TranscriptSaver::Outcome>(),
                  TranscriptSaver::Outcome::Saved);
        return FileBytes(request.path);
    }
    QByteArray SavePcap(const QString& name)
    {
        TranscriptSaveRequest request;
        request.format = TranscriptFormat::Pcap;
        return Save(name, request);
    }

    // The runs of one session's bytes, from the entries of its peer (of none: those from its
    // first entry to the next session's), end 0 for the end that opened it.
    QList<std::pair<int, QByteArray>> Runs(const SessionRecord& record, qsizetype to) const
    {
        QList<std::pair<int, QByteArray>> runs;
        for (qsizetype i = record.firstEntry; i < to; ++i) {
            const QColor colour = view.entryColour(i);
            if (view.entryPeer(i) != record.peerNumber
                || (colour != TranscriptColour::Green && colour != TranscriptColour::Navy))
                continue;
            // End 0 is the opener, so the direction alone does not settle it. Green is end 0 if
            // this side opened the session; if the peer did, navy is end 0 and green end 1.
            const int end = (colour == TranscriptColour::Green) == record.localOpened ? 0 : 1;
            if (!runs.isEmpty() && runs.back().first == end)
                runs.back().second += view.entryBytes(i);
            else
                runs.append({end, view.entryBytes(i)});
        }
        return runs;
    }

    // Each session is one stream of the capture between its two ends, with its own bytes.
    void ExpectEachSessionsStream(const QString& path, const QString& protocol)
    {
        for (int stream = 0; stream < int(records.size()); ++stream) {
            const Followed followed = FollowedStream(path, protocol, stream);
            SCOPED_TRACE(testing::Message()
                         << "stream " << stream << " of " << followed.ends[0].toStdString()
                         << " and " << followed.ends[1].toStdString());
            // The sessions are looked up by their two ends, not by the stream's number, so the
            // streams may come in any order. Either end may be listed first, hence the
            // permutation. This works because each session of a test has a peer port of its own.
            const auto record =
                std::find_if(records.begin(), records.end(), [&](const SessionRecord& r) {
                    const QString ends[] = {r.local.text(), r.peer.text()};
                    return std::is_permutation(std::begin(ends), std::end(ends),
                                               std::begin(followed.ends));
                });
            ASSERT_NE(record, records.end()) << RunTool("tshark", {"-r", path}).toStdString();
            // Up to the next session, or with a peer number the next of that number.
            const auto next = std::find_if(record + 1, records.end(), [&](const SessionRecord& r) {
                return record->peerNumber == 0 || r.peerNumber == record->peerNumber;
            });
            const auto expected =
                Runs(*record, next == records.end() ? view.entryCount() : next->firstEntry);
            // A session without data would match an empty stream and prove nothing, so each
            // session in these tests needs at least one entry with bytes.
            ASSERT_FALSE(expected.isEmpty());
            // UDP's first sender is end 0, as TCP's opener is.
            EXPECT_EQ(followed.ends[0],
                      (record->localOpened ? record->local : record->peer).text());
            EXPECT_EQ(followed.runs, expected);
        }
        // Streams count from 0, so this asks for the one after the last, which must not exist.
        EXPECT_TRUE(FollowedStream(path, protocol, int(records.size())).runs.isEmpty())
            << "one stream per session";
    }

    QTemporaryDir folder;
    TranscriptView view;
    // Set before the first Begin or Add, so that the entries and the session records agree on the
    // kind of traffic.
    bool datagrams = false;
    // In the order the sessions began, which the search for the next session in
    // ExpectEachSessionsStream relies on.
    std::vector<SessionRecord> records;
};

struct PeerLinesCase {
    const char* name;
    bool peers, times;
};

void PrintTo(const PeerLinesCase& c, std::ostream* out) { *out << c.name; }

class PeerLines : public PeerSave, public testing::WithParamInterface<PeerLinesCase> {};

// With peers on, each line carries its entry's number after the direction and the time; off, the
// lines are as they always were.
TEST_P(PeerLines, CarryEachEntrysPeerAfterTheDirectionAndTheTime)
{
    Add("hello", TranscriptColour::Navy, 2);
    Add("*** Peer #2 closed", TranscriptColour::Black, 2);
    Add("x\\y", TranscriptColour::Green, 0);
    // The largest number 32 bits hold, to show that all ten digits are written.
    Add("last", TranscriptColour::Navy, 4294967295u);
    // One tag for each entry added above, in the same order, as the loop below takes them by the
    // entry's index.
    const char* tags[] = {"#2 ", "#2 ", "#0 ", "#4294967295 "};
    TranscriptSaveRequest request;
    request.times = GetParam().times;
    request.peers = GetParam().peers;
    QByteArray expected;
    for (qsizetype i = 0; i < view.entryCount(); ++i) {
        const QByteArray line = SynchronousTextLine(view, i, GetParam().times);
        const qsizetype lead = GetParam().times ? 2 + TranscriptPresentation::TimeSize : 2;
        // Cuts the line without a number behind the sign, or behind the sign and the time, and
        // puts the tag in. With both options on, the first line is "< ", the time, "#2 " and then
        // "hello".
        expected += line.first(lead) + (GetParam().peers ? tags[i] : "") + line.sliced(lead);
    }
    EXPECT_EQ(Save("peers.txt", request), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PeerLines,
                         testing::Values(PeerLinesCase{"peers", true, false},
                                         PeerLinesCase{"peers_and_times", true, true},
                                         PeerLinesCase{"neither", false, false},
                                         PeerLinesCase{"times_alone", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain session, then three peers of a listener whose sessions overlap and whose entries
// interleave, then a peer whose number comes again: each session follows its own bytes, in both
// directions, in its own stream.
TEST_F(PeerSave, EachPeersTcpSessionFollowsItsOwnBytes)
{
    // The only session here that this side opened, so its sent bytes are end 0; in the listener's
    // sessions the peer is end 0.
    Begin(40000, 0, true);
    Add("plain hello", TranscriptColour::Green, 0);
    Add("plain reply", TranscriptColour::Navy, 0);
    Add("*** Connection terminated", TranscriptColour::Black, 0);
    End(0);
    Add("*** Listening", TranscriptColour::Black, 0);
    Begin(50001, 1);
    Add("one: hi", TranscriptColour::Navy, 1);
    Begin(50002, 2);
    Add("two: hi", TranscriptColour::Navy, 2);
    Add("to one", TranscriptColour::Green, 1);
    // Comes before the session's Begin, and is black besides, so it is not expected among the
    // session's bytes.
    Add("*** Peer #3 connected", TranscriptColour::Black, 3);
    Begin(50003, 3);
    Add("three: hi", TranscriptColour::Navy, 3);
    Add("to two", TranscriptColour::Green, 2);
    // An IPv4 packet is at most 65535 bytes long, so the save has to split this entry while the
    // sequence numbers stay in step.
    Add(QByteArray(70000, '1'), TranscriptColour::Navy, 1);  // more than one segment
    Add("to three", TranscriptColour::Green, 3);
    Add("two: bye", TranscriptColour::Navy, 2);
    End(2);
    Add("*** Peer #2 closed", TranscriptColour::Black, 2);
    Add("one again", TranscriptColour::Navy, 1);
    Add("to three again", TranscriptColour::Green, 3);
    End(1);
    // A number given again takes over from there.
    Begin(50011, 1);
    Add("one of the next listen", TranscriptColour::Navy, 1);
    Add("to it", TranscriptColour::Green, 1);
    const QByteArray saved = SavePcap("peers.pcap");
    ASSERT_FALSE(saved.isEmpty());
    ExpectEachSessionsStream(folder.filePath("peers.pcap"), "tcp");
    // Every segment's checksum holds, and the packets go in the order of their times.
    const QStringList statuses =
        RunTool("tshark", {"-r", folder.filePath("peers.pcap"), "-o", "tcp.check_checksum:TRUE",
                           "-T", "fields", "-e", "tcp.checksum.status", "-e", "frame.time_delta"})
            .split('\n')
            .filter("\t");
    ASSERT_FALSE(statuses.isEmpty());
    for (const QString& status : statuses) {
        // A line is the checksum's status, a tab, and the seconds since the frame before. A minus
        // sign behind the tab would mean a packet earlier than the one it follows.
        EXPECT_TRUE(status.startsWith("1\t")) << status.toStdString();
        EXPECT_FALSE(status.contains("\t-")) << status.toStdString();
    }
}

// A listener's datagrams from two senders, interleaved: each sender's session has its own
// datagrams, both ways.
TEST_F(PeerSave, EachPeersDatagramsFollowTheirOwnEnds)
{
    // Before the first Begin, as each record copies the flag. In both sessions the peer sends
    // first, which makes it end 0 for tshark as well as for Runs.
    datagrams = true;
    Begin(51001, 1);
    Add("from one", TranscriptColour::Navy, 1);
    Begin(51002, 2);
    Add("from two", TranscriptColour::Navy, 2);
    Add("to one", TranscriptColour::Green, 1);
    Add("from one again", TranscriptColour::Navy, 1);
    Add("to two", TranscriptColour::Green, 2);
    Add("to two again", TranscriptColour::Green, 2);
    Add("from two again", TranscriptColour::Navy, 2);
    const QByteArray saved = SavePcap("peers.pcap");
    ASSERT_FALSE(saved.isEmpty());
    ExpectEachSessionsStream(folder.filePath("peers.pcap"), "udp");
}

// The save runs in the background: its progress and Cancel show in the local address panel's
// place, a second save is refused meanwhile, and the panel is back once the file is whole.
TEST_F(Tools, SaveShowsItsProgressInThePanelsPlaceUntilTheFileIsWhole)
{
    Start();
    auto* transcript = control<TranscriptView>(window, "transcript");
    // Large enough that the save is still under way while the checks below look at the panel and
    // press Ctrl+S a second time.
    FillTranscript(transcript, 24 << 20);
    QList<QRect> panels;
    // Taken before the save, to compare with while it runs and again after it has ended.
    for (int i = 0; i < 3; ++i)
        panels << control<QLabel>(window, QString("statusPanel%1").arg(i))->geometry();
    const QRect bar = window->statusBar()->geometry();
    QList<int> percents;
    QObject::connect(control<QProgressBar>(window, "saveProgress"), &QProgressBar::valueChanged,
                     [&](int value) { percents << value; });

    // Does by hand what Save does, because that helper returns after the save has ended and this
    // test has to look in between.
    const QString path = folder.filePath("big.txt");
    program->ui.fileAnswers.push_back(path);
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    auto* panel = control<QWidget>(window, "savePanel");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(control<QProgressBar>(window, "saveProgress")->isVisible());
    EXPECT_TRUE(control<QToolButton>(window, "cancelSaveButton")->isVisible());
    // In the local address panel's place, at the design width too; the other two stay.
    EXPECT_EQ(panel->geometry(), panels[2]);
    EXPECT_TRUE(control<QLabel>(window, "statusPanel2")->isHidden());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(control<QLabel>(window, QString("statusPanel%1").arg(i))->geometry(), panels[i]);
    EXPECT_EQ(window->statusBar()->geometry(), bar);

    // Ctrl+S again: refused, and said why.
    const qsizetype dialogs = program->ui.fileDialogs.size();
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    // The number of dialogs stays the same: the second save is turned down before a file name is
    // asked for.
    EXPECT_EQ(program->ui.fileDialogs.size(), dialogs);
    ASSERT_EQ(program->ui.boxes.size(), 1);
    EXPECT_EQ(program->ui.boxes[0].text, "The transcript is being saved to " + path
                                             + ". Wait until that save ends, or cancel it, and "
                                               "save again.");
    // Lines added meanwhile are not in this save.
    transcript->addLine(QByteArray("after the save began"), TranscriptColour::Navy);
    // Leaves out the line just added. The file has to match the transcript as it was when the save
    // began.
    const qsizetype saved = transcript->entryCount() - 1;
    EXPECT_FALSE(QFile::exists(path)) << "the name waits until the file is whole";

    ASSERT_TRUE(program->WaitFor([&] { return panel->isHidden(); }, 60000));
    EXPECT_TRUE(control<QLabel>(window, "statusPanel2")->isVisible());
    EXPECT_EQ(control<QLabel>(window, "statusPanel2")->geometry(), panels[2]);
    // Still the one box from the refused save; a save that succeeds shows none.
    EXPECT_EQ(program->ui.boxes.size(), 1);
    EXPECT_FALSE(percents.isEmpty());
    // The progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LE(percents.back(), 100);
    QByteArray expected;
    for (qsizetype i = 0; i < saved; ++i)
        expected += SynchronousTextLine(*transcript, i, false);
    const QByteArray written = FileBytes(path);
    EXPECT_EQ(written.size(), expected.size());
    // Compared as a plain condition, so that a difference does not print two texts of 24 MiB each.
    EXPECT_TRUE(written == expected) << "the bytes differ from the synchronous save's";
    EXPECT_EQ(FolderEntries(folder.path()), QStringList{"big.txt"});
}

enum class Stop { CancelButton, ClosingTheProgram };

struct StopCase {
    const char* name;
    Stop stop;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StoppedSave : public Tools, public testing::WithParamInterface<StopCase> {};

// A save stopped before it ended leaves neither the file nor a temporary one, and says nothing.
TEST_P(StoppedSave, LeavesNoFileAndNoTemporary)
{
    Start();
    FillTranscript(control<TranscriptView>(window, "transcript"), 24 << 20);
    program->ui.fileAnswers.push_back(folder.filePath("stopped.txt"));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    // Makes sure that a save was really under way. If none had started, the empty folder below
    // would prove nothing.
    ASSERT_TRUE(control<QWidget>(window, "savePanel")->isVisible());
    if (GetParam().stop == Stop::CancelButton) {
        control<QToolButton>(window, "cancelSaveButton")->click();
        ASSERT_TRUE(program->WaitFor(
            [&] { return control<QWidget>(window, "savePanel")->isHidden(); }, 60000));
        EXPECT_TRUE(program->ui.boxes.isEmpty());
    } else {
        // The folder is looked at right after this, so the save has to be stopped and its
        // temporary file removed by the time the program is destroyed. `window` dangles from here
        // on and must not be used.
        program.reset();
    }
    // Hidden entries count as well, so this rules out both the file and a temporary one.
    EXPECT_EQ(FolderEntries(folder.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Tools, StoppedSave,
                         testing::Values(StopCase{"cancel_button", Stop::CancelButton},
                                         StopCase{"closing_the_program", Stop::ClosingTheProgram}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Fault { UnwritableFolder, FullFileSystem };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* file;  // its name says the format
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FailedSave : public Tools, public testing::WithParamInterface<FaultCase> {};

// A save that fails says why in the standard error box and leaves no file behind.
TEST_P(FailedSave, SaysWhyAndLeavesNoFile)
{
    // A folder of its own inside the temporary one, so that the fault touches nothing but the
    // place the save goes to.
    const QString target = folder.filePath("target");
    ASSERT_TRUE(QDir().mkpath(target));
    // Just one of the two is set up, depending on the case, and it stays in place until the test
    // returns, after the folder has been checked.
    std::optional<UnwritableFolder> unwritable;
    std::optional<ScratchMount> small;
    QString reason;
    if (GetParam().fault == Fault::UnwritableFolder) {
        unwritable.emplace(target);
        // A machine on which the fault cannot be brought about skips the case and says why, since
        // the save would not be put to the test there.
        if (!unwritable->apply())
            GTEST_SKIP() << qPrintable(unwritable->failure());
        reason = unwritable->expectedError();
    } else {
        // The file system holds 256 KiB and the transcript 4 MiB, sixteen times as much, so
        // neither format fits.
        small.emplace(target, "size=256k");
        if (!small->mounted())
            GTEST_SKIP() << qPrintable(small->failure());
        reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    }
    Start();
    FillTranscript(control<TranscriptView>(window, "transcript"), 4 << 20);
    const QString path = target + "/" + GetParam().file;
    program->ui.fileAnswers.push_back(path);
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(
        program->WaitFor([&] { return control<QWidget>(window, "savePanel")->isHidden(); }, 60000));
    ASSERT_EQ(program->ui.boxes.size(), 1);
    EXPECT_EQ(program->ui.boxes[0].icon, ui::Icon::Error);
    EXPECT_TRUE(
        program->ui.boxes[0].text.startsWith("Cannot save the transcript to " + path + ": "))
        << program->ui.boxes[0].text.toStdString();
    // The reason has to be the system's own text for the error, not just any message behind the
    // fixed beginning.
    EXPECT_TRUE(program->ui.boxes[0].text.contains(reason))
        << program->ui.boxes[0].text.toStdString() << " lacks " << reason.toStdString();
    EXPECT_EQ(FolderEntries(target), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FailedSave,
    testing::Values(FaultCase{"unwritable_folder_text", Fault::UnwritableFolder, "failed.txt"},
                    FaultCase{"full_file_system_text", Fault::FullFileSystem, "failed.txt"},
                    FaultCase{"unwritable_folder_pcap", Fault::UnwritableFolder, "failed.pcap"},
                    FaultCase{"full_file_system_pcap", Fault::FullFileSystem, "failed.pcap"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tools, ClearEmptiesTheTranscriptNotTheSessionAndNewDataFollows)
{
    Start();
    PeerSends("before");
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->entryCount(), 0);
    // The byte count starts over along with the entries. PeerSends still works after this because
    // it measures from the count at the time of its call.
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->bytesAdded(), 0);
    EXPECT_TRUE(window->isConnected());
    PeerSends("after");
    // Just the new data: the clear also took away the notes from connecting.
    ASSERT_EQ(control<TranscriptView>(window, "transcript")->entryCount(), 1);
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->entryBytes(0), "after");
    // The capture of what is left still holds the session, from the clear on.
    const auto followed = FollowedStream(Save("after.pcap"));
    // One run, so "before" is not in the capture although the session carried it.
    ASSERT_EQ(followed.size(), 1);
    EXPECT_EQ(followed[0].second, "after");
}

TEST_F(Tools, HexInputSendsTheBytesAloneAndKeepsABadLineForCorrecting)
{
    Start();
    control<QAction>(window, "hexInputAction")->setChecked(true);
    const qsizetype before = control<TranscriptView>(window, "transcript")->entryCount();
    // Three bytes written in hex: 48 is H, 69 is i and 0d is CR.
    Type("48 69 0d");
    EXPECT_EQ(PeerReceives(3), "Hi\r");  // no CR LF added
    // The digit 6 stands alone at position 4, counted from 1 with the space included. The line
    // stays in the input field and the error becomes an entry of its own, the second after
    // `before`, behind the three bytes sent.
    Type("48 6");
    EXPECT_EQ(control<InputLine>(window, "inputLine")->text(), "48 6");
    ASSERT_EQ(control<TranscriptView>(window, "transcript")->entryCount(), before + 2);
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->entryBytes(before + 1),
              "*** Not a hex line: the digit at position 4 has no second digit");
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->entryColour(before + 1),
              TranscriptColour::Red);
    // Gives bytes sent by mistake time to arrive. What the peer has read so far and what is still
    // waiting must together be the first line's three bytes.
    QTest::qWait(100);
    EXPECT_EQ(received + peer->readAll(), "Hi\r");
}

TEST_F(Tools, UpAndDownWalkTheSentLinesAndBringBackWhatWasTyped)
{
    Start();
    Type("first");
    Type("sec\\nond");  // the history keeps what was typed, not what went out
    EXPECT_EQ(PeerReceives(15), "first\r\nsec\rond\r\n");
    control<InputLine>(window, "inputLine")->setText("draft");
    QLineEdit* line = control<InputLine>(window, "inputLine");
    // Goes past both ends: a third Up stays at the oldest line, and a Down beyond the newest
    // brings back the unsent draft, where a further Down changes nothing.
    const std::pair<Qt::Key, QString> steps[] = {
        {Qt::Key_Up, "sec\\nond"},   {Qt::Key_Up, "first"},   {Qt::Key_Up, "first"},
        {Qt::Key_Down, "sec\\nond"}, {Qt::Key_Down, "draft"}, {Qt::Key_Down, "draft"},
    };
    for (const auto& [key, shown] : steps) {
        QTest::keyClick(line, key);
        EXPECT_EQ(line->text(), shown);
    }
}

TEST_F(Tools, UpBringsBackALongLineWhole)
{
    Start();
    // 100008 bytes with a different start and end, so that a line cut short at either side is
    // noticed.
    const QByteArray longLine = QByteArray("head") + QByteArray(100000, 'x') + "tail";
    control<InputLine>(window, "inputLine")->setUtf8(longLine);
    QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
    QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Up);
    EXPECT_TRUE(control<InputLine>(window, "inputLine")->utf8() == longLine)
        << "the line held aside comes back whole";
}

TEST_F(Tools, TogglesAreStoredBesideTheSessionSettings)
{
    Start();
    control<QAction>(window, "timestampsAction")->setChecked(true);
    control<QAction>(window, "hexViewAction")->setChecked(true);
    EXPECT_TRUE(control<TranscriptView>(window, "transcript")->hexView());
    EXPECT_TRUE(control<TranscriptView>(window, "transcript")->timestampsShown());
    // Closes the program before the file is read, so the check sees what a finished run leaves on
    // disk. `window` is no longer valid after this, and the second program is reached through
    // program->mainWindow.
    program.reset();
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // Names that end in "=" are checked for their presence alone; the others have to hold the
    // value shown. Hex input was not touched and is stored as 0 all the same.
    for (const char* value : {"\"Show_timestamps\"=dword:00000001", "\"Hex_view\"=dword:00000001",
                              "\"Hex_input\"=dword:00000000",
                              "\"IP_port\"=", "\"IP_addres\"=\"127.0.0.1\"", "\"Add_1310_chars\"="})
        EXPECT_TRUE(stored.contains(value)) << value << "\n" << stored.toStdString();
    program = std::make_unique<Program>();
    EXPECT_TRUE(control<QAction>(program->mainWindow, "timestampsAction")->isChecked());
    EXPECT_TRUE(control<QAction>(program->mainWindow, "hexViewAction")->isChecked());
    EXPECT_FALSE(control<QAction>(program->mainWindow, "hexInputAction")->isChecked());
    EXPECT_TRUE(control<TranscriptView>(program->mainWindow, "transcript")->hexView());
}

}  // namespace

TEST_F(Tools, CtrlFOpensAFindBarThatEscClosesLeavingTheLayoutAsItWas)
{
    Start();
    auto* transcript = control<TranscriptView>(window, "transcript");
    auto* findBar = control<FindBar>(window, "findBar");
    auto* findEdit = control<QLineEdit>(findBar, "findEdit");
    auto* findStatus = control<QLabel>(findBar, "findStatusLabel");
    // The layout before the bar first opens, which closing it has to restore exactly.
    const QRect designed = transcript->geometry();
    EXPECT_FALSE(findBar->isVisible());
    window->addTranscriptLine("hello there", TranscriptColour::Black);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(findBar->isVisible());
    // The bar lies between the transcript, which gives up the height, and the input line.
    EXPECT_LT(transcript->geometry().bottom(), findBar->geometry().top());
    EXPECT_LT(findBar->geometry().bottom(),
              control<InputLine>(window, "inputLine")->geometry().top());
    QTest::keyClicks(findEdit, "zzz");
    // The result comes some time after the typing, so the test waits for the status instead of
    // reading it at once.
    ASSERT_TRUE(program->WaitFor([&] { return !findStatus->text().isEmpty(); }));
    EXPECT_EQ(findStatus->text(), "not found");
    findEdit->setText("there");
    // An entry of 0 or more means that a match is current; then the status has to be empty again.
    ASSERT_TRUE(program->WaitFor([&] { return transcript->currentMatch().entry >= 0; }));
    EXPECT_EQ(findStatus->text(), "");
    QTest::keyClick(findEdit, Qt::Key_Escape);
    EXPECT_FALSE(findBar->isVisible());
    EXPECT_TRUE(control<InputLine>(window, "inputLine")->hasFocus());
    EXPECT_EQ(transcript->geometry(), designed);
}

// "not found" comes and goes in a room of its own, the text field keeping its width, and a
// reader reads the status itself.
TEST_F(Tools, FindStatusIsReadAsItsTextAndKeepsItsRoom)
{
    Start();
    window->addTranscriptLine("hello there", TranscriptColour::Black);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    auto* findEdit = control<QLineEdit>(window, "findEdit");
    auto* findStatus = control<QLabel>(window, "findStatusLabel");
    // Lets the layout settle first, or the width taken next could be one from before the bar was
    // laid out.
    QCoreApplication::processEvents();
    const int width = findEdit->width();
    for (const char* text : {"zzz", "there", "zzz"}) {
        SCOPED_TRACE(text);
        findEdit->setText(text);
        // The comparison goes through std::string because `text` is a plain pointer, and == on two
        // of those would compare addresses.
        ASSERT_TRUE(program->WaitFor(
            [&] { return findStatus->text() == (text == std::string("zzz") ? "not found" : ""); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(findEdit->width(), width);
        // Holds for the empty status too: the name follows the text and is not a fixed label.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(findStatus)->text(QAccessible::Name),
                  findStatus->text());
    }
}

// Every element a reader reaches from `node`: no name is padded; menu items, menus, bars and
// group boxes have names, and so has every plain container that holds controls.
void ExpectNamedTree(QAccessibleInterface* node, const std::string& path)
{
    // Checks this node, then goes down into its children. `path` grows by each child's role
    // number, object name and accessible name, so that a failure tells where in the tree it
    // happened.
    const QString name = node->text(QAccessible::Name);
    const QAccessible::Role role = node->role();
    EXPECT_EQ(name, name.trimmed()) << path;
    bool holdsControls = false;
    for (int i = 0; i < node->childCount(); ++i) {
        // An interface may give null for a child, here and in the loop below. Such a child counts
        // as no control and is not entered.
        const QAccessibleInterface* child = node->child(i);
        const QAccessible::Role r = child ? child->role() : QAccessible::NoRole;
        holdsControls = holdsControls || r == QAccessible::Button || r == QAccessible::CheckBox
                        || r == QAccessible::EditableText;
    }
    const QAccessible::Role named[] = {QAccessible::MenuItem,  QAccessible::PopupMenu,
                                       QAccessible::MenuBar,   QAccessible::ToolBar,
                                       QAccessible::StatusBar, QAccessible::Grouping,
                                       QAccessible::Button,    QAccessible::CheckBox};
    // A plain container needs a name just when a button, check box or text field is directly in
    // it; containers used for layout alone may stay without one.
    if (std::find(std::begin(named), std::end(named), role) != std::end(named)
        || (role == QAccessible::Client && holdsControls)) {
        EXPECT_FALSE(name.isEmpty()) << path;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) {
            const QObject* object = child->object();
            ExpectNamedTree(child, path + " / " + std::to_string(int(child->role())) + " "
                                       + (object ? object->objectName().toStdString() : "") + " \""
                                       + child->text(QAccessible::Name).toStdString() + "\"");
        }
    }
}

TEST_F(Tools, EveryControlHasADistinctAccessibleNameWithoutPadding)
{
    Start();
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);  // the find bar's controls too
    // For each window the object names of some of its parts and the exact accessible name each
    // must have. The general checks in the loop below also cover the controls not listed here.
    const std::vector<std::pair<QWidget*, std::vector<std::pair<const char*, const char*>>>>
        windows = {
            {window,
             {{"optionsButton", "Options"},
              {"aboutButton", "About..."},
              {"exitButton", "Exit"},
              {"sessionBox", "Receive and Send"},
              {"transcript", "Transcript"},
              {"inputLine", "Line to send"},
              {"findBar", "Find bar"},
              {"toolBar", "Toolbar"},
              {"statusBar", "Status bar"},
              {"qt_toolbar_ext_button", "More toolbar buttons"},
              {"commandsMenu", "Commands"},
              {"settingsMenu", "Settings"},
              {"viewMenu", "View"},
              {"transcriptMenu", "Transcript menu"},
              {"inputLineMenu", "Input line menu"}}},
            {program->setupDialog,
             {{"hostBox", "IP Addres"},
              {"hostEdit", "Host address"},
              {"portBox", "Port"},
              {"okButton", "OK"}}},
            {program->optionsDialog,
             {{"optionsBox", "Options"},
              {"captureFileEdit", "Capture file name"},
              {"browseButton", "Choose capture file"}}},
            {program->servicesDialog,
             {{"servicesBox", "Double click to select..."},
              {"serviceList", "TCP services"},
              {"findEdit", "Find what:"}}},
            {program->aboutBox, {{"okButton", "OK"}}},
            {program->connectionDialog,
             {{"useTlsBox", "Use TLS"},
              {"tlsCertificateEdit", "Certificate:"},
              {"tlsCertificateChooser", "Choose certificate file"},
              {"tlsKeyChooser", "Choose key file"}}},
        };
    for (const auto& [root, names] : windows) {
        for (const auto& [object, name] : names) {
            auto* control = root->findChild<QWidget*>(object);
            ASSERT_NE(control, nullptr) << object;
            EXPECT_EQ(control->accessibleName(), name) << object;
        }
        // Names must differ within one window, so the list starts afresh for each; "OK" may be in
        // two dialogs.
        QStringList seen;
        for (QWidget* control : root->findChildren<QWidget*>()) {
            // What counts as a control here: buttons, line edits, scrolling views and group boxes.
            // Widgets directly inside a scrolling view are its own parts and are passed over
            // below.
            const bool isControl =
                qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control)
                || qobject_cast<QAbstractScrollArea*>(control) || qobject_cast<QGroupBox*>(control);
            // Qt's own overflow buttons of the menu bar and toolbar stay hidden at any window size.
            if (!isControl || qobject_cast<QAbstractScrollArea*>(control->parentWidget())
                || control->objectName().startsWith("qt_"))
                continue;
            const QString name = control->accessibleName();
            EXPECT_FALSE(name.isEmpty())
                << control->metaObject()->className() << " " << control->objectName().toStdString();
            EXPECT_EQ(name, name.trimmed()) << control->objectName().toStdString();
            EXPECT_FALSE(seen.contains(name)) << name.toStdString();
            seen << name;
        }
        // The same window once more, this time as a reader walks it, which also reaches elements
        // that are not widgets, such as menu items.
        ExpectNamedTree(QAccessible::queryAccessibleInterface(root),
                        root->objectName().toStdString());
        // The window's own menus; Qt's overflow menus stay out of reach at any window size.
        for (QMenu* menu : root->findChildren<QMenu*>())
            if (!menu->objectName().isEmpty())
                ExpectNamedTree(QAccessible::queryAccessibleInterface(menu),
                                menu->objectName().toStdString());
    }
    // The menu items read their captions without padding: " IP &Setup" is "IP Setup".
    QAccessibleInterface* settings =
        QAccessible::queryAccessibleInterface(control<QMenu>(window, "settingsMenu"));
    QStringList items;
    for (int i = 0; i < settings->childCount(); ++i)
        items << settings->child(i)->text(QAccessible::Name);
    // The whole list is compared, so an entry added to this menu has to be added here too.
    EXPECT_EQ(items, (QStringList{"IP Setup", "Options", "Connection..."}));
    QAccessibleInterface* setup = settings->child(0);
    EXPECT_EQ(setup->role(), QAccessible::MenuItem);
    // Alt+S comes from the ampersand before the S in the caption.
    EXPECT_EQ(setup->text(QAccessible::Accelerator), "Alt+S");
    // Compared with the action itself, so the check holds whether or not the item is enabled at
    // this moment.
    EXPECT_EQ(setup->state().disabled, !control<QAction>(window, "setupAction")->isEnabled());
}

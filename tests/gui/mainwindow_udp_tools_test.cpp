// The window's tools over UDP against a python peer on 127.0.0.1: Send File one datagram per
// chunk of the chosen size, its refusals and its ends; saved messages, Repeat and automatic
// replies one datagram per send.
#include "tests/gui/Program.h"
#include "tests/gui/UdpWindow.h"
#include "tests/unit/socket_peer.h"

#include "settings/SavedMessages.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// What the python peer told once it stopped.
struct PeerReport {
    int datagrams = -1;
    QString sizes;  // runs of one size: "1024x3072 100x1"
    QByteArray sha256;
    QList<QByteArray> shown;  // each datagram, with --show
};

class PythonPeer {
public:
    // Starts the peer with `arguments`; its port, 0 when it did not start.
    std::uint16_t Start(const QStringList& arguments)
    {
        process.start(
            "python3",
            QStringList{QString(VASTEL_SOURCE_DIR) + "/tests/gui/datagram_peer.py"} + arguments);
        if (!process.waitForReadyRead(10000))
            return 0;
        return process.readLine().trimmed().toUShort();
    }
    PeerReport Report(const Program& program, int ms = 60000)
    {
        PeerReport report;
        if (!program.WaitFor([&] { return process.state() == QProcess::NotRunning; }, ms))
            return report;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QByteArray value = line.mid(line.indexOf(' ') + 1);
            if (line.startsWith("datagrams "))
                report.datagrams = value.toInt();
            else if (line.startsWith("sizes "))
                report.sizes = QString::fromLatin1(value);
            else if (line.startsWith("sha256 "))
                report.sha256 = value;
            else if (line.startsWith("datagram "))
                report.shown << QByteArray::fromHex(value);
        }
        return report;
    }
    ~PythonPeer()
    {
        process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

// Public, so that the tables' cases drive the window through it.
class UdpTools : public UdpWindow {
public:
    using UdpWindow::Connect;
    using UdpWindow::Input;
    using UdpWindow::Listen;
    using UdpWindow::program;
    using UdpWindow::Socket;
    using UdpWindow::View;

    // The windows, with these saved messages and reply rules stored first.
    void StartWith(const std::vector<SavedMessage>& messages, bool repliesOn = false,
                   const std::vector<ReplyRule>& rules = {})
    {
        StoreSettings("127.0.0.1", "7");
        saveMessages(messages);
        saveReplies(repliesOn, rules);
        program = std::make_unique<Program>();
        sessionSettings.useUdp = true;
    }

    QString MakeFile(const QString& name, qint64 size)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator generator(11);
        for (qint64 written = 0; written < size; written += block.size()) {
            generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
        return path;
    }
    static QByteArray Sha256(const QString& path)
    {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex()
                                                                     : QByteArray();
    }

    // Send File through its command, the file dialog answered with `path`; over UDP the size
    // dialog follows.
    void ChooseFile(const QString& path)
    {
        program->ui.fileAnswers.push_back(path);
        control<QAction>(program->mainWindow, "sendFileAction")->trigger();
    }
    QDialog* SizeDialog() const
    {
        return program->mainWindow->findChild<QDialog*>("datagramSizeDialog");
    }
    // The size dialog answered with `size` (null: as it stands) and OK.
    void AnswerSize(const QString& size = {})
    {
        ASSERT_TRUE(program->WaitFor([&] { return SizeDialog() && SizeDialog()->isVisible(); }));
        if (!size.isNull())
            control<QLineEdit>(SizeDialog(), "datagramSizeEdit")->setText(size);
        control<QDialogButtonBox>(SizeDialog(), "datagramSizeButtons")
            ->button(QDialogButtonBox::Ok)
            ->click();
    }
    void Send(const QString& path, const QString& size = {})
    {
        ChooseFile(path);
        AnswerSize(size);
    }
    bool Ended() const
    {
        const QString last = program->Lines().last();
        return last.startsWith("*** Sent FILE") || last.startsWith("*** Send FILE")
               || last.startsWith("*** Cannot send");
    }
    bool Matches(const QString& pattern) const
    {
        return QRegularExpression("^" + pattern + "$").match(program->Lines().last()).hasMatch();
    }
    // The transcript has `entries` entries: a peer's first datagrams to a listener have come.
    void WaitForGreeting(qsizetype entries)
    {
        ASSERT_TRUE(program->WaitFor([&] { return View()->entryCount() >= entries; }))
            << program->Lines().join('\n').toStdString();
    }

    QTemporaryDir folder;
    PythonPeer python;
};

struct FileCase {
    const char* name;
    bool listen;   // the window listens and the peer sends to it first
    QString size;  // null: the size the dialog offers
    qint64 bytes;
    QString sizes;  // what the peer tells of the datagrams' sizes
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class UdpSendFile : public UdpTools, public testing::WithParamInterface<FileCase> {};

// The peer gets the file's bytes exactly, one datagram per chunk of the chosen size (1024 unless
// changed), the last one shorter; the transcript tells the bytes and the datagrams in one line,
// without a byte of the file.
TEST_P(UdpSendFile, PeerGetsTheFileInDatagramsOfTheChosenSize)
{
    const FileCase& c = GetParam();
    Start();
    const QString path = MakeFile("data.bin", c.bytes);
    const QStringList stopAt = {"--bytes", QString::number(c.bytes), "--quiet", "10"};
    if (c.listen) {
        const std::uint16_t port = Listen("127.0.0.1", true);
        const qsizetype before = View()->entryCount();
        ASSERT_NE(python.Start(QStringList{"--greet", QString::number(port)} + stopAt), 0);
        WaitForGreeting(before + 2);
    } else {
        const std::uint16_t port = python.Start(stopAt);
        ASSERT_NE(port, 0);
        Connect("127.0.0.1", port, false);
    }
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
    const qsizetype start = View()->entryCount();
    ChooseFile(path);
    ASSERT_TRUE(program->WaitFor([&] { return SizeDialog() && SizeDialog()->isVisible(); }));
    EXPECT_EQ(control<QLineEdit>(SizeDialog(), "datagramSizeEdit")->text(), "1024");
    AnswerSize(c.size);
    const PeerReport report = python.Report(*program);
    ASSERT_TRUE(program->WaitFor([&] { return Ended(); }, 60000));
    const qint64 size = c.size.isNull() ? 1024 : c.size.toLongLong();
    const qint64 datagrams = (c.bytes + size - 1) / size;
    EXPECT_EQ(report.datagrams, datagrams);
    EXPECT_EQ(report.sizes, c.sizes);
    EXPECT_EQ(report.sha256, Sha256(path));
    EXPECT_EQ(LinesSince(start),
              QStringList{
                  QString("*** Sent FILE: %1 bytes in %2 datagrams").arg(c.bytes).arg(datagrams)});
    EXPECT_TRUE(control<QWidget>(program->mainWindow, "sendFilePanel")->isHidden());
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
    EXPECT_TRUE(program->ui.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UdpSendFile,
    testing::Values(FileCase{"DefaultSize", false, {}, (3 << 20) + 100, "1024x3072 100x1"},
                    FileCase{"ChosenSize", false, "8000", 5 << 20, "8000x655 2880x1"},
                    FileCase{"ToTheLastSender", true, "4096", 2 << 20, "4096x512"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    QString size;
    QString box;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UdpSendFileSize : public UdpTools, public testing::WithParamInterface<RefusalCase> {};

// A size one datagram cannot carry, zero or not a number is told in a box and the dialog stays;
// nothing goes out, and Cancel leaves the window as it was. The next Send File offers the size
// sent last.
TEST_P(UdpSendFileSize, SizeThatCannotBeSentIsRefused)
{
    const peer::DatagramPeer remote;
    Connect("127.0.0.1", remote.port());
    const QString path = MakeFile("small.bin", 3000);
    const qsizetype start = View()->entryCount();
    Send(path, GetParam().size);
    ASSERT_EQ(program->ui.boxes.size(), 1);
    EXPECT_EQ(program->ui.boxes[0].text, GetParam().box);
    EXPECT_TRUE(SizeDialog()->isVisible());
    SizeDialog()->reject();
    EXPECT_FALSE(remote.Receive(200).has_value());
    EXPECT_EQ(View()->entryCount(), start);
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());

    ASSERT_TRUE(program->WaitFor([&] { return !SizeDialog(); }));
    Send(path, "2000");
    for (const qsizetype size : {2000, 1000})
        EXPECT_EQ(remote.Receive().value_or(QByteArray()).size(), size);
    ASSERT_TRUE(program->WaitFor([&] { return Ended(); }));
    EXPECT_EQ(LinesSince(start), QStringList{"*** Sent FILE: 3000 bytes in 2 datagrams"});
    ASSERT_TRUE(program->WaitFor([&] { return !SizeDialog(); }));
    ChooseFile(path);
    ASSERT_TRUE(program->WaitFor([&] { return SizeDialog() && SizeDialog()->isVisible(); }));
    EXPECT_EQ(control<QLineEdit>(SizeDialog(), "datagramSizeEdit")->text(), "2000");
    SizeDialog()->reject();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, UdpSendFileSize,
    testing::Values(
        RefusalCase{"TooLarge", "65508",
                    "65508 bytes are more than one UDP datagram carries over IPv4 (65507)"},
        RefusalCase{"FarTooLarge", "99999999999999999999999",
                    "99999999999999999999999 bytes are more than one UDP datagram carries over "
                    "IPv4 (65507)"},
        RefusalCase{"Zero", "0",
                    "A datagram of 0 bytes carries nothing of the file: give 1 to 65507"},
        RefusalCase{"NotANumber", "1k", "\"1k\" is not a number of bytes: give 1 to 65507"},
        RefusalCase{"Negative", "-5", "\"-5\" is not a number of bytes: give 1 to 65507"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
    const char* name;
    // Starts the session and sends; the bound peers it made stay until the test ends.
    std::function<void(UdpTools&, std::vector<std::unique_ptr<peer::DatagramPeer>>&)> send;
    // Runs after keys typed during the send have reached the input line.
    std::function<void(UdpTools&, std::vector<std::unique_ptr<peer::DatagramPeer>>&)> meanwhile;
    QString line;  // the last line, a regular expression
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class UdpSendFileEnds : public UdpTools, public testing::WithParamInterface<EndCase> {};

// Many turns of the event loop: a test's waits run it once per 10 ms.
constexpr qint64 BigFile = 8 << 20;

// A large send keeps the window answering: keys typed meanwhile reach the input line while the
// datagrams still go; it ends with a line, whether it ran to the end, was cancelled, or met
// another sender.
TEST_P(UdpSendFileEnds, WindowAnswersDuringTheSendAndItEndsWithALine)
{
    std::vector<std::unique_ptr<peer::DatagramPeer>> peers;
    GetParam().send(*this, peers);
    ASSERT_FALSE(Ended()) << program->Lines().last().toStdString();
    for (const char c : QByteArray("typed")) {
        const auto key = Qt::Key(QChar(c).toUpper().unicode());
        QCoreApplication::postEvent(
            Input(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c))));
        QCoreApplication::postEvent(
            Input(), new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c))));
    }
    ASSERT_TRUE(program->WaitFor([&] { return Input()->text() == "typed"; }));
    ASSERT_FALSE(Ended()) << program->Lines().last().toStdString();
    EXPECT_TRUE(control<QWidget>(program->mainWindow, "sendFilePanel")->isVisible());
    if (GetParam().meanwhile)
        GetParam().meanwhile(*this, peers);
    ASSERT_TRUE(program->WaitFor([&] { return Ended(); }, 60000));
    EXPECT_TRUE(Matches(GetParam().line)) << program->Lines().last().toStdString();
    EXPECT_TRUE(control<QWidget>(program->mainWindow, "sendFilePanel")->isHidden());
    EXPECT_TRUE(program->mainWindow->isConnected());
}

// A peer bound on the loopback that reads nothing: the system drops what its buffer cannot hold.
void ToASilentPeer(UdpTools& t, std::vector<std::unique_ptr<peer::DatagramPeer>>& peers)
{
    peers.push_back(std::make_unique<peer::DatagramPeer>());
    t.Connect("127.0.0.1", peers[0]->port());
    t.Send(t.MakeFile("big.bin", BigFile));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UdpSendFileEnds,
    testing::Values(
        EndCase{"RunsToTheEnd",
                ToASilentPeer,
                {},
                "\\*\\*\\* Sent FILE: 8388608 bytes in 8192 datagrams"},
        EndCase{"Cancelled", ToASilentPeer,
                [](UdpTools& t, auto&) {
                    control<QToolButton>(t.program->mainWindow, "cancelSendFileButton")->click();
                },
                "\\*\\*\\* Send FILE cancelled after [1-9]\\d* bytes"},
        EndCase{"AnotherSender",
                [](UdpTools& t, auto& peers) {
                    const std::uint16_t port = t.Listen("127.0.0.1", true);
                    peers.push_back(std::make_unique<peer::DatagramPeer>());
                    const qsizetype before = t.View()->entryCount();
                    ASSERT_TRUE(peers[0]->SendTo(port, "first"));
                    t.WaitForGreeting(before + 2);
                    t.Send(t.MakeFile("big.bin", BigFile));
                },
                [](UdpTools& t, auto& peers) {
                    peers.push_back(std::make_unique<peer::DatagramPeer>());
                    const std::uint16_t port =
                        t.Socket()->localEndpoint(t.Socket()->listenSocket()).port();
                    ASSERT_TRUE(peers[1]->SendTo(port, "second"));
                },
                "\\*\\*\\* Send FILE stopped after [1-9]\\d* bytes: datagrams from "
                "127\\.0\\.0\\.1:\\d+ made it the peer lines go to"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nobody has sent to the listener yet: refused with the typed line's words, before any dialog. A
// file that cannot be opened is told as over TCP; a datagram refused midway ends the send.
TEST_F(UdpTools, SendFileWithNobodyToSendToNoFileOrARefusedDatagramEnds)
{
    Listen("127.0.0.1", true);
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
    control<QAction>(program->mainWindow, "sendFileAction")->trigger();
    EXPECT_EQ(program->Lines().last(), "*** Nobody to send to yet: lines go to the last sender");
    EXPECT_TRUE(program->ui.fileDialogs.isEmpty());
    EXPECT_FALSE(SizeDialog());
    control<QToolButton>(program->mainWindow, "cancelButton")->click();

    const peer::DatagramPeer remote;
    Connect("127.0.0.1", remote.port());
    Send(folder.filePath("missing.bin"));
    EXPECT_TRUE(Matches("\\*\\*\\* Cannot send .*/missing\\.bin: No such file or directory"));
    EXPECT_EQ(program->Colours().last(), TranscriptColour::Red);
    EXPECT_FALSE(remote.Receive(200).has_value());
    control<QToolButton>(program->mainWindow, "cancelButton")->click();

    std::uint16_t closed;
    {
        const peer::DatagramPeer gone;
        closed = gone.port();
    }
    Connect("127.0.0.1", closed);
    Send(MakeFile("refused.bin", 1 << 20));
    ASSERT_TRUE(program->WaitFor([&] { return Ended(); }));
    EXPECT_TRUE(
        Matches("\\*\\*\\* Send FILE stopped after [1-9]\\d* bytes: a datagram failed "
                "\\(error 10054\\)"))
        << program->Lines().last().toStdString();
    EXPECT_EQ(program->Lines().mid(program->Lines().size() - 2, 1),
              QStringList{"*** Port unreachable: 127.0.0.1:" + QString::number(closed)
                          + " refused the datagram (ICMP)"});
    EXPECT_EQ(program->mainWindow->sessionState(), SessionState::UdpPeer);
    EXPECT_TRUE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
}

struct ToolCase {
    const char* name;
    std::vector<SavedMessage> messages;
    std::vector<ReplyRule> rules;  // automatic replies are on when there are rules
    int greetings;                 // "PING"s the peer sends the listener first
    std::function<void(UdpTools&)> send;
    QList<QByteArray> datagrams;  // what the peer gets, one per send
    QColor colour;                // of each send's entry
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class UdpToolSends : public UdpTools, public testing::WithParamInterface<ToolCase> {};

// Each send of a saved message, of a repeat or of an automatic reply is one datagram to the last
// sender, and one entry.
TEST_P(UdpToolSends, EachSendIsOneDatagram)
{
    const ToolCase& c = GetParam();
    StartWith(c.messages, !c.rules.empty(), c.rules);
    const std::uint16_t port = Listen("127.0.0.1", true);
    const qsizetype before = View()->entryCount();
    ASSERT_NE(python.Start({"--greet", QString::number(port), "--greeting", "PING", "--times",
                            QString::number(c.greetings), "--datagrams",
                            QString::number(c.datagrams.size()), "--quiet", "5", "--show"}),
              0);
    WaitForGreeting(before + 1 + c.greetings);
    if (c.send)
        c.send(*this);
    const PeerReport report = python.Report(*program);
    EXPECT_EQ(report.shown, c.datagrams);
    ASSERT_TRUE(program->WaitFor([&] {
        return program->Colours().mid(before).count(c.colour) == c.datagrams.size();
    })) << program->Lines().join('\n').toStdString();
    QList<QByteArray> entries;
    const QList<QColor> colours = program->Colours();
    for (qsizetype i = before; i < View()->entryCount(); ++i)
        if (colours[i] == c.colour)
            entries << View()->entryBytes(i);
    EXPECT_EQ(entries, c.datagrams);
}

void ShowMessagesPanel(UdpTools& t)
{
    control<QAction>(t.program->mainWindow, "messagesAction")->trigger();
    ASSERT_TRUE(t.program->WaitFor(
        [&] { return control<QWidget>(t.program->mainWindow, "messageList")->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UdpToolSends,
    testing::Values(
        ToolCase{"SavedMessages",
                 {{"text", false, "hi"}, {"bytes", true, QByteArray("\x00\x01\xff", 3)}},
                 {},
                 1,
                 [](UdpTools& t) {
                     for (const char* name :
                          {"sendMessage1Action", "sendMessage2Action", "sendMessage1Action"})
                         control<QAction>(t.program->mainWindow, name)->trigger();
                 },
                 {"hi\r\n", QByteArray("\x00\x01\xff", 3), "hi\r\n"},
                 TranscriptColour::Green},
        ToolCase{"Repeat",
                 {{"tick", false, "T"}},
                 {},
                 1,
                 [](UdpTools& t) {
                     ShowMessagesPanel(t);
                     control<QListWidget>(t.program->mainWindow, "messageList")->setCurrentRow(0);
                     control<QSpinBox>(t.program->mainWindow, "repeatIntervalBox")->setValue(10);
                     control<QSpinBox>(t.program->mainWindow, "repeatCountBox")->setValue(4);
                     control<QPushButton>(t.program->mainWindow, "repeatButton")->click();
                 },
                 {"T\r\n", "T\r\n", "T\r\n", "T\r\n"},
                 TranscriptColour::Green},
        ToolCase{"AutomaticReply",
                 {},
                 {{true, ReplyMatch::Contains, "PING", false, "PONG"}},
                 3,
                 {},
                 {"PONG\r\n", "PONG\r\n", "PONG\r\n"},
                 TranscriptColour::Sage}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Send File on a real session: the bytes as the file holds them, at the pace the peer reads,
// and each fault: a file missing or unreadable, cut short or removed mid-send, a peer that stops
// reading, a session that closes.
#include "tests/gui/Program.h"

#include <QCryptographicHash>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class SendFile : public testing::Test {
public:
    void Connect(quint16 port)
    {
        StoreSettings("127.0.0.1", QString::number(port));
        program = std::make_unique<Program>();
        window = program->mainWindow;
        control<QToolButton>(window, "connectButton")->click();
        ASSERT_TRUE(program->WaitFor([&] { return window->isConnected(); }));
    }
    void Start()
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        Connect(server.serverPort());
        ASSERT_TRUE(program->WaitFor([&] { return server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
    }

    QString MakeFile(const QString& name, qint64 size)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (qint64 written = 0; written < size; written += block.size()) {
            generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
        }
        return path;
    }
    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Send File through its command, the open dialog answered with `path`.
    void Send(const QString& path)
    {
        program->ui.fileAnswers.push_back(path);
        control<QAction>(window, "sendFileAction")->trigger();
    }
    QString LastLine() const { return program->Lines().last(); }
    bool Ended() const
    {
        const QString last = program->Lines().last();
        return last.startsWith("*** Sent FILE") || last.startsWith("*** Send FILE")
               || last.startsWith("*** Cannot send");
    }
    QByteArray PeerReadsAll(qsizetype size)
    {
        program->WaitFor([&] { return received.append(peer->readAll()).size() >= size; }, 60000);
        return received;
    }

    QTemporaryDir folder;
    QTcpServer server;
    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
    QTcpSocket* peer = nullptr;
    QByteArray received;
};

// The command follows the session; the peer gets the file's bytes, the transcript one line, and
// the progress shows in the local address panel's place until the end.
TEST_F(SendFile, SendsTheFilesBytesAndSaysHowMany)
{
    StoreSettings("127.0.0.1", "1");
    program = std::make_unique<Program>();
    EXPECT_FALSE(control<QAction>(program->mainWindow, "sendFileAction")->isEnabled());
    const QStringList items = [&] {
        QStringList texts;
        for (QAction* action : control<QMenu>(program->mainWindow, "commandsMenu")->actions())
            texts << action->text();
        return texts;
    }();
    EXPECT_EQ(items.mid(0, 5), (QStringList{"&Connect", "&Listen", "C&ancel", "", "E&xit"}));
    program.reset();

    Start();
    const qint64 size = 24 << 20;
    const QString path = MakeFile("data.bin", size);
    EXPECT_TRUE(control<QAction>(window, "sendFileAction")->isEnabled());
    Send(path);
    EXPECT_TRUE(program->ui.fileDialogs.back().existingFile);
    auto* panel = control<QWidget>(window, "sendFilePanel");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(control<QLabel>(window, "statusPanel2")->isHidden());
    EXPECT_FALSE(control<QAction>(window, "sendFileAction")->isEnabled());
    EXPECT_EQ(PeerReadsAll(size), Contents(path));
    ASSERT_TRUE(program->WaitFor([&] { return Ended(); }));
    EXPECT_EQ(LastLine(), QString("*** Sent FILE: %1 bytes").arg(size));
    // Not a byte of the file in the transcript.
    EXPECT_FALSE(program->Colours().contains(TranscriptColour::Green));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(control<QLabel>(window, "statusPanel2")->isVisible());
    EXPECT_TRUE(control<QAction>(window, "sendFileAction")->isEnabled());
}

struct FaultCase {
    const char* label;
    // Makes the file to send; empty: the fault is in the path itself.
    std::function<QString(SendFile&)> file;
    // Runs while the peer has stopped reading mid-file.
    std::function<void(SendFile&, const QString& path)> meanwhile;
    QString line;            // the last line, a regular expression
    bool wholeFile = false;  // the peer still gets the whole file
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class SendFileFaults : public SendFile, public testing::WithParamInterface<FaultCase> {};

constexpr qint64 BigFile = 64 << 20;  // more than the loopback's buffers hold

// A peer that stops reading holds the send back: the window goes on answering, and what happens
// meanwhile ends the send with a line; the session goes on unless it was the one that ended.
TEST_P(SendFileFaults, EndTheSendWithALine)
{
    Start();
    const QString path = GetParam().file(*this);
    peer->setReadBufferSize(4096);
    Send(path);
    if (GetParam().meanwhile) {
        // Held back: nothing ends while the peer reads nothing.
        QTest::qWait(300);
        ASSERT_FALSE(Ended()) << LastLine().toStdString();
        control<InputLine>(window, "inputLine")->setFocus();
        QTest::keyClicks(control<InputLine>(window, "inputLine"), "typed");
        EXPECT_EQ(control<InputLine>(window, "inputLine")->text(), "typed");
        GetParam().meanwhile(*this, path);
    }
    peer->setReadBufferSize(0);
    if (peer->state() == QAbstractSocket::ConnectedState && GetParam().wholeFile) {
        EXPECT_EQ(PeerReadsAll(BigFile).size(), BigFile);
    }
    ASSERT_TRUE(program->WaitFor([&] { return Ended(); }, 60000)) << LastLine().toStdString();
    EXPECT_TRUE(QRegularExpression("^" + GetParam().line + "$").match(LastLine()).hasMatch())
        << LastLine().toStdString();
    EXPECT_TRUE(control<QWidget>(window, "sendFilePanel")->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SendFileFaults,
    testing::Values(
        FaultCase{"Missing",
                  [](SendFile& s) { return s.folder.filePath("missing.bin"); },
                  {},
                  "\\*\\*\\* Cannot send .*/missing.bin: No such file or directory"},
        FaultCase{"Unreadable",
                  [](SendFile&) { return QString("/proc/self/mem"); },
                  {},
                  "\\*\\*\\* Send FILE stopped after 0 bytes: the file cannot be read: .+"},
        FaultCase{"CutShort", [](SendFile& s) { return s.MakeFile("cut.bin", BigFile); },
                  [](SendFile&, const QString& path) { QFile::resize(path, 1 << 20); },
                  "\\*\\*\\* Send FILE stopped after \\d+ bytes: the file ended after (\\d+) of "
                  "its 67108864 bytes"},
        FaultCase{"Removed", [](SendFile& s) { return s.MakeFile("gone.bin", BigFile); },
                  [](SendFile&, const QString& path) { QFile::remove(path); },
                  "\\*\\*\\* Sent FILE: 67108864 bytes", true},
        FaultCase{"Cancelled", [](SendFile& s) { return s.MakeFile("cancel.bin", BigFile); },
                  [](SendFile& s, const QString&) {
                      control<QToolButton>(s.window, "cancelSendFileButton")->click();
                  },
                  "\\*\\*\\* Send FILE cancelled after \\d+ bytes"},
        FaultCase{"PeerCloses", [](SendFile& s) { return s.MakeFile("close.bin", BigFile); },
                  [](SendFile& s, const QString&) { s.peer->abort(); },
                  "\\*\\*\\* Send FILE stopped after \\d+ bytes: the connection closed"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

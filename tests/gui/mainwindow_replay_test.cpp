// Sessions recorded through the window and saved as pcap, then replayed: by vastel --replay
// against Redis as it was, with other data, with --ignore, and served to redis-cli; an HTTP
// session against python3 -m http.server with its Date masked; and Commands > Replay Session...
#include "tests/gui/Program.h"

#include <QDateTime>
#include <QKeySequence>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool Accepts(quint16 port)
{
    return QTest::qWaitFor(
        [port] {
            QTcpSocket check;
            check.connectToHost("127.0.0.1", port);
            return check.waitForConnected(100);
        },
        10000);
}

struct Finished {
    int status = -1;
    QString out, err;
};

Finished Wait(QProcess& process)
{
    if (!process.waitForFinished(60000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The program itself, without a display: its path comes from the build.
void Prepare(QProcess& process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // As for the command line's tests: the program's leaks at exit are not this test's.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(environment);
}

Finished Vastel(const QStringList& arguments)
{
    QProcess process;
    Prepare(process);
    process.start(qEnvironmentVariable("VASTEL_PROGRAM"), arguments);
    return Wait(process);
}

std::ostream& operator<<(std::ostream& out, const Finished& run)
{
    return out << "status " << run.status << "\nstdout:\n"
               << run.out.toStdString() << "stderr:\n"
               << run.err.toStdString();
}

// A redis-server of its own on a free port of 127.0.0.1, holding greeting = `value`.
class Redis {
public:
    explicit Redis(const QString& value) : port_(FreePort())
    {
        server_.start("redis-server", {"--port", QString::number(port_), "--bind", "127.0.0.1",
                                       "--save", "", "--appendonly", "no"});
        EXPECT_TRUE(server_.waitForStarted()) << "redis-server";
        EXPECT_TRUE(Accepts(port_));
        QProcess cli;
        cli.start("redis-cli", {"-p", QString::number(port_), "SET", "greeting", value});
        EXPECT_EQ(Wait(cli).out, "OK\n");
    }
    ~Redis()
    {
        server_.kill();
        server_.waitForFinished();
    }
    QString port() const { return QString::number(port_); }

private:
    quint16 port_;
    QProcess server_;
};

// redis-cli's own bytes for GET greeting, so that it can be the client of a replay --listen.
const QByteArray GetGreeting = "*2\r\n$3\r\nGET\r\n$8\r\ngreeting\r\n";

class Replay : public testing::Test {
protected:
    void Open(const QString& port)
    {
        StoreSettings("127.0.0.1", port);
        program = std::make_unique<Program>();
        window = program->mainWindow;
    }

    void Connect(const QString& port)
    {
        Open(port);
        control<QToolButton>(window, "connectButton")->click();
        ASSERT_TRUE(program->WaitFor([&] { return window->isConnected(); }));
    }

    // Sends the bytes as a hex line, as a person can type any bytes, and waits for `reply`.
    void Send(const QByteArray& bytes, const QByteArray& reply)
    {
        control<QAction>(window, "hexInputAction")->setChecked(true);
        control<InputLine>(window, "inputLine")->setText(QString::fromLatin1(bytes.toHex(' ')));
        const QByteArray before = Received();
        QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
        ASSERT_TRUE(program->WaitFor([&] { return Received() == before + reply; }))
            << Received().toStdString();
    }

    void TypeLine(const QString& text)
    {
        control<QAction>(window, "hexInputAction")->setChecked(false);
        control<InputLine>(window, "inputLine")->setText(text);
        QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
    }

    // What the window received (navy) and sent (green), in order.
    QByteArray Received() const { return Bytes(TranscriptColour::Navy); }
    QByteArray Sent() const { return Bytes(TranscriptColour::Green); }
    QByteArray Bytes(const QColor& colour) const
    {
        const auto* transcript = control<TranscriptView>(window, "transcript");
        QByteArray bytes;
        for (qsizetype i = 0; i < transcript->entryCount(); ++i)
            if (transcript->entryColour(i) == colour)
                bytes += transcript->entryBytes(i);
        return bytes;
    }

    // Saves the transcript as pcap through Ctrl+S and waits for the save to end.
    QString Save(const QString& name)
    {
        const QString path = folder.filePath(name);
        program->ui.fileAnswers.push_back(path);
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        program->WaitFor([&] { return control<QWidget>(window, "savePanel")->isHidden(); }, 30000);
        EXPECT_TRUE(QFile::exists(path));
        return path;
    }

    // A session with Redis: GET greeting twice, then Cancel, saved as pcap.
    QString RecordRedis(const Redis& redis)
    {
        Connect(redis.port());
        Send(GetGreeting, "$13\r\nhello world 1\r\n");
        Send(GetGreeting, "$13\r\nhello world 1\r\n");
        control<QToolButton>(window, "cancelButton")->click();
        return Save("redis.pcap");
    }

    QTemporaryDir folder;
    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
};

TEST_F(Replay, ARedisSessionReplaysAsRecordedAndTellsOtherDataUnlessIgnored)
{
    const Redis redis("hello world 1");
    const QString capture = RecordRedis(redis);

    const Finished same = Vastel({"--replay", capture, "127.0.0.1", redis.port()});
    EXPECT_EQ(same.status, 0) << same;
    EXPECT_TRUE(
        same.out.contains("matched: 4 turns, 54 bytes sent and 40 received as recorded, "
                          "and the close"))
        << same;
    // By default the recorded server's address and port.
    const Finished recordedServer = Vastel({"--replay", capture, "--quiet"});
    EXPECT_EQ(recordedServer.status, 0) << recordedServer;
    EXPECT_TRUE(recordedServer.out.isEmpty()) << recordedServer;

    const Redis other("hello world 2");
    const Finished differs = Vastel({"--replay", capture, "127.0.0.1", other.port()});
    EXPECT_EQ(differs.status, 1) << differs;
    EXPECT_TRUE(
        differs.out.contains("the server's bytes differ from the recording at offset 17 (turn 2)"))
        << differs;
    EXPECT_TRUE(differs.out.contains("  expected  \"13\\r\\nhello world 1\\r\\n$13")) << differs;
    EXPECT_TRUE(differs.out.contains("  received  \"13\\r\\nhello world 2\\r\\n\"\n")) << differs;

    const Finished ignored =
        Vastel({"--replay", capture, "127.0.0.1", other.port(), "--ignore", "world \\d"});
    EXPECT_EQ(ignored.status, 0) << ignored;
}

TEST_F(Replay, ListeningServesTheRecordedAnswersToRedisCli)
{
    const Redis redis("hello world 1");
    const QString capture = RecordRedis(redis);
    QProcess replay;
    Prepare(replay);
    replay.start(qEnvironmentVariable("VASTEL_PROGRAM"), {"--replay", capture, "--listen", "0"});
    ASSERT_TRUE(replay.waitForReadyRead(10000));
    const QString listening = QString::fromUtf8(replay.readLine());
    const QRegularExpressionMatch port =
        QRegularExpression("^Listening at port (\\d+)$").match(listening.trimmed());
    ASSERT_TRUE(port.hasMatch()) << listening.toStdString();

    QProcess client;
    client.start("redis-cli", {"-p", port.captured(1), "-r", "2", "GET", "greeting"});
    const Finished asked = Wait(client);
    EXPECT_EQ(asked.out, "hello world 1\nhello world 1\n") << asked;
    const Finished served = Wait(replay);
    EXPECT_EQ(served.status, 0) << served;
    EXPECT_TRUE(served.out.contains("matched: 4 turns, 40 bytes sent and 54 received")) << served;
}

TEST_F(Replay, AnHttpSessionReplaysWithItsDateMasked)
{
    QFile page(folder.filePath("hello.txt"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("hello from the web\n");
    page.close();
    const quint16 port = FreePort();
    QProcess web;
    web.setWorkingDirectory(folder.path());
    web.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)});
    ASSERT_TRUE(web.waitForStarted());
    ASSERT_TRUE(Accepts(port));

    Connect(QString::number(port));
    const qint64 recorded = QDateTime::currentSecsSinceEpoch();
    TypeLine("GET /hello.txt HTTP/1.0");
    TypeLine("");
    ASSERT_TRUE(program->WaitFor([&] { return !window->isConnected(); }, 10000));
    ASSERT_TRUE(Received().contains("hello from the web")) << Received().toStdString();
    const QString capture = Save("web.pcap");

    // Once the second has changed, the Date header differs.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > recorded + 1; }, 5000));
    const Finished dated = Vastel({"--replay", capture});
    EXPECT_EQ(dated.status, 1) << dated;
    const qsizetype date = Received().indexOf("Date: ");
    const QRegularExpressionMatch at =
        QRegularExpression("differ from the recording at offset (\\d+)").match(dated.out);
    ASSERT_TRUE(at.hasMatch()) << dated;
    EXPECT_GT(at.captured(1).toLongLong(), date) << dated;
    EXPECT_LT(at.captured(1).toLongLong(), Received().indexOf("\r\n", date)) << dated;

    const Finished masked = Vastel({"--replay", capture, "--ignore", "Date: [^\\r]*"});
    EXPECT_EQ(masked.status, 0) << masked;
    web.kill();
    web.waitForFinished();
}

TEST_F(Replay, CommandsMenuOffersReplayAfterTheDesignsItemsWithALetterOfItsOwn)
{
    Open("6379");
    const QList<QAction*> items = control<QMenu>(window, "commandsMenu")->actions();
    // The design's items, then Replay Session; the other tools come after it.
    ASSERT_GE(items.size(), 7);
    EXPECT_EQ(items[4], control<QAction>(window, "exitAction"));
    EXPECT_TRUE(items[5]->isSeparator());
    EXPECT_EQ(items[6]->text(), "Re&play Session...");
    EXPECT_EQ(items[6]->shortcut(), QKeySequence("Alt+P"));
    // No other command or menu of the window answers to P.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action == items[6])
            continue;
        EXPECT_NE(action->shortcut(), QKeySequence("Alt+P")) << action->text().toStdString();
        EXPECT_FALSE(action->text().contains("&p", Qt::CaseInsensitive))
            << action->text().toStdString();
    }
}

TEST_F(Replay, ReplaySessionShowsEachTurnAndADifferenceInRedWithItsOffset)
{
    const Redis redis("hello world 1");
    const QString capture = RecordRedis(redis);
    const Redis other("hello world 2");
    program.reset();

    struct Case {
        const Redis& server;
        const char* verdict;
        QByteArray sent, received;
        bool differs;
    };
    for (const Case& c :
         {Case{redis,
               "*** Replay matched: 4 turns, 54 bytes sent and 40 received as recorded, and "
               "the close",
               GetGreeting + GetGreeting, "$13\r\nhello world 1\r\n$13\r\nhello world 1\r\n",
               false},
          Case{other,
               "*** Replay the server's bytes differ from the recording at offset 17 (turn 2)",
               GetGreeting, "$13\r\nhello world 2\r\n", true}}) {
        Open(c.server.port());
        program->ui.fileAnswers.push_back(capture);
        QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(program->WaitFor([&] { return program->Lines().contains(c.verdict); }, 15000))
            << program->Lines().join('\n').toStdString();
        EXPECT_EQ(window->sessionState(), SessionState::Idle);
        EXPECT_EQ(program->CommandState(), IdleState);
        // The turns in the usual colours: what was sent green, what came navy.
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Received(), c.received);
        const qsizetype verdict = program->Lines().indexOf(c.verdict);
        EXPECT_EQ(program->Colours()[verdict],
                  c.differs ? TranscriptColour::Red : TranscriptColour::Black);
        if (c.differs) {
            EXPECT_EQ(program->Lines()[verdict + 2],
                      QString("  received  \"13\\r\\nhello world 2\\r\\n\""));
        }
        program.reset();
    }
}

TEST_F(Replay, CancelStopsAReplayThatWaits)
{
    // A server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const Redis redis("hello world 1");
    const QString capture = RecordRedis(redis);
    program.reset();
    Open(QString::number(silent.serverPort()));
    program->ui.fileAnswers.push_back(capture);
    QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(program->WaitFor([&] { return Sent() == GetGreeting; }));
    EXPECT_EQ(window->sessionState(), SessionState::Replaying);
    EXPECT_EQ(program->CommandState(), BusyState);
    control<QToolButton>(window, "cancelButton")->click();
    EXPECT_EQ(window->sessionState(), SessionState::Idle);
    EXPECT_TRUE(program->Lines().contains("*** Replay cancelled by user"));
}

}  // namespace

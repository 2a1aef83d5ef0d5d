// The tools against real peers on 127.0.0.1: a heartbeat answered by a rule, Redis driven by
// saved messages, a large file sent to `nc -l` and compared by SHA-256.
#include "tests/gui/Program.h"

#include "settings/SavedMessages.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A port that was free a moment ago on 127.0.0.1, for a peer that cannot be told to pick one.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

struct Peers : testing::Test {
    void Open(quint16 port, const std::vector<SavedMessage>& messages = {}, bool repliesOn = false,
              const std::vector<ReplyRule>& rules = {})
    {
        StoreSettings("127.0.0.1", QString::number(port));
        saveMessages(messages);
        saveReplies(repliesOn, rules);
        program = std::make_unique<Program>();
        window = program->mainWindow;
    }
    // Connects, again while the peer is not listening yet (each refusal is a box answered OK).
    bool Connect()
    {
        for (int attempt = 0; attempt < 100 && !window->isConnected(); ++attempt) {
            control<QToolButton>(window, "connectButton")->click();
            program->WaitFor([&] {
                return window->isConnected() || window->sessionState() == SessionState::Idle;
            });
            if (!window->isConnected())
                QTest::qWait(50);
        }
        return window->isConnected();
    }
    QByteArray Received() const
    {
        QByteArray bytes;
        auto* transcript = control<TranscriptView>(window, "transcript");
        for (qsizetype i = 0; i < transcript->entryCount(); ++i) {
            if (transcript->entryColour(i) == TranscriptColour::Navy)
                bytes += transcript->entryBytes(i);
        }
        return bytes;
    }

    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
};

// PING every 100 ms for 10 s, each answered by the rule: exactly one PONG per PING, and nothing
// else on the wire.
TEST_F(Peers, HeartbeatIsAnsweredOncePerPing)
{
    QProcess heartbeat;
    heartbeat.start("python3", {QString(VASTEL_SOURCE_DIR) + "/tests/gui/heartbeat_peer.py", "10"});
    ASSERT_TRUE(heartbeat.waitForReadyRead(10000))
        << heartbeat.readAllStandardError().toStdString();
    const quint16 port = heartbeat.readLine().trimmed().toUShort();
    Open(port, {}, true, {{true, ReplyMatch::Contains, "PING", false, "PONG"}});
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(program->WaitFor([&] { return heartbeat.state() == QProcess::NotRunning; }, 30000));
    const QString told = QString::fromUtf8(heartbeat.readAllStandardOutput()).trimmed();
    const QStringList counts = told.split(' ');
    ASSERT_EQ(counts.size(), 6) << told.toStdString();
    EXPECT_GE(counts[1].toInt(), 90) << told.toStdString();
    EXPECT_EQ(counts[3], counts[1]) << told.toStdString();
    EXPECT_EQ(counts[5], "0") << told.toStdString();
    qsizetype sage = 0;
    for (const QColor& colour : program->Colours())
        sage += colour == TranscriptColour::Sage;
    EXPECT_EQ(sage, counts[1].toInt());
}

// A Redis server started for the test: saved messages, text and hex, are its commands, and its
// answers come back.
TEST_F(Peers, RedisIsDrivenBySavedMessages)
{
    const quint16 port = FreePort();
    QTemporaryDir folder;
    QProcess redis;
    redis.setWorkingDirectory(folder.path());
    redis.start("redis-server", {"--port", QString::number(port), "--bind", "127.0.0.1", "--save",
                                 "", "--appendonly", "no", "--protected-mode", "no"});
    ASSERT_TRUE(redis.waitForStarted()) << "redis-server is needed (scripts/setup installs it)";
    Open(port, {{"set", false, "SET vastel:key hello"},
                {"get", false, "GET vastel:key"},
                {"incr", true, "*2\r\n$4\r\nINCR\r\n$11\r\nvastel:hits\r\n"}});
    ASSERT_TRUE(Connect());
    const std::pair<int, QByteArray> steps[] = {
        {1, "+OK\r\n"}, {2, "$5\r\nhello\r\n"}, {3, ":1\r\n"}, {3, ":2\r\n"}};
    QByteArray expected;
    for (const auto& [key, answer] : steps) {
        QTest::keyClick(window, Qt::Key(Qt::Key_0 + key), Qt::ControlModifier);
        expected += answer;
        EXPECT_TRUE(program->WaitFor([&] { return Received().size() >= expected.size(); }));
    }
    EXPECT_EQ(Received(), expected);
    redis.terminate();
    redis.waitForFinished();
}

QByteArray Sha256Of(const QString& path)
{
    QProcess sum;
    sum.start("sha256sum", {path});
    sum.waitForFinished(300000);
    return sum.readAllStandardOutput().left(64);
}

// A file of VASTEL_SEND_FILE_BYTES (1 GiB unless set) sent to `nc -l > file` arrives whole.
TEST_F(Peers, LargeFileReachesNcWhole)
{
    const qint64 size = qEnvironmentVariableIsSet("VASTEL_SEND_FILE_BYTES")
                            ? qgetenv("VASTEL_SEND_FILE_BYTES").toLongLong()
                            : qint64(1) << 30;
    QTemporaryDir folder;
    const QString source = folder.filePath("source.bin");
    const QString copy = folder.filePath("copy.bin");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(4 << 20, Qt::Uninitialized);
        QRandomGenerator generator(11);
        for (qint64 written = 0; written < size; written += block.size()) {
            generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            ASSERT_GT(file.write(block.constData(), std::min<qint64>(block.size(), size - written)),
                      0);
        }
    }
    const quint16 port = FreePort();
    QProcess nc;
    nc.setStandardOutputFile(copy);
    nc.start("nc", {"-l", "127.0.0.1", QString::number(port)});
    ASSERT_TRUE(nc.waitForStarted());
    Open(port);
    ASSERT_TRUE(Connect());
    program->ui.fileAnswers.push_back(source);
    control<QAction>(window, "sendFileAction")->trigger();
    const QString sent = QString("*** Sent FILE: %1 bytes").arg(size);
    ASSERT_TRUE(program->WaitFor([&] { return program->Lines().contains(sent); }, 280000));
    ASSERT_TRUE(program->WaitFor([&] { return QFileInfo(copy).size() == size; }, 60000));
    control<QToolButton>(window, "cancelButton")->click();
    ASSERT_TRUE(nc.waitForFinished(10000));
    EXPECT_EQ(Sha256Of(copy), Sha256Of(source));
}

}  // namespace

// The listener that keeps listening under load, against python clients on 127.0.0.1: a thousand
// clients in a loop, fifty sending at once beside one that never sends.
#include "tests/gui/CaptureFlood.h"
#include "tests/gui/Program.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// The sanitizer build sends less (VASTEL_STRESS_BYTES): the same path, in a fraction of the time.
qint64 FloodBytes()
{
    return qEnvironmentVariableIsSet("VASTEL_STRESS_BYTES")
               ? qgetenv("VASTEL_STRESS_BYTES").toLongLong()
               : 10'000'000;
}

// What each of the process's descriptors is open on. Qt's pooled threads, which Qt starts and
// lets go as it needs them, each with a descriptor of their own, are let go first.
QStringList OpenDescriptors()
{
    QThreadPool::globalInstance()->waitForDone();
    QStringList open;
    for (const QFileInfo& fd :
         QDir("/proc/self/fd").entryInfoList(QDir::NoDotAndDotDot | QDir::System, QDir::Name))
        open << fd.fileName() + " " + fd.symLinkTarget();
    return open;
}

// tests/gui/stress_peer.py in one of its modes; waits for its first line.
class StressPeer {
public:
    // The window accepts the clients meanwhile.
    StressPeer(quint16 port, const QStringList& mode)
    {
        process_.start("python3",
                       QStringList{QString(VASTEL_SOURCE_DIR) + "/tests/gui/stress_peer.py",
                                   "127.0.0.1", QString::number(port)}
                           + mode);
        EXPECT_TRUE(process_.waitForStarted());
        peer::PumpUntil([this] { return process_.canReadLine() || !running(); }, 60000);
        first_ = process_.readLine().trimmed();
    }
    ~StressPeer()
    {
        process_.kill();
        process_.waitForFinished();
    }
    QByteArray first() const { return first_; }
    void go() { process_.write("go\n"); }
    bool running() const { return process_.state() == QProcess::Running; }
    QString errors() { return process_.readAllStandardError(); }

private:
    QProcess process_;
    QByteArray first_;
};

// What a flood client sends: client C's byte at offset P is C * 5 and the base-5 digit at place
// P % 9 of record P / 9. Each stream is checked as its bytes come, wherever they are interleaved.
class FloodCheck {
public:
    static constexpr int Clients = 50;

    // Takes the bytes of one place in the capture, or one entry; false at the first byte that
    // is not the next of its client.
    bool take(const char* bytes, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const auto byte = std::uint8_t(bytes[i]);
            const int client = byte / 5;
            if (client >= Clients || byte % 5 != digit(offsets_[std::size_t(client)])) {
                failure_ = "byte " + std::to_string(byte) + " does not follow client "
                           + std::to_string(client) + "'s "
                           + std::to_string(client < Clients ? offsets_[std::size_t(client)] : 0)
                           + " bytes";
                return false;
            }
            ++offsets_[std::size_t(client)];
        }
        return true;
    }
    // The bytes of each client taken so far.
    const std::array<qint64, Clients>& totals() const { return offsets_; }
    const std::string& failure() const { return failure_; }

private:
    static int digit(qint64 offset)
    {
        qint64 record = offset / 9;
        for (int place = int(offset % 9); place > 0; --place)
            record /= 5;
        return int(record % 5);
    }

    std::array<qint64, Clients> offsets_{};
    std::string failure_;
};

struct KeepListeningStress : testing::Test {
    void Start(const QString& capture = {})
    {
        StoreSettings("127.0.0.1", "0", true, !capture.isEmpty(), capture);
        program = std::make_unique<Program>();
        window = program->mainWindow;
        sessionSettings.keepListening = true;
        program->optionsDialog->fillFromSettings();
        control<QToolButton>(window, "listenButton")->click();
        ASSERT_EQ(window->sessionState(), SessionState::Serving);
        auto* socket = control<SocketComponent>(window, "socket");
        port = socket->localEndpoint(socket->listenSocket()).port();
    }
    void TearDown() override
    {
        sessionSettings.keepListening = false;
        sessionSettings.peerLimit = SessionSettings::DefaultPeerLimit;
    }
    // The program's own lines that match, the received data left unread.
    qsizetype Count(const QString& pattern) const
    {
        auto* transcript = control<TranscriptView>(window, "transcript");
        const QRegularExpression expression(pattern);
        qsizetype count = 0;
        for (qsizetype i = 0; i < transcript->entryCount(); ++i)
            if (transcript->entryColour(i) != TranscriptColour::Navy
                && expression.match(QString::fromUtf8(transcript->entryBytes(i))).hasMatch())
                ++count;
        return count;
    }
    bool Status(const QString& text) const
    {
        return program->Panels()[0] == "Connection status: " + text;
    }

    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
    quint16 port = 0;
};

// A thousand clients come and go, half closing and half resetting: each was a peer, none is
// left (nor its component), the process holds the descriptors it held before, and keys typed
// meanwhile arrive.
TEST_F(KeepListeningStress, ThousandClientsInALoopLeaveNoDescriptorBehind)
{
    Start();
    const QStringList before = OpenDescriptors();
    const qsizetype widgets = QApplication::allWidgets().size();
    auto* input = control<InputLine>(window, "inputLine");
    int keysMeanwhile = 0, keys = 0;
    {
        StressPeer churn(port, {"churn", "1000"});
        ASSERT_EQ(churn.first(), "ready");
        churn.go();
        KeyProbe probe(input);
        ASSERT_TRUE(peer::PumpUntil(
            [&] {
                if (churn.running())
                    keysMeanwhile = probe.answered();
                return !churn.running();
            },
            120000));
        EXPECT_TRUE(churn.errors().isEmpty()) << churn.errors().toStdString();
        keys = probe.answered();
    }
    ASSERT_TRUE(peer::PumpUntil([&] { return Status("Listening"); }, 30000));
    // The peers' components go from the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Count("^Accepting connection from .* as #"), 1000);
    EXPECT_EQ(Count("^\\*\\*\\* Connection #\\d+ terminated$"), 500);
    EXPECT_EQ(Count("^\\*\\*\\* Connection #\\d+ reseted by peer$"), 500);
    EXPECT_EQ(OpenDescriptors().size(), before.size())
        << OpenDescriptors().join(", ").toStdString()
        << "\nbefore: " << before.join(", ").toStdString();
    EXPECT_EQ(QApplication::allWidgets().size(), widgets) << "no peer's component is left";
    EXPECT_GT(keysMeanwhile, 0) << "keys were answered while the clients came and went";
    EXPECT_EQ(input->text(), QString(keys, 'a')) << "each reached the input line";
}

// Fifty clients send at once beside one that never sends: the idle one holds a slot (the limit
// counts it) and no more; every byte of each sender is in the capture and in the transcript, in
// its order, and the transcript's entries add up to each sender's total.
TEST_F(KeepListeningStress, FiftySendersAtOnceBesideAnIdleClientArriveWhole)
{
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture.bin");
    sessionSettings.peerLimit = FloodCheck::Clients + 1;
    Start(capture);
    StressPeer idle(port, {"idle"});
    ASSERT_EQ(idle.first(), "connected");
    const qint64 size = FloodBytes();
    StressPeer flood(port, {"flood", QString::number(FloodCheck::Clients), QString::number(size)});
    ASSERT_EQ(flood.first(), "connected") << flood.errors().toStdString();
    ASSERT_TRUE(peer::PumpUntil([&] { return Status("51 peers"); }, 30000));
    QTcpSocket late;
    late.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(
        peer::PumpUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(Count("closed at once: 51 peers at once is the limit$"), 1) << "the idle one counts";

    flood.go();
    ASSERT_TRUE(peer::PumpUntil(
        [&] { return !flood.running() && Status("1 peer") && window->captureSettled(); }, 600000))
        << flood.errors().toStdString();
    EXPECT_EQ(Count("^\\*\\*\\* Connection #\\d+ terminated$"), FloodCheck::Clients);

    FloodCheck captured;
    QFile file(capture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (QByteArray block = file.read(1 << 20); !block.isEmpty(); block = file.read(1 << 20))
        ASSERT_TRUE(captured.take(block.constData(), block.size())) << captured.failure();
    FloodCheck shown;
    auto* transcript = control<TranscriptView>(window, "transcript");
    for (qsizetype i = 0; i < transcript->entryCount(); ++i) {
        if (transcript->entryColour(i) != TranscriptColour::Navy)
            continue;
        const QByteArray entry = transcript->entryBytes(i);
        ASSERT_FALSE(entry.isEmpty());
        const int client = std::uint8_t(entry[0]) / 5;
        ASSERT_TRUE(shown.take(entry.constData(), entry.size())) << shown.failure();
        for (const char byte : entry)
            ASSERT_EQ(std::uint8_t(byte) / 5, client) << "an entry is one peer's";
    }
    for (int client = 0; client < FloodCheck::Clients; ++client) {
        EXPECT_EQ(captured.totals()[std::size_t(client)], size) << "client " << client;
        EXPECT_EQ(shown.totals()[std::size_t(client)], size) << "client " << client;
    }
}

}  // namespace

// The statistics panel on real sessions: hidden by default and stored like the other view
// toggles, counts exact against real peers (text, binary, UDP), a paced sender's rate, nothing
// drawn while hidden, the copy, and the peers' table fed rows directly.
#include "tests/gui/Program.h"

#include "app/StatisticsPanel.h"
#include "controls/RateGraph.h"
#include "settings/SavedMessages.h"

#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// The copied figures: a row of numbers per name ("Received", "Sent", "Duration (s)", "#1", ...).
using Figures = std::map<QString, QStringList>;

Figures ParseFigures(const QString& text)
{
    Figures figures;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        QStringList cells = line.split('\t');
        const QString name = cells.takeFirst();
        figures[name] = cells;
    }
    return figures;
}

// Counts the paint events a widget receives.
struct PaintCount : QObject {
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

class Statistics : public testing::Test {
protected:
    void Open(quint16 port, bool udp = false, const std::vector<SavedMessage>& messages = {})
    {
        StoreSettings("127.0.0.1", QString::number(port));
        saveMessages(messages);
        program = std::make_unique<Program>();
        window = program->mainWindow;
        sessionSettings.useUdp = udp;
    }
    bool Connect()
    {
        control<QToolButton>(window, "connectButton")->click();
        return program->WaitFor([&] { return window->isConnected(); });
    }
    void Type(const QString& text, bool hex = false)
    {
        auto* hexInput = control<QAction>(window, "hexInputAction");
        if (hexInput->isChecked() != hex)
            hexInput->trigger();
        control<InputLine>(window, "inputLine")->setText(text);
        QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
    }
    void ShowPanel(bool shown = true)
    {
        auto* action = control<QAction>(window, "statisticsAction");
        if (action->isChecked() != shown)
            action->trigger();
        ASSERT_TRUE(program->WaitFor([&] { return Panel()->isVisible() == shown; }));
    }
    StatisticsPanel* Panel() const { return control<StatisticsPanel>(window, "statisticsPanel"); }
    // What the panel's context menu copies, after a fresh reading.
    Figures Copied()
    {
        Panel()->refresh();
        QApplication::clipboard()->clear();
        control<QAction>(Panel(), "copyStatisticsAction")->trigger();
        return ParseFigures(QApplication::clipboard()->text());
    }
    // The transcript's entries in a colour: their count and their bytes.
    std::pair<qsizetype, QByteArray> Entries(const QColor& colour) const
    {
        auto* transcript = control<TranscriptView>(window, "transcript");
        qsizetype count = 0;
        QByteArray bytes;
        for (qsizetype i = 0; i < transcript->entryCount(); ++i) {
            if (transcript->entryColour(i) == colour) {
                ++count;
                bytes += transcript->entryBytes(i);
            }
        }
        return {count, bytes};
    }

    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
};

// Hidden, the window is the design's; shown, it grows by the panel under the transcript, which
// keeps its size, and the peers' table stays hidden; hidden again, all is as it was. The choice is
// stored, and the panel grows the window again at the next start.
TEST_F(Statistics, PanelIsHiddenByDefaultAndLeavesTheDesignsWindowAsItIs)
{
    Open(7);
    EXPECT_FALSE(control<QAction>(window, "statisticsAction")->isChecked());
    EXPECT_EQ(window->findChild<StatisticsPanel*>(), nullptr) << "made when first shown";
    const QSize size = window->size();
    const QRect transcript = control<TranscriptView>(window, "transcript")->geometry();
    ShowPanel();
    auto* dock = control<QDockWidget>(window, "statisticsDock");
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(program->WaitFor([&] {
        return control<TranscriptView>(window, "transcript")->geometry() == transcript;
    })) << control<TranscriptView>(window, "transcript")->geometry().height();
    EXPECT_EQ(window->width(), size.width());
    EXPECT_GT(window->height(), size.height());
    EXPECT_TRUE(control<RateGraph>(window, "rateGraph")->isVisible());
    EXPECT_FALSE(control<QTableView>(window, "peerTable")->isVisible());
    // With the messages' panel beside it, both give back what they took.
    control<QAction>(window, "messagesAction")->trigger();
    EXPECT_TRUE(program->WaitFor([&] { return window->width() > size.width(); }));
    control<QAction>(window, "messagesAction")->trigger();
    ShowPanel(false);
    EXPECT_TRUE(program->WaitFor([&] { return window->size() == size; }))
        << window->width() << "x" << window->height();
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->geometry(), transcript);
    ShowPanel();
    program.reset();
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"Show_statistics\"=dword:00000001"));
    program = std::make_unique<Program>();
    window = program->mainWindow;
    EXPECT_TRUE(control<QAction>(window, "statisticsAction")->isChecked());
    EXPECT_TRUE(program->WaitFor([&] { return Panel()->isVisible(); }));
    EXPECT_GT(window->height(), size.height());
}

struct CountCase {
    const char* name;
    bool udp;
    bool hex;  // lines typed as hex bytes
    std::vector<QByteArray> peerSends;
    std::vector<QString> typed;
    QByteArray typedBytes;  // what the typed lines put on the wire
};

class Counts : public Statistics, public testing::WithParamInterface<CountCase> {};

// What a real peer sent and received, byte for byte: the received chunks are the transcript's
// received entries (one per datagram over UDP), the sent ones the lines typed. The session's
// figures stop with it and start again with the next, the totals run on.
TEST_P(Counts, AreExactAgainstARealPeer)
{
    const CountCase& c = GetParam();
    QTcpServer server;
    QUdpSocket datagrams;
    ASSERT_TRUE(c.udp ? datagrams.bind(QHostAddress::LocalHost)
                      : server.listen(QHostAddress::LocalHost));
    Open(c.udp ? datagrams.localPort() : server.serverPort(), c.udp);
    ShowPanel();
    QByteArray peerSent;
    qint64 peerReceived = 0;
    QTcpSocket* peer = nullptr;
    QHostAddress windowAddress;
    quint16 windowPort = 0;

    const auto session = [&](int round) {
        ASSERT_TRUE(Connect()) << program->Lines().join('\n').toStdString();
        if (!c.udp) {
            ASSERT_TRUE(program->WaitFor([&] { return server.hasPendingConnections(); }));
            peer = server.nextPendingConnection();
        }
        for (const QString& line : c.typed)
            Type(line, c.hex);
        const qint64 expected = qint64(c.typedBytes.size()) * round;
        ASSERT_TRUE(program->WaitFor([&] {
            if (c.udp) {
                while (datagrams.hasPendingDatagrams()) {
                    QByteArray datagram(datagrams.pendingDatagramSize(), Qt::Uninitialized);
                    peerReceived += datagrams.readDatagram(datagram.data(), datagram.size(),
                                                           &windowAddress, &windowPort);
                }
            } else {
                peerReceived += peer->readAll().size();
            }
            return peerReceived >= expected;
        }));
        EXPECT_EQ(peerReceived, expected);
        for (const QByteArray& bytes : c.peerSends) {
            if (c.udp)
                datagrams.writeDatagram(bytes, windowAddress, windowPort);
            else
                peer->write(bytes);
            peerSent += bytes;
            // Apart, so that the window takes them as chunks of their own more often than not.
            QTest::qWait(20);
        }
        ASSERT_TRUE(program->WaitFor(
            [&] { return Entries(TranscriptColour::Navy).second.size() >= peerSent.size(); }));
        EXPECT_EQ(Entries(TranscriptColour::Navy).second, peerSent);
    };

    session(1);
    const auto [received1, bytes1] = Entries(TranscriptColour::Navy);
    const auto sent1 = Entries(TranscriptColour::Green).first;
    Figures figures = Copied();
    const QStringList receivedRow1 = figures["Received"];
    const QStringList sentRow1 = figures["Sent"];
    ASSERT_EQ(receivedRow1.size(), 6);
    ASSERT_EQ(sentRow1.size(), 6);
    // Session bytes, chunks, then the totals: one session so far.
    EXPECT_EQ(receivedRow1[0].toLongLong(), bytes1.size());
    EXPECT_EQ(receivedRow1[1].toLongLong(), received1);
    EXPECT_EQ(receivedRow1.mid(2, 2), receivedRow1.mid(0, 2));
    EXPECT_EQ(sentRow1[0].toLongLong(), c.typedBytes.size());
    EXPECT_EQ(sentRow1[1].toLongLong(), qsizetype(c.typed.size()));
    EXPECT_EQ(sentRow1[1].toLongLong(), sent1);
    EXPECT_EQ(sentRow1.mid(2, 2), sentRow1.mid(0, 2));
    if (c.udp) {
        EXPECT_EQ(received1, qsizetype(c.peerSends.size()));
    }
    EXPECT_EQ(control<QLabel>(Panel(), "sessionChunksHeader")->text(),
              c.udp ? "Datagrams" : "Chunks");

    control<QToolButton>(window, "cancelButton")->click();
    ASSERT_TRUE(program->WaitFor([&] { return !window->isConnected(); }));
    if (peer)
        peer->deleteLater();
    const QString ended = Copied()["Duration (s)"].value(0);
    QTest::qWait(1100);
    EXPECT_EQ(Copied()["Duration (s)"].value(0), ended) << "the session's clock stops with it";

    session(2);
    figures = Copied();
    const auto [received2, bytes2] = Entries(TranscriptColour::Navy);
    EXPECT_EQ(figures["Received"][0].toLongLong(), bytes2.size() - bytes1.size());
    EXPECT_EQ(figures["Received"][1].toLongLong(), received2 - received1);
    EXPECT_EQ(figures["Received"][2].toLongLong(), bytes2.size());
    EXPECT_EQ(figures["Received"][3].toLongLong(), received2);
    EXPECT_EQ(figures["Sent"][0].toLongLong(), c.typedBytes.size());
    EXPECT_EQ(figures["Sent"][2].toLongLong(), 2 * c.typedBytes.size());
    EXPECT_EQ(figures["Sent"][3].toLongLong(), 2 * qsizetype(c.typed.size()));
    EXPECT_LT(figures["Duration (s)"].value(0).toDouble(), ended.toDouble() + 5);
}

QByteArray AllBytes(int times)
{
    QByteArray bytes;
    for (int time = 0; time < times; ++time)
        for (int value = 0; value < 256; ++value)
            bytes += char(value);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, Counts,
    testing::Values(CountCase{"text",
                              false,
                              false,
                              {"hello\r\n", "a longer line of text\r\n", "ok\r\n"},
                              {"first", "second line"},
                              "first\r\nsecond line\r\n"},
                    CountCase{"binary",
                              false,
                              true,
                              {AllBytes(1), AllBytes(64), QByteArray(3, '\0')},
                              {"00 ff 0d 0a", "80"},
                              QByteArray("\x00\xff\r\n\x80", 5)},
                    CountCase{"udp",
                              true,
                              false,
                              {"one", QByteArray(), AllBytes(4), "four"},
                              {"a", "bc", "def"},
                              "a\r\nbc\r\ndef\r\n"}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// A saved message (Ctrl+1) and Send File count as sent, Send File a chunk per 64 KiB it hands
// over, while the panel has never been shown.
TEST_F(Statistics, SavedMessagesAndSendFileAreCounted)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    Open(server.serverPort(), false, {{"ping", false, "PING"}});
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(program->WaitFor([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    QTemporaryDir folder;
    QByteArray contents(300 * 1024 + 5, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(contents.data()), contents.size() / 4);
    QFile file(folder.filePath("sent.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    program->ui.fileAnswers.push_back(file.fileName());
    control<QAction>(window, "sendFileAction")->trigger();
    const QByteArray expected = "PING\r\n" + contents;
    QByteArray received;
    ASSERT_TRUE(program->WaitFor(
        [&] { return received.append(peer->readAll()).size() >= expected.size(); }, 20000));
    EXPECT_TRUE(received == expected);
    // Counted with the panel not made yet.
    ShowPanel();
    const QStringList sent = Copied()["Sent"];
    EXPECT_EQ(sent.value(0).toLongLong(), expected.size());
    EXPECT_EQ(sent.value(1).toLongLong(), 1 + 5);
}

// The rate read off the panel, from a text such as "1.00 MiB/s".
double RateOf(const QString& text)
{
    const QStringList parts = text.split(' ');
    const double units[] = {1, 1024, 1 << 20, 1 << 30};
    const QStringList names = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
    return parts.value(0).toDouble() * units[std::max<qsizetype>(0, names.indexOf(parts.value(1)))];
}

// A sender paced at 1 MiB/s for 5 s: the panel's "now" reads its pace within 10 %. The peer sets
// the pace; the median of the readings while it sends stands for it, so that a reading after a
// moment the machine was busy (the peer catching up at once) does not decide.
TEST_F(Statistics, RateNowIsThePaceOfASender)
{
    QProcess sender;
    sender.start("python3", {QString(VASTEL_SOURCE_DIR) + "/tests/gui/paced_peer.py",
                             QString::number(1 << 20), "5"});
    ASSERT_TRUE(sender.waitForReadyRead(10000)) << sender.readAllStandardError().toStdString();
    Open(sender.readLine().trimmed().toUShort());
    ShowPanel();
    ASSERT_TRUE(Connect());
    QTest::qWait(1500);
    std::vector<double> readings;
    for (int reading = 0; reading < 3; ++reading) {
        readings.push_back(RateOf(control<QLabel>(Panel(), "receivedRateNow")->text()));
        QTest::qWait(1000);
    }
    std::sort(readings.begin(), readings.end());
    EXPECT_NEAR(readings[1], 1 << 20, 0.1 * (1 << 20))
        << readings[0] << " " << readings[1] << " " << readings[2];
    EXPECT_GE(RateOf(control<QLabel>(Panel(), "receivedRatePeak")->text()), readings[2] * 0.99);
    ASSERT_TRUE(program->WaitFor([&] { return sender.state() == QProcess::NotRunning; }, 20000));
    const qint64 sent = sender.readAllStandardOutput().trimmed().toLongLong();
    ASSERT_TRUE(program->WaitFor([&] { return Copied()["Received"].value(0).toLongLong() == sent; },
                                 10000));
}

// Hidden, the panel reads nothing and draws nothing while data flows; shown, it redraws each
// second; hidden again, it stops.
TEST_F(Statistics, HiddenPanelDrawsNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    Open(server.serverPort());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(program->WaitFor([&] { return server.hasPendingConnections(); }));
    QTcpSocket* peer = server.nextPendingConnection();
    // Made once, then hidden.
    ShowPanel();
    ShowPanel(false);
    PaintCount panelPaints(Panel());
    PaintCount graphPaints(control<RateGraph>(window, "rateGraph"));
    auto* timer = control<QTimer>(Panel(), "statisticsTimer");
    const auto flow = [&](int ms) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            peer->write(QByteArray(4096, 'x'));
            QTest::qWait(10);
        }
    };
    flow(1500);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(panelPaints.paints + graphPaints.paints, 0);
    ShowPanel();
    EXPECT_TRUE(timer->isActive());
    flow(2500);
    const int shownPaints = graphPaints.paints;
    EXPECT_GE(shownPaints, 2) << "a redraw each second";
    ShowPanel(false);
    EXPECT_FALSE(timer->isActive());
    const int hiddenFrom = panelPaints.paints + graphPaints.paints;
    flow(1500);
    EXPECT_EQ(panelPaints.paints + graphPaints.paints, hiddenFrom);
}

PeerTraffic Peer(int number, const char* endpoint, quint64 received, quint64 sent)
{
    PeerTraffic peer;
    peer.number = number;
    peer.endpoint = endpoint;
    peer.count.received = {received, received / 100 + 1};
    peer.count.sent = {sent, sent / 100 + 1};
    peer.milliseconds = number * 1000;
    return peer;
}

// The peers' table, fed by a source of rows: hidden without one, sorted by the figures rather
// than their texts, rows that leave and come as the source says, and copied as sorted.
// A listener that keeps listening counts each peer apart in the table, which shows (and grows the
// window) only while it listens.
TEST_F(Statistics, KeepListeningCountsEachPeer)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Open(port);
    sessionSettings.keepListening = true;
    ShowPanel();
    const int height = window->height();
    control<QToolButton>(window, "listenButton")->click();
    ASSERT_EQ(window->sessionState(), SessionState::Serving);
    auto* table = control<QTableView>(window, "peerTable");
    EXPECT_TRUE(table->isVisible());
    EXPECT_GT(window->height(), height) << "the window grows by the table";
    QTcpSocket first, second;
    for (QTcpSocket* client : {&first, &second}) {
        const int before = Entries(TranscriptColour::Black).first;
        client->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(
            program->WaitFor([&] { return Entries(TranscriptColour::Black).first > before; }));
    }
    first.write(QByteArray(1000, 'a'));
    second.write(QByteArray(70000, 'b'));
    ASSERT_TRUE(
        program->WaitFor([&] { return Entries(TranscriptColour::Navy).second.size() == 71000; }));
    Type("hi");
    ASSERT_TRUE(program->WaitFor(
        [&] { return first.bytesAvailable() == 4 && second.bytesAvailable() == 4; }));
    const Figures figures = Copied();
    EXPECT_EQ(figures.at("1").value(1), "1000") << figures.at("1").join(' ').toStdString();
    EXPECT_EQ(figures.at("2").value(1), "70000");
    EXPECT_EQ(figures.at("1").value(3), "4");
    EXPECT_EQ(figures.at("2").value(3), "4");
    EXPECT_EQ(figures.at("Received").value(0), "71000");
    // A file sent to #2 counts in its row.
    QTemporaryDir folder;
    QFile file(folder.filePath("to-two.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100000, 'f'));
    file.close();
    control<QComboBox>(window, "peerSelector")->setCurrentIndex(2);
    program->ui.fileAnswers.push_back(file.fileName());
    control<QAction>(window, "sendFileAction")->trigger();
    ASSERT_TRUE(program->WaitFor([&] { return second.bytesAvailable() == 4 + 100000; }));
    const Figures after = Copied();
    EXPECT_EQ(after.at("2").value(3), "100004") << after.at("2").join(' ').toStdString();
    EXPECT_EQ(after.at("1").value(3), "4");
    EXPECT_EQ(after.at("Sent").value(0), "100008");
    control<QToolButton>(window, "cancelButton")->click();
    EXPECT_FALSE(table->isVisible());
    EXPECT_EQ(window->height(), height);
    sessionSettings.keepListening = false;
}

TEST(StatisticsPeers, TableSortsByTheFigures)
{
    TrafficCounters counters;
    StatisticsPanel panel(counters);
    panel.show();
    auto* table = control<QTableView>(&panel, "peerTable");
    EXPECT_FALSE(table->isVisible());
    std::vector<PeerTraffic> peers = {Peer(2, "10.0.0.2:4000", 2 << 20, 10),
                                      Peer(10, "10.0.0.10:4000", 900, 2000),
                                      Peer(1, "10.0.0.1:4000", 10 << 10, 0)};
    panel.setPeerSource([&] { return peers; });
    panel.refresh();
    EXPECT_TRUE(table->isVisible());
    const auto column = [&](int index) {
        QStringList texts;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            texts << table->model()->index(row, index).data().toString();
        return texts;
    };
    EXPECT_EQ(column(0), (QStringList{"#1", "#2", "#10"}));
    table->horizontalHeader()->setSortIndicator(2, Qt::AscendingOrder);  // Received
    EXPECT_EQ(column(2), (QStringList{"900 B", "10.0 KiB", "2.00 MiB"}));
    EXPECT_EQ(column(1), (QStringList{"10.0.0.10:4000", "10.0.0.1:4000", "10.0.0.2:4000"}));
    table->horizontalHeader()->setSortIndicator(4, Qt::DescendingOrder);  // Sent
    EXPECT_EQ(column(0), (QStringList{"#10", "#2", "#1"}));

    // #2 leaves, #3 comes; the order holds through the refresh.
    peers = {Peer(10, "10.0.0.10:4000", 900, 2000), Peer(1, "10.0.0.1:4000", 10 << 10, 0),
             Peer(3, "10.0.0.3:4000", 5, 5000)};
    QTest::qWait(300);
    panel.refresh();
    EXPECT_EQ(column(0), (QStringList{"#3", "#10", "#1"}));
    const Figures figures = ParseFigures(panel.figuresText());
    EXPECT_EQ(figures.at("#").value(0), "Peer");
    const QStringList third = figures.at("3");
    EXPECT_EQ(third.value(0), "10.0.0.3:4000");
    EXPECT_EQ(third.value(1), "5");
    EXPECT_EQ(third.value(3), "5000");
    EXPECT_EQ(third.value(9), "3");
    const QStringList lines = panel.figuresText().split('\n');
    const qsizetype first = lines.indexOf(QRegularExpression("^3\t.*"));
    EXPECT_TRUE(first >= 0 && lines.value(first + 1).startsWith("10\t")
                && lines.value(first + 2).startsWith("1\t"))
        << panel.figuresText().toStdString();

    panel.setPeerSource({});
    EXPECT_FALSE(table->isVisible());
}

}  // namespace

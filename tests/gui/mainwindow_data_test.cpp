// The main window's data path: typed lines, received chunks, capture and the converted paste.
#include "tests/gui/Program.h"

#include "controls/TranscriptAccessible.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A connected window: the test server's end is `peer`.
class DataPath : public testing::Test {
protected:
    void Start(bool addCrLf = true, bool saveReceived = false,
               const QString& captureFile = QString())
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        StoreSettings("127.0.0.1", QString::number(server.serverPort()), addCrLf, saveReceived,
                      captureFile);
        program = std::make_unique<Program>();
        control<QToolButton>(program->mainWindow, "connectButton")->click();
        ASSERT_TRUE(program->WaitFor(
            [&] { return program->mainWindow->isConnected() && server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
        ASSERT_NE(peer, nullptr);
        entriesBefore = control<TranscriptView>(program->mainWindow, "transcript")->entryCount();
    }

    void Type(const QString& text)
    {
        control<InputLine>(program->mainWindow, "inputLine")->setText(text);
        QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_Return);
    }

    // Bytes the peer has received, once they end with `last` (or after a while).
    QByteArray PeerReceivesThrough(const QByteArray& last, int ms = 5000)
    {
        program->WaitFor([&] { return received.append(peer->readAll()).endsWith(last); }, ms);
        return received;
    }

    // Received data shown since the connection was made: the navy entries' bytes.
    QList<QByteArray> NavyEntries() const
    {
        QList<QByteArray> entries;
        auto* view = control<TranscriptView>(program->mainWindow, "transcript");
        for (qsizetype i = entriesBefore; i < view->entryCount(); ++i)
            if (view->entryColour(i) == TranscriptColour::Navy)
                entries << view->entryBytes(i);
        return entries;
    }

    QByteArray Shown() const { return NavyEntries().join(); }

    // Returns once the bytes are shown and the capture has taken them (and told what that changed).
    void PeerSends(const QByteArray& bytes)
    {
        const QByteArray before = Shown();
        peer->write(bytes);
        ASSERT_TRUE(program->WaitFor([&] {
            return Shown().size() >= before.size() + bytes.size()
                   && program->mainWindow->captureSettled();
        }));
    }

    // Shows the options dialog once and leaves it with Esc, as a person checking the options would.
    void ShowOptions()
    {
        QTimer::singleShot(0, program->optionsDialog, [this] { program->optionsDialog->reject(); });
        control<QAction>(program->mainWindow, "optionsAction")->trigger();
    }

    QTcpServer server;
    std::unique_ptr<Program> program;
    QTcpSocket* peer = nullptr;
    QByteArray received;
    qsizetype entriesBefore = 0;
    QTemporaryDir dir;
};

struct SendCase {
    const char* name;
    bool addCrLf;
    QString typed;
    QByteArray sent;
};

class Sending : public DataPath, public testing::WithParamInterface<SendCase> {};

TEST_P(Sending, TypedLineIsConvertedSentAndEchoedInGreen)
{
    Start(GetParam().addCrLf);
    Type(GetParam().typed);
    const QByteArray expected = GetParam().sent;
    auto* view = control<TranscriptView>(program->mainWindow, "transcript");
    ASSERT_EQ(view->entryCount(), entriesBefore + 1);
    EXPECT_EQ(view->entryBytes(entriesBefore), expected);
    EXPECT_EQ(view->entryColour(entriesBefore), TranscriptColour::Green);
    EXPECT_TRUE(control<InputLine>(program->mainWindow, "inputLine")->text().isEmpty());
    // A second line marks the end: whatever the first one sent arrives before it.
    Type("END");
    const QByteArray marker = GetParam().addCrLf ? "END\r\n" : "END";
    EXPECT_EQ(PeerReceivesThrough(marker), expected + marker)
        << "nothing more than the line may arrive";
}

INSTANTIATE_TEST_SUITE_P(Lines, Sending,
                         testing::Values(SendCase{"quit_with_crlf", true, "QUIT", "QUIT\r\n"},
                                         SendCase{"quit_without_crlf", false, "QUIT", "QUIT"},
                                         SendCase{"empty_with_crlf", true, "", "\r\n"},
                                         SendCase{"empty_without_crlf", false, "", ""},
                                         SendCase{"escapes", false, "a\\nb\\r\\\\nc",
                                                  "a\rb\n\\\rc"},
                                         SendCase{"utf8", false, QString::fromUtf8("größe"),
                                                  "gr\xc3\xb6\xc3\x9f"
                                                  "e"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataPath, LongLineGoesOutWhole)
{
    Start(true);
    const QString line(1 << 20, QChar('x'));
    QGuiApplication::clipboard()->setText(line);
    program->mainWindow->pasteConverted();
    ASSERT_EQ(control<InputLine>(program->mainWindow, "inputLine")->text().size(), line.size())
        << "the input line takes a pasted MiB";
    QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_Return);
    EXPECT_EQ(PeerReceivesThrough("\r\n"), line.toLatin1() + "\r\n");
}

TEST_F(DataPath, HugePastedLineGoesOutWholeConvertedAndEchoed)
{
    Start(true);
    // 16 MiB of UTF-8 with an escape every 64 bytes.
    const QByteArray typed = (QByteArray("gr\xc3\xb6\xc3\x9f"
                                         "e\\n")
                              + QByteArray(55, 'x'))
                                 .repeated(1 << 18);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(typed));
    QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_V,
                    Qt::ControlModifier);
    ASSERT_EQ(control<InputLine>(program->mainWindow, "inputLine")->utf8(), typed);
    QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_Return);
    const QByteArray sent = QByteArray(typed).replace("\\n", "\r") + "\r\n";
    EXPECT_TRUE(PeerReceivesThrough("\r\n", 30000) == sent)
        << "the peer got " << received.size() << " of " << sent.size() << " bytes";
    auto* view = control<TranscriptView>(program->mainWindow, "transcript");
    ASSERT_EQ(view->entryCount(), entriesBefore + 1);
    EXPECT_EQ(view->entryColour(entriesBefore), TranscriptColour::Green);
    EXPECT_TRUE(view->entryBytes(entriesBefore) == sent) << "the echo is the line as sent";
    EXPECT_TRUE(control<InputLine>(program->mainWindow, "inputLine")->text().isEmpty());
}

TEST_F(DataPath, EnterWhileNotConnectedDiscardsTheLine)
{
    StoreSettings("127.0.0.1", "7");
    Program program;
    control<InputLine>(program.mainWindow, "inputLine")->setText("lost");
    QTest::keyClick(control<InputLine>(program.mainWindow, "inputLine"), Qt::Key_Return);
    EXPECT_EQ(program.Lines(), (QStringList{"*** Not connected", "-"}));
    EXPECT_TRUE(control<InputLine>(program.mainWindow, "inputLine")->text().isEmpty());
}

TEST_F(DataPath, ChunkWithAZeroByteIsShownAndCapturedWhole)
{
    const QString capture = dir.filePath("cap.txt");
    Start(true, true, capture);
    ShowOptions();
    ASSERT_TRUE(program->optionsDialog->captureEnabled());
    const QByteArray chunk("ab\0cd", 5);
    PeerSends(chunk);
    EXPECT_EQ(Shown(), chunk);
    EXPECT_EQ(ReadFile(capture), chunk);
}

// Received data is told to screen readers; what the window says itself and what is sent are not.
TEST_F(DataPath, ReceivedDataIsToldToScreenReaders)
{
    Start();
    auto* announcer = control<TranscriptView>(program->mainWindow, "transcript")
                          ->findChild<TranscriptAnnouncer*>();
    ASSERT_NE(announcer, nullptr);
    QSignalSpy told(announcer, &TranscriptAnnouncer::announced);
    Type("typed");
    PeerReceivesThrough("\r\n");
    PeerSends("hello\r\n");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), "hello\r\n");
}

TEST_F(DataPath, BurstOverOneReceiveIsShownAsSeveralNavyEntries)
{
    Start();
    QByteArray burst;
    for (int i = 0; burst.size() < 3 * 8192 + 100; ++i)
        burst += QByteArray::number(i) + ' ';
    PeerSends(burst);
    const auto entries = NavyEntries();
    EXPECT_GE(entries.size(), 4);
    for (const QByteArray& entry : entries)
        EXPECT_LE(entry.size(), 8192);
    EXPECT_EQ(entries.join(), burst);
}

TEST_F(DataPath, WhileTheTranscriptFileLagsTheDataWaitsAndThenArrivesWholeInOrderBeforeTheClose)
{
    Start();
    auto* view = control<TranscriptView>(program->mainWindow, "transcript");
    view->setWriteBacklogBound(64 << 10);  // the first full 1 MiB block is over it
    view->setWritesHeld(true);
    QByteArray payload;
    for (int i = 0; payload.size() < (3 << 19); ++i)
        payload += QByteArray::number(i) + '\n';
    peer->write(payload);

    ASSERT_TRUE(program->WaitFor([&] { return view->writesBehind(); }));
    const qsizetype shownWhilePaused = Shown().size();
    Type("still typing");
    EXPECT_EQ(PeerReceivesThrough("still typing\r\n"), "still typing\r\n");
    peer->disconnectFromHost();  // the close goes out behind the data
    QTest::qWait(200);
    EXPECT_EQ(Shown().size(), shownWhilePaused) << "nothing is taken while the file lags";
    EXPECT_LT(shownWhilePaused, payload.size());
    EXPECT_TRUE(program->mainWindow->isConnected()) << "the close waits behind the data";

    view->setWritesHeld(false);
    ASSERT_TRUE(program->WaitFor([&] { return !program->mainWindow->isConnected(); }, 20000));
    const QByteArray shown = Shown();
    EXPECT_EQ(shown.size(), payload.size());
    EXPECT_TRUE(shown == payload) << "every byte, in order";
    const QStringList lines = program->Lines();
    qsizetype lastNavy = -1;
    for (qsizetype i = 0; i < view->entryCount(); ++i)
        if (view->entryColour(i) == TranscriptColour::Navy)
            lastNavy = i;
    EXPECT_EQ(lines.indexOf("*** Connection terminated", entriesBefore), lastNavy + 1);
}

TEST_F(DataPath, CaptureAppendsToAnExistingFileAndCreatesAMissingOne)
{
    const QString existing = dir.filePath("existing.txt");
    WriteFile(existing, "old|");
    Start(true, true, existing);
    ShowOptions();
    PeerSends("one");
    PeerSends("two");
    EXPECT_EQ(ReadFile(existing), "old|onetwo");

    const QString fresh = dir.filePath("fresh.txt");
    sessionSettings.captureFileName = fresh;
    PeerSends("three");
    EXPECT_EQ(ReadFile(fresh), "three");
    EXPECT_EQ(ReadFile(existing), "old|onetwo");
}

TEST_F(DataPath, NothingIsCapturedBeforeTheOptionsDialogHasBeenShown)
{
    const QString capture = dir.filePath("cap.txt");
    Start(true, true, capture);
    PeerSends("before");
    EXPECT_FALSE(QFile::exists(capture));
    ShowOptions();
    PeerSends("after");
    EXPECT_EQ(ReadFile(capture), "after");
}

TEST_F(DataPath, CaptureOutageIsToldWhereItBeginsAndWhereItEnds)
{
    const QString good = dir.filePath("good.txt");
    Start(true, true, good);
    ShowOptions();
    const auto captureLines = [&] {
        QStringList lines;
        const QList<QColor> colours = program->Colours();
        const QStringList all = program->Lines();
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].startsWith("*** Capture"))
                lines << all[i] + (colours[i] == TranscriptColour::Red ? " (red)" : " (black)");
        return lines;
    };
    sessionSettings.captureFileName = dir.path();  // a directory
    PeerSends("x1");
    PeerSends("x2");
    EXPECT_EQ(captureLines(), (QStringList{"*** Capture failed: Is a directory (red)"}));
    sessionSettings.captureFileName = good;
    PeerSends("ok");
    PeerSends("ok");
    sessionSettings.captureFileName = dir.filePath("missing/folder/cap.txt");
    PeerSends("x3");
    EXPECT_EQ(captureLines(), (QStringList{"*** Capture failed: Is a directory (red)",
                                           "*** Capture resumed (black)",
                                           "*** Capture failed: No such file or directory (red)"}));
    EXPECT_EQ(ReadFile(good), "okok");
}

TEST_F(DataPath, ConvertedPasteRoundTripsLineBreaks)
{
    Start(true);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("one\r\ntwo\nthree");
    control<InputLine>(program->mainWindow, "inputLine")->setFocus();
    program->mainWindow->pasteConverted();
    EXPECT_EQ(control<InputLine>(program->mainWindow, "inputLine")->text(), "one\\n\\rtwo\\rthree");
    EXPECT_EQ(clipboard->text(), "one\r\ntwo\nthree");
    QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_Return);
    EXPECT_EQ(PeerReceivesThrough("three\r\n"), "one\r\ntwo\nthree\r\n");
}

TEST_F(DataPath, ShiftInsertIsTheConvertedPasteAndCtrlVThePlainOne)
{
    Start(true);
    QGuiApplication::clipboard()->setText("a\r\nb");
    QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_Insert,
                    Qt::ShiftModifier);
    EXPECT_EQ(control<InputLine>(program->mainWindow, "inputLine")->text(), "a\\n\\rb");
    control<InputLine>(program->mainWindow, "inputLine")->clear();
    QTest::keyClick(control<InputLine>(program->mainWindow, "inputLine"), Qt::Key_V,
                    Qt::ControlModifier);
    EXPECT_EQ(control<InputLine>(program->mainWindow, "inputLine")->text(), "a\r\nb");
}

}  // namespace

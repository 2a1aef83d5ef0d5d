// The saved messages' panel on a real session: hidden by default, sending, editing, storing,
// import and export, Repeat, automatic replies and their guard, the access letters.
#include "tests/gui/Program.h"

#include "app/MessageFile.h"
#include "settings/SavedMessages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Public, so that the tables' cases drive the window through it.
class Messages : public testing::Test {
public:
    // Stores the session settings and what the panel starts with, then connects to a server on
    // 127.0.0.1.
    void Start(const std::vector<SavedMessage>& messages = {}, bool repliesOn = false,
               const std::vector<ReplyRule>& rules = {})
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        StoreSettings("127.0.0.1", QString::number(server.serverPort()));
        saveMessages(messages);
        saveReplies(repliesOn, rules);
        program = std::make_unique<Program>();
        window = program->mainWindow;
        control<QToolButton>(window, "connectButton")->click();
        ASSERT_TRUE(program->WaitFor(
            [&] { return window->isConnected() && server.hasPendingConnections(); }));
        peer = server.nextPendingConnection();
    }

    QByteArray PeerReceives(qsizetype size, int ms = 5000)
    {
        program->WaitFor([&] { return received.append(peer->readAll()).size() >= size; }, ms);
        return received;
    }

    void ShowPanel()
    {
        if (!control<QAction>(window, "messagesAction")->isChecked())
            control<QAction>(window, "messagesAction")->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(program->WaitFor(
            [&] { return MessageList()->isVisible() && MessageList()->width() > 0; }));
    }
    QListWidget* MessageList() const { return control<QListWidget>(window, "messageList"); }
    void Click(const char* name) { control<QAbstractButton>(window, name)->click(); }
    void Select(int row) { MessageList()->setCurrentRow(row); }

    // The entries in a colour, as text.
    QStringList LinesIn(const QColor& colour) const
    {
        QStringList lines;
        const QStringList all = program->Lines();
        const QList<QColor> colours = program->Colours();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (colours[i] == colour)
                lines << all[i];
        }
        return lines;
    }

    // The dialog the panel opened, filled in by `fill` and confirmed with OK.
    template <typename Fill>
    void AnswerDialog(const char* name, Fill fill)
    {
        QDialog* dialog = nullptr;
        ASSERT_TRUE(program->WaitFor([&] {
            dialog = window->findChild<QDialog*>(name);
            return dialog && dialog->isVisible();
        }));
        fill(dialog);
        control<QDialogButtonBox>(dialog, QString(name).replace("Dialog", "Buttons"))
            ->button(QDialogButtonBox::Ok)
            ->click();
    }

    void AddRule(ReplyMatch match, const QString& pattern, const QString& reply)
    {
        control<QTabWidget>(window, "messagesTabs")->setCurrentIndex(1);
        Click("newRuleButton");
        AnswerDialog("ruleDialog", [&](QDialog* dialog) {
            control<QComboBox>(dialog, "ruleMatchBox")->setCurrentIndex(int(match));
            control<QLineEdit>(dialog, "rulePatternEdit")->setText(pattern);
            control<InputLine>(dialog, "ruleReplyLine")->setText(reply);
        });
    }

    QTcpServer server;
    std::unique_ptr<Program> program;
    MainWindow* window = nullptr;
    QTcpSocket* peer = nullptr;
    QByteArray received;
};

// With the panel hidden the window is the design's; shown, the window grows by the panel and
// the transcript keeps its size; hidden again, all is as it was, and the choice is stored.
TEST_F(Messages, PanelIsHiddenByDefaultAndLeavesTheDesignsWindowAsItIs)
{
    Start();
    auto* dock = control<QDockWidget>(window, "messagesDock");
    EXPECT_TRUE(dock->isHidden());
    EXPECT_FALSE(control<QAction>(window, "messagesAction")->isChecked());
    const QSize size = window->size();
    const QRect transcript = control<TranscriptView>(window, "transcript")->geometry();
    ShowPanel();
    EXPECT_TRUE(program->WaitFor([&] { return dock->isVisible(); }));
    EXPECT_TRUE(program->WaitFor([&] {
        return control<TranscriptView>(window, "transcript")->geometry() == transcript;
    })) << control<TranscriptView>(window, "transcript")->geometry().width();
    EXPECT_GT(window->width(), size.width());
    EXPECT_TRUE(QFile(SettingsFile()).open(QIODevice::ReadOnly));
    control<QAction>(window, "messagesAction")->trigger();
    EXPECT_TRUE(program->WaitFor([&] { return window->size() == size; }));
    EXPECT_EQ(control<TranscriptView>(window, "transcript")->geometry(), transcript);
    ShowPanel();
    program.reset();
    program = std::make_unique<Program>();
    EXPECT_TRUE(control<QAction>(program->mainWindow, "messagesAction")->isChecked());
    EXPECT_TRUE(control<QDockWidget>(program->mainWindow, "messagesDock")->isVisible());
}

struct SendCase {
    const char* label;
    std::function<void(Messages&)> send;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.label; }

class SendsAMessage : public Messages, public testing::WithParamInterface<SendCase> {};

// Every way to send the second message sends it as a typed line would go: escapes expanded,
// CR LF added; a hex message goes as its bytes alone.
TEST_P(SendsAMessage, AsATypedLineWouldGo)
{
    Start({{"hex", true, QByteArray("\0\xff", 2)}, {"get", false, "GET k\\n"}});
    ShowPanel();
    GetParam().send(*this);
    EXPECT_EQ(PeerReceives(8), QByteArray("GET k\r\r\n"));
    EXPECT_EQ(LinesIn(TranscriptColour::Green), QStringList{"GET k\r\r\n"});
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(PeerReceives(10), QByteArray("GET k\r\r\n\0\xff", 10));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SendsAMessage,
    testing::Values(
        SendCase{"CtrlTwo",
                 [](Messages& m) { QTest::keyClick(m.window, Qt::Key_2, Qt::ControlModifier); }},
        SendCase{"SendButton",
                 [](Messages& m) {
                     m.Select(1);
                     m.Click("sendMessageButton");
                 }},
        SendCase{"EnterInTheList",
                 [](Messages& m) {
                     m.Select(1);
                     m.MessageList()->setFocus();
                     QTest::keyClick(m.MessageList(), Qt::Key_Return);
                 }},
        SendCase{"DoubleClick",
                 [](Messages& m) {
                     m.Select(1);
                     QWidget* rows = m.MessageList()->viewport();
                     const QPoint at =
                         m.MessageList()->visualItemRect(m.MessageList()->item(1)).center();
                     QTest::mouseClick(rows, Qt::LeftButton, {}, at);
                     QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
                 }}),
    [](const auto& info) { return std::string(info.param.label); });

// Save Line as Message takes the line as it stands, text or hex; editing, renaming, moving and
// deleting are stored at once and come back in the next run.
TEST_F(Messages, EditsAreStoredAndComeBack)
{
    Start();
    ShowPanel();
    control<InputLine>(window, "inputLine")->setText("PING\\n");
    Click("saveLineButton");
    control<QAction>(window, "hexInputAction")->trigger();
    control<InputLine>(window, "inputLine")->setText("00 ff e9");
    Click("saveLineButton");
    control<QAction>(window, "hexInputAction")->trigger();
    ASSERT_EQ(MessageList()->count(), 2);
    EXPECT_EQ(MessageList()->item(0)->text(), "PING\\n");
    // Renamed in the list, edited in its dialog, moved up, and a third one deleted.
    MessageList()->item(1)->setText("bytes");
    Select(0);
    Click("editMessageButton");
    AnswerDialog("messageDialog", [](QDialog* dialog) {
        control<QLineEdit>(dialog, "messageNameEdit")->setText("ping");
        control<InputLine>(dialog, "messageContentLine")->setText("PING now");
        emit control<InputLine>(dialog, "messageContentLine")->textEdited("PING now");
    });
    Select(1);
    Click("moveUpButton");
    control<InputLine>(window, "inputLine")->setText("gone");
    Click("saveLineButton");
    Select(2);
    Click("deleteMessageButton");
    const std::vector<SavedMessage> expected{{"bytes", true, "\x00\xff\xe9"},
                                             {"ping", false, "PING now"}};
    program.reset();
    MessageStore store;
    loadMessageStore(store);
    EXPECT_EQ(store.messages[0].bytes, QByteArray("\0\xff\xe9", 3));
    EXPECT_EQ(store.messages[0].name, "bytes");
    EXPECT_TRUE(store.messages[0].hex);
    EXPECT_EQ(store.messages[1], expected[1]);
    EXPECT_EQ(store.messages.size(), 2u);
    program = std::make_unique<Program>();
    EXPECT_EQ(control<QListWidget>(program->mainWindow, "messageList")->item(1)->text(), "ping");
}

// Hex that is not hex is told in the dialog, which stays; the message is as it was.
TEST_F(Messages, EditRefusesHexThatIsNotHex)
{
    Start({{"m", false, "x"}});
    ShowPanel();
    Select(0);
    Click("editMessageButton");
    AnswerDialog("messageDialog", [](QDialog* dialog) {
        control<QCheckBox>(dialog, "messageHexBox")->setChecked(true);
        control<InputLine>(dialog, "messageContentLine")->setText("0g");
    });
    ASSERT_EQ(program->ui.boxes.size(), 1);
    EXPECT_TRUE(program->ui.boxes[0].text.startsWith("Not a hex line: "));
    EXPECT_TRUE(window->findChild<QDialog*>("messageDialog")->isVisible());
    window->findChild<QDialog*>("messageDialog")->reject();
    MessageStore store;
    loadMessageStore(store);
    EXPECT_EQ(store.messages, (std::vector<SavedMessage>{{"m", false, "x"}}));
}

// Exported as plain text and imported back, the messages are the same bytes; a file with a fault
// is told and imports nothing.
TEST_F(Messages, ExportAndImportRoundTrip)
{
    const std::vector<SavedMessage> messages{{"get", false, "GET k\\n"},
                                             {"zero", true, QByteArray("a\0b", 3)},
                                             {"latin", false, "caf\xE9"}};
    Start(messages);
    ShowPanel();
    QTemporaryDir folder;
    const QString file = folder.filePath("messages.txt");
    program->ui.fileAnswers.push_back(file);
    Click("exportMessagesButton");
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("\nname: get\ntext: GET k\\n\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nname: zero\nhex: 61 00 62\n"));
    program->ui.fileAnswers.push_back(file);
    Click("importMessagesButton");
    EXPECT_TRUE(program->ui.fileDialogs.back().existingFile);
    ASSERT_EQ(MessageList()->count(), 6);
    MessageStore store;
    loadMessageStore(store);
    EXPECT_EQ(std::vector<SavedMessage>(store.messages.begin() + 3, store.messages.end()),
              messages);

    const QString broken = folder.filePath("broken.txt");
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("name: a\ntext: b\n\nname: c\nhex: zz\n");
    bad.close();
    program->ui.fileAnswers.push_back(broken);
    Click("importMessagesButton");
    ASSERT_FALSE(program->ui.boxes.isEmpty());
    EXPECT_TRUE(program->ui.boxes.back().text.contains("line 5:"))
        << program->ui.boxes.back().text.toStdString();
    EXPECT_EQ(MessageList()->count(), 6);
}

// K times at the interval, then done; until stopped, the Stop command ends it; a closed session
// stops it with a line.
TEST_F(Messages, RepeatSendsKTimesAndStops)
{
    Start({{"tick", false, "T"}});
    ShowPanel();
    Select(0);
    control<QSpinBox>(window, "repeatIntervalBox")->setValue(10);
    control<QSpinBox>(window, "repeatCountBox")->setValue(5);
    Click("repeatButton");
    EXPECT_EQ(PeerReceives(15), QByteArray("T\r\n").repeated(5));
    EXPECT_TRUE(program->WaitFor(
        [&] { return program->Lines().contains("*** Repeat done: \"tick\" sent 5 times"); }));
    EXPECT_FALSE(control<QAction>(window, "stopRepeatAction")->isEnabled());
    EXPECT_EQ(control<QPushButton>(window, "repeatButton")->text(), "Repeat");

    control<QSpinBox>(window, "repeatCountBox")->setValue(0);
    Click("repeatButton");
    EXPECT_TRUE(control<QAction>(window, "stopRepeatAction")->isEnabled());
    EXPECT_EQ(control<QPushButton>(window, "repeatButton")->text(), "Stop");
    EXPECT_TRUE(control<QLabel>(window, "repeatStateLabel")
                    ->text()
                    .startsWith("Repeating \"tick\": sent "));
    PeerReceives(15 + 9);
    control<QAction>(window, "stopRepeatAction")->trigger();
    const qsizetype sent = LinesIn(TranscriptColour::Green).size();
    EXPECT_TRUE(
        program->Lines().contains(QString("*** Repeat stopped after %1 sends").arg(sent - 5)));
    QTest::qWait(50);
    EXPECT_EQ(LinesIn(TranscriptColour::Green).size(), sent);

    Click("repeatButton");
    PeerReceives(received.size() + 3);
    peer->close();
    EXPECT_TRUE(program->WaitFor([&] { return !window->isConnected(); }));
    const QStringList lines = program->Lines();
    EXPECT_TRUE(lines.last().startsWith("*** Repeat stopped: the connection closed after "))
        << lines.last().toStdString();
    EXPECT_FALSE(control<QAction>(window, "stopRepeatAction")->isEnabled());
}

double Luminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green())
           + 0.0722 * channel(colour.blue());
}

// Off by default: a rule stored on stays quiet until automatic replies are turned on. Then a match
// split across two receives is answered once, in the muted colour of automatic sends.
TEST_F(Messages, RepliesAreOffByDefaultAndMatchAcrossReceives)
{
    Start({}, false, {{true, ReplyMatch::Contains, "PING", false, "PONG"}});
    ShowPanel();
    peer->write("PING");
    ASSERT_TRUE(program->WaitFor([&] { return LinesIn(TranscriptColour::Navy).size() == 1; }));
    QTest::qWait(50);
    EXPECT_TRUE(peer->readAll().isEmpty());
    control<QTabWidget>(window, "messagesTabs")->setCurrentIndex(1);
    control<QCheckBox>(window, "repliesOnBox")->setChecked(true);
    peer->write("xxPI");
    peer->flush();
    ASSERT_TRUE(program->WaitFor([&] { return LinesIn(TranscriptColour::Navy).size() == 2; }));
    peer->write("NGyyPINGPING");
    EXPECT_EQ(PeerReceives(18), QByteArray("PONG\r\n").repeated(3));
    EXPECT_EQ(LinesIn(TranscriptColour::Sage), (QStringList{"PONG\r\n", "PONG\r\n", "PONG\r\n"}));
    // Muted, apart from the four colours, and readable on white.
    for (const QColor& other : {TranscriptColour::Black, TranscriptColour::Navy,
                                TranscriptColour::Green, TranscriptColour::Red})
        EXPECT_NE(TranscriptColour::Sage, other);
    EXPECT_GE(1.05 / (Luminance(TranscriptColour::Sage) + 0.05), 4.5);
}

struct RuleCase {
    const char* label;
    ReplyMatch match;
    QString pattern;
    QByteArray sent;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }

class RuleKinds : public Messages, public testing::WithParamInterface<RuleCase> {};

// A rule made in its dialog answers what it looks for, and only that.
TEST_P(RuleKinds, AnswerWhatTheyLookFor)
{
    Start();
    ShowPanel();
    AddRule(GetParam().match, GetParam().pattern, "OK");
    control<QCheckBox>(window, "repliesOnBox")->setChecked(true);
    peer->write("nothing to see\r\n");
    ASSERT_TRUE(program->WaitFor([&] { return LinesIn(TranscriptColour::Navy).size() == 1; }));
    peer->write(GetParam().sent);
    EXPECT_EQ(PeerReceives(4), "OK\r\n");
    EXPECT_EQ(LinesIn(TranscriptColour::Sage).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RuleKinds,
    testing::Values(RuleCase{"Text", ReplyMatch::Contains, "HELLO\\n", "say HELLO\r!"},
                    RuleCase{"Expression", ReplyMatch::Expression, "id=[0-9]+;", "id=42;"},
                    RuleCase{"HexBytes", ReplyMatch::HexBytes, "00 ff",
                             QByteArray("\x01\x00\xff", 3)}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadRuleCase {
    const char* label;
    ReplyMatch match;
    QString pattern;
    QString told;  // how the box's text starts
};

void PrintTo(const BadRuleCase& c, std::ostream* os) { *os << c.label; }

class BadRules : public Messages, public testing::WithParamInterface<BadRuleCase> {};

// A pattern that cannot be used is told clearly, the dialog stays and no rule is saved.
TEST_P(BadRules, AreToldAndNotSaved)
{
    Start();
    ShowPanel();
    AddRule(GetParam().match, GetParam().pattern, "x");
    ASSERT_EQ(program->ui.boxes.size(), 1);
    EXPECT_TRUE(program->ui.boxes[0].text.startsWith(GetParam().told))
        << program->ui.boxes[0].text.toStdString();
    EXPECT_EQ(control<QListWidget>(window, "ruleList")->count(), 0);
    MessageStore store;
    loadMessageStore(store);
    EXPECT_TRUE(store.rules.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, BadRules,
    testing::Values(BadRuleCase{"Unbalanced", ReplyMatch::Expression, "(ab",
                                "The regular expression does not compile: missing )"},
                    BadRuleCase{"Backreference", ReplyMatch::Expression, "(a)\\1",
                                "The regular expression does not compile: "},
                    BadRuleCase{"MatchesNothing", ReplyMatch::Expression, "x*",
                                "The regular expression matches empty data"},
                    BadRuleCase{"NotHex", ReplyMatch::HexBytes, "0x41", "Not hex bytes: "},
                    BadRuleCase{"Empty", ReplyMatch::Contains, "", "There is nothing to look for"}),
    [](const auto& info) { return std::string(info.param.label); });

// Two programs that answer each other: a rule that fires more than the bound within a second is
// stopped, with a line that says so, and its tick goes.
TEST_F(Messages, GuardStopsARuleThatRunsAway)
{
    Start({}, true, {{true, ReplyMatch::Contains, "PING", false, "PONG"}});
    ShowPanel();
    peer->write(QByteArray("PING").repeated(150));
    const QString stopped =
        "*** Automatic reply 1 stopped: it fired more than 100 times in a second";
    ASSERT_TRUE(program->WaitFor([&] { return program->Lines().contains(stopped); }));
    EXPECT_EQ(PeerReceives(600, 500), QByteArray("PONG\r\n").repeated(100));
    EXPECT_EQ(LinesIn(TranscriptColour::Red), QStringList{stopped});
    EXPECT_EQ(control<QListWidget>(window, "ruleList")->item(0)->checkState(), Qt::Unchecked);
    peer->write("PING");
    QTest::qWait(100);
    EXPECT_EQ(PeerReceives(606, 100).size(), 600);
    MessageStore store;
    loadMessageStore(store);
    EXPECT_FALSE(store.rules[0].enabled);
}

// (a+)+$ over a megabyte of 'a': the matcher works in linear time, so every byte is taken and
// the window answers as it goes on.
TEST_F(Messages, CatastrophicPatternDoesNotFreezeTheWindow)
{
    Start({}, true, {{true, ReplyMatch::Expression, "(a+)+$", false, "A"}});
    peer->write(QByteArray(1 << 20, 'a'));
    auto* transcript = control<TranscriptView>(window, "transcript");
    ASSERT_TRUE(program->WaitFor([&] { return transcript->bytesAdded() >= (1 << 20); }, 60000));
    control<InputLine>(window, "inputLine")->setText("still here");
    QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
    EXPECT_TRUE(program->WaitFor(
        [&] { return received.append(peer->readAll()).endsWith("still here\r\n"); }));
}

struct EndingCase {
    LineEnding ending;
    bool addCrLf;
    QByteArray added;
};

class LineEndings : public Messages, public testing::WithParamInterface<EndingCase> {};

// The connection dialog's line ending is what the "Add CR LF" box adds, to a typed line and to a
// saved message alike; the box off adds nothing.
TEST_P(LineEndings, AreWhatTheBoxAdds)
{
    Start({{"m", false, "saved"}});
    sessionSettings.lineEnding = GetParam().ending;
    sessionSettings.addCrLf = GetParam().addCrLf;
    control<InputLine>(window, "inputLine")->setText("typed");
    QTest::keyClick(control<InputLine>(window, "inputLine"), Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
    const QByteArray expected = "typed" + GetParam().added + "saved" + GetParam().added;
    EXPECT_EQ(PeerReceives(expected.size()), expected);
    QTest::qWait(20);
    EXPECT_EQ(received + peer->readAll(), expected);
}

INSTANTIATE_TEST_SUITE_P(Endings, LineEndings,
                         testing::Values(EndingCase{LineEnding::CrLf, true, "\r\n"},
                                         EndingCase{LineEnding::Lf, true, "\n"},
                                         EndingCase{LineEnding::Cr, true, "\r"},
                                         EndingCase{LineEnding::Lf, false, ""}));

// The letters added to the menus and the panel are none of the design's commands' and menus'.
TEST_F(Messages, AccessLettersClashWithNoneOfTheDesigns)
{
    Start();
    ShowPanel();
    const QString design = "clasoxrmtvh";
    QStringList letters;
    const auto letterOf = [](const QString& text) {
        const qsizetype at = text.indexOf('&');
        return at < 0 || at + 1 >= text.size() ? QString() : text.mid(at + 1, 1).toLower();
    };
    for (const char* name : {"sendFileAction", "stopRepeatAction", "messagesAction"}) {
        const QString letter = letterOf(control<QAction>(window, name)->text());
        EXPECT_TRUE(letter.isEmpty() || !design.contains(letter)) << name;
    }
    for (QWidget* page : {control<QTabWidget>(window, "messagesTabs")->widget(0),
                          control<QTabWidget>(window, "messagesTabs")->widget(1)}) {
        QStringList onPage;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            const QString letter = letterOf(button->text());
            if (letter.isEmpty())
                continue;
            EXPECT_FALSE(design.contains(letter)) << button->objectName().toStdString();
            EXPECT_FALSE(onPage.contains(letter)) << button->objectName().toStdString();
            onPage << letter;
        }
    }
}

}  // namespace

// The transcript's find, keyboard selection and accessible text.
#include "controls/TranscriptAccessible.h"
#include "controls/TranscriptView.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QColor Navy(0, 0, 128);

class TranscriptTools : public testing::Test {
protected:
    void SetUp() override
    {
        view.resize(420, 240);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void Add(const QStringList& lines)
    {
        for (const QString& line : lines)
            view.addLine(line, Navy);
    }

    // Runs one search to its end; the current match (entry -1 when none).
    TranscriptSearch::Match Find(const QString& text, bool matchCase, TranscriptView::FindStep step)
    {
        QSignalSpy done(&view, &TranscriptView::findDone);
        view.find(text, matchCase, step);
        EXPECT_TRUE(done.wait(5000));
        return view.currentMatch();
    }

    QColor CellBackground(int column, int row)
    {
        const qreal width = QFontMetricsF(view.font()).horizontalAdvance(QChar('M'));
        const int height = QFontMetrics(view.font()).lineSpacing();
        return view.viewport()->grab().toImage().pixelColor(int(2 + (column + 0.5) * width),
                                                            row * height + 1);
    }

    TranscriptView view;
};

using Step = TranscriptView::FindStep;
using Match = TranscriptSearch::Match;

struct FindCase {
    const char* name;
    QStringList entries;
    bool hex;
    QString text;
    bool matchCase;
    std::vector<Step> steps;
    std::vector<Match> found;         // after each step
    std::vector<quint32> peers = {};  // of the entries in turn; none when empty
    bool showsPeers = false;
};

class TranscriptFinds : public TranscriptTools, public testing::WithParamInterface<FindCase> {};

TEST_P(TranscriptFinds, StepsThroughTheMatchesAsShown)
{
    const FindCase& c = GetParam();
    for (qsizetype i = 0; i < c.entries.size(); ++i)
        view.addLine(c.entries[i], Navy, c.peers.empty() ? 0 : c.peers[size_t(i)]);
    view.setHexView(c.hex);
    view.setShowsPeers(c.showsPeers);
    for (size_t i = 0; i < c.steps.size(); ++i)
        EXPECT_EQ(Find(c.text, c.matchCase, c.steps[i]), c.found[i]) << "step " << i;
}

const QString Break = QString(14, 'x') + "HELLO";  // the first row of its hex dump ends after "HE"

INSTANTIATE_TEST_SUITE_P(
    Table, TranscriptFinds,
    testing::Values(
        FindCase{"AcrossEntriesAndRound",
                 {"alpha one", "beta", "two alpha"},
                 false,
                 "alpha",
                 false,
                 {Step::Here, Step::Next, Step::Next, Step::Previous},
                 {{0, 0, 5}, {2, 4, 9}, {0, 0, 5}, {2, 4, 9}}},
        FindCase{"TypingOnKeepsTheMatchInPlace",
                 {"abc abd"},
                 false,
                 "ab",
                 false,
                 {Step::Here},
                 {{0, 0, 2}}},
        FindCase{"NotFound",
                 {"alpha", "beta"},
                 false,
                 "gamma",
                 false,
                 {Step::Here, Step::Next},
                 {{}, {}}},
        FindCase{"MatchCase",
                 {"alpha", "ALPHA", "Alpha"},
                 true,
                 "Alpha",
                 true,
                 {Step::Here, Step::Next},
                 {{2, 0, 5}, {2, 0, 5}}},
        FindCase{"AnyCase",
                 {"alpha", "ALPHA", "Alpha"},
                 false,
                 "ALPHA",
                 false,
                 {Step::Here, Step::Next},
                 {{0, 0, 5}, {1, 0, 5}}},
        FindCase{"AnyCaseBeyondAscii",
                 {"ÉCOLE", "école", "ÉCOLE"},
                 false,
                 "École",
                 false,
                 {Step::Here, Step::Next, Step::Previous},
                 {{0, 0, 6}, {1, 0, 6}, {0, 0, 6}}},
        FindCase{"AnyCaseOfCharactersFoldedToOtherLengths",
                 {"ab\u212A\u212Ac STRASSE Ωmega"},
                 false,
                 "kc strasse ω",
                 false,
                 {Step::Here},
                 {{0, 5, 20}}},
        FindCase{"HexTextColumnAcrossARowBreak",
                 {Break},
                 true,
                 "hello",
                 false,
                 {Step::Here},
                 {{0, 14, 19}}},
        FindCase{
            "HexBytesAcrossARowBreak", {Break}, true, "45 4c", false, {Step::Here}, {{0, 15, 17}}},
        FindCase{
            "HexBytesWithoutSpaces", {"ab\r\ncd"}, true, "0d0A", false, {Step::Here}, {{0, 2, 4}}},
        FindCase{"HexViewDoesNotMatchOffsetsOrDigitsAsText",
                 {"zz"},
                 true,
                 "0000",
                 false,
                 {Step::Here},
                 {{}}},
        FindCase{"EveryPeersEntries",
                 {"ping one", "pong", "ping two", "ping none", "ping one again"},
                 false,
                 "ping",
                 false,
                 {Step::Here, Step::Next, Step::Next, Step::Next, Step::Next, Step::Previous},
                 {{0, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {0, 0, 4}, {4, 0, 4}},
                 {1, 2, 3, 0, 1}},
        FindCase{"PeerColumnAsShown",
                 {"ping", "ping", "ping #2"},
                 false,
                 "#2",
                 false,
                 {Step::Here, Step::Next, Step::Next},
                 {{1, 0, 2}, {2, 8, 10}, {1, 0, 2}},
                 {1, 2, 0},
                 true},
        FindCase{"EveryPeersBytesInHex",
                 {"to one", "to two"},
                 true,
                 "74 6f",
                 false,
                 {Step::Here, Step::Next},
                 {{0, 0, 2}, {1, 0, 2}},
                 {1, 2},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptTools, TimesShownAreSearchedAsShown)
{
    Add({"x"});
    view.setTimestampsShown(true);
    const QString time =
        QString::fromLatin1(TranscriptPresentation::timeText(view.entryTime(0))).left(8);
    EXPECT_EQ(Find(time, true, Step::Here), (Match{0, 0, 8}));
}

TEST_F(TranscriptTools, EveryMatchInViewIsHighlightedTheCurrentOneApart)
{
    Add({"ab ab", "xab"});
    const QColor white = CellBackground(2, 0);
    Find("ab", false, Step::Here);
    const QColor current = CellBackground(0, 0);
    EXPECT_NE(current, white);
    EXPECT_EQ(CellBackground(1, 0), current);
    EXPECT_NE(CellBackground(3, 0), white);
    EXPECT_NE(CellBackground(3, 0), current);
    EXPECT_EQ(CellBackground(2, 1), CellBackground(3, 0)) << "in the next entry too";
    EXPECT_EQ(CellBackground(2, 0), white);
    view.endFind();
    EXPECT_EQ(CellBackground(0, 0), white);
}

TEST_F(TranscriptTools, FindScrollsToAMatchOutOfView)
{
    for (int i = 0; i < 500; ++i)
        view.addLine(QString("line %1").arg(i), Navy);
    view.scrollLines(-1000);
    ASSERT_EQ(view.firstVisibleLine(), 0);
    EXPECT_EQ(Find("line 300", true, Step::Here).entry, 300);
    EXPECT_TRUE(view.visibleRows().contains("line 300"));
}

TEST_F(TranscriptTools, ANewKeyCancelsARunningSearch)
{
    // Tens of mebibytes to search, the first text only at the very end.
    const QByteArray filler(64 * 1024, 'f');
    view.addLine(QByteArray("other"), Navy);
    for (int i = 0; i < 512; ++i)
        view.addLine(filler, Navy);
    view.addLine(QByteArray("needle"), Navy);
    QSignalSpy done(&view, &TranscriptView::findDone);
    view.find("needle", true, Step::Here);
    // The next key comes after the search's first slice.
    bool runningAtKey = false;
    QTimer::singleShot(0, &view, [&] {
        runningAtKey = view.findRunning();
        view.find("other", true, Step::Here);
    });
    ASSERT_TRUE(done.wait(10000));
    QTest::qWait(50);
    EXPECT_TRUE(runningAtKey) << "the search goes on in slices";
    ASSERT_EQ(done.size(), 1) << "the first search never reports";
    EXPECT_TRUE(done[0][0].toBool());
    EXPECT_EQ(view.currentMatch(), (Match{0, 0, 5}));
}

// Keyboard selection.

struct KeyCase {
    const char* name;
    qint64 caret;  // where the caret is, nothing selected
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    QString selected;
};

class TranscriptKeys : public TranscriptTools, public testing::WithParamInterface<KeyCase> {};

TEST_P(TranscriptKeys, ExtendTheSelection)
{
    Add({"first line", "second", "third"});
    view.setSelection(GetParam().caret, 0);
    for (const auto& [key, modifiers] : GetParam().keys)
        QTest::keyClick(&view, Qt::Key(key), modifiers);
    EXPECT_EQ(view.selectedText(), GetParam().selected);
}

constexpr auto Shift = Qt::ShiftModifier;
constexpr qint64 End = 23;  // after "third"

INSTANTIATE_TEST_SUITE_P(
    Table, TranscriptKeys,
    testing::Values(
        KeyCase{"ShiftRight",
                0,
                {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}},
                "fir"},
        KeyCase{"ShiftRightThenLeft", 0, {{Qt::Key_Right, Shift}, {Qt::Key_Left, Shift}}, ""},
        KeyCase{"ShiftLeftOverTheBreakBetweenEntries",
                11,
                {{Qt::Key_Left, Shift}, {Qt::Key_Left, Shift}},
                "e\n"},
        KeyCase{"ShiftRightOverTheBreakBetweenEntries",
                10,
                {{Qt::Key_Right, Shift}, {Qt::Key_Right, Shift}},
                "\ns"},
        KeyCase{"ShiftDown", 0, {{Qt::Key_Down, Shift}}, "first line\n"},
        KeyCase{"ShiftDownKeepsTheColumn",
                2,
                {{Qt::Key_Down, Shift}, {Qt::Key_Down, Shift}},
                "rst line\nsecond\nth"},
        KeyCase{"ShiftUp", End, {{Qt::Key_Up, Shift}}, "d\nthird"},
        KeyCase{"ShiftUpOnTheFirstRowGoesToTheStart", 4, {{Qt::Key_Up, Shift}}, "firs"},
        KeyCase{"ShiftEnd", 0, {{Qt::Key_End, Shift}}, "first line"},
        KeyCase{"ShiftHome", End, {{Qt::Key_Home, Shift}}, "third"},
        KeyCase{"ShiftPageDownKeepsTheColumnOnTheLastRow",
                0,
                {{Qt::Key_PageDown, Shift}},
                "first line\nsecond\n"},
        KeyCase{"ShiftPageUpKeepsTheColumnOnTheFirstRow",
                End,
                {{Qt::Key_PageUp, Shift}},
                " line\nsecond\nthird"},
        KeyCase{"ControlA", 5, {{Qt::Key_A, Qt::ControlModifier}}, "first line\nsecond\nthird"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptTools, KeyboardSelectionKeepsTheCaretInView)
{
    for (int i = 0; i < 200; ++i)
        view.addLine(QString("line %1").arg(i, 3, 10, QChar('0')), Navy);
    view.scrollLines(-1000);
    view.setSelection(0, 0);
    const int page = int(view.visibleRows().size());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&view, Qt::Key_PageDown, Shift);
    EXPECT_GT(view.firstVisibleLine(), 0);
    EXPECT_EQ(view.selectedText().count('\n'), 3 * page);
    EXPECT_TRUE(view.visibleRows().contains(QString("line %1").arg(3 * page, 3, 10, QChar('0'))));
}

// Accessibility.

TEST_F(TranscriptTools, ScreenReadersReadTheTextByOffsets)
{
    Add({"first line", "second", "third"});
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), End);
    EXPECT_EQ(text->text(0, End), "first line\nsecond\nthird");
    EXPECT_EQ(text->text(11, 17), "second");
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(13, QAccessible::WordBoundary, &start, &end), "second");
    EXPECT_EQ(std::pair(start, end), std::pair(11, 17));

    EXPECT_EQ(text->selectionCount(), 0);
    view.setSelection(6, 4);
    EXPECT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(6, 10));
    EXPECT_EQ(text->cursorPosition(), 10);
    text->setSelection(0, 11, 17);
    EXPECT_EQ(view.selectedText(), "second");

    view.setHexView(true);
    EXPECT_EQ(text->text(0, 8), "00000000");
    EXPECT_EQ(text->characterCount(), view.characterCount());
}

TEST_F(TranscriptTools, AReaderAskingForEverythingGetsABoundedPart)
{
    const QByteArray filler(64 * 1024, 'f');
    for (int i = 0; i < 64; ++i)
        view.addLine(filler, Navy);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    EXPECT_EQ(text->characterCount(), 64 * (64 * 1024 + 1) - 1);
    EXPECT_EQ(text->text(0, text->characterCount()).size(), 1 << 20);
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(2'000'000, QAccessible::CharBoundary, &start, &end), "f");
    EXPECT_EQ(std::pair(start, end), std::pair(2'000'000, 2'000'001));
}

// New entries are told at once, then at most once an interval: those that came meanwhile are
// told together when it is over, and nothing is told while nothing came.
TEST_F(TranscriptTools, NewEntriesAreToldAtMostOnceAnInterval)
{
    TranscriptAnnouncer announcer(&view, std::chrono::milliseconds(200));
    QSignalSpy told(&announcer, &TranscriptAnnouncer::announced);
    const auto add = [&](const char* line) {
        view.addLine(line, Navy);
        announcer.entryAdded(view.entryCount() - 1);
    };
    add("first");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), "first");
    add("second");
    add("third");
    EXPECT_EQ(told.size(), 1) << "within the interval nothing more is told";
    ASSERT_TRUE(told.wait(2000));
    EXPECT_EQ(told.at(1).at(0).toString(), "second\nthird");
    EXPECT_FALSE(told.wait(500)) << "an interval without entries tells nothing";
    add("fourth");
    ASSERT_EQ(told.size(), 3) << "after a quiet interval the next entry is told at once";
    EXPECT_EQ(told.at(2).at(0).toString(), "fourth");
    // A long entry is told by its end, as much as one announcement reads.
    const QByteArray longLine = QByteArray(2000, 'a') + "end";
    view.addLine(longLine, Navy);
    announcer.entryAdded(view.entryCount() - 1);
    ASSERT_TRUE(told.wait(2000));
    EXPECT_TRUE(told.back().at(0).toString().endsWith("end"));
    EXPECT_LT(told.back().at(0).toString().size(), 1000);
}

}  // namespace

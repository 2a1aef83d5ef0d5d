// The transcript view: entries, what is shown, selection and copy, scrolling, resizing, and large
// content.
#include "controls/TranscriptView.h"

#include "controls/DesignFonts.h"
#include "platform/ui/FontCoverage.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ostream>

// googletest prints failed values through PrintTo, which it finds by argument-dependent lookup.
// QString lives in the global namespace, so both overloads stay outside the anonymous namespaces
// below; moved inside, they would not be found.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
// Rows go on one line with bars between them, so an empty row stays visible in a failure: "a", "",
// "b" prints as a||b.
static void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << texts.join("|").toStdString();
}

namespace {

const QColor Navy(0, 0, 128);
const QColor Green(0, 128, 0);

// Every test gets a new view of its own, already shown. Expected values are mostly worked out from
// the view's own columns and page height rather than written down, because both depend on the font
// metrics of the machine.
class Transcript : public testing::Test {
protected:
    void SetUp() override
    {
        view.resize(420, 240);
        view.show();
        // Several tests grab the view or compare it with the screen, so the window must be exposed
        // before a test body starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void AddLines(int count, const char* format = "line %1")
    {
        for (int i = 0; i < count; ++i)
            view.addLine(QString(format).arg(i, 4, 10, QChar('0')), Navy);
    }

    // The middle of a character cell of the viewport.
    QPoint Cell(int column, int row) const
    {
        // The horizontal position carries no margin, unlike Cells(), so the point lies slightly
        // left of the middle of the drawn cell. A press there counts as the boundary before that
        // character: Cell(6, 0) on "first line" starts a selection at the "l".
        const qreal width = QFontMetricsF(view.font()).horizontalAdvance(QChar('M'));
        const int height = QFontMetrics(view.font()).lineSpacing();
        return QPoint(int((column + 0.5) * width), row * height + height / 2);
    }

    // Positions count displayed characters, with one for each line break, not bytes of the
    // entries. The selection stays set afterwards, so a copy() that follows acts on the same
    // range.
    QString SelectionOf(qint64 start, qint64 length)
    {
        view.setSelection(start, length);
        return view.selectedText();
    }

    // This counts the rows in view at the moment of the call. On a view that is not yet full it
    // gives the number of rows present, not the height of a page, so add enough lines first.
    int PageRows() const { return int(view.visibleRows().size()); }

    // The view as painted, and the part of it that shows `count` cells from a cell on.
    QImage Painted() { return view.viewport()->grab().toImage(); }
    QImage Cells(const QImage& painted, int column, int row, int count) const
    {
        const qreal width = QFontMetricsF(view.font()).horizontalAdvance(QChar('M'));
        const int height = QFontMetrics(view.font()).lineSpacing();
        // Columns start 2 pixels in, while rows start at the top edge. Offsets are cut to whole
        // pixels, so compare pictures of the same column and count in different rows; two
        // different columns may be cut differently. The arithmetic takes one image pixel per
        // widget pixel.
        return painted.copy(int(2 + column * width), row * height, int(count * width), height);
    }
    // Blank means of one colour, whichever it is. An empty picture also counts as blank, so an
    // expectation that something is drawn fails when the cells lie outside the grab.
    static bool Blank(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return false;
        return true;
    }

    TranscriptView view;
};

TEST_F(Transcript, EntriesKeepTheirExactBytesAndColours)
{
    QSignalSpy changed(&view, &TranscriptView::changed);
    // The length is given because the bytes begin with a zero, where a plain C string would end.
    // The last byte opens a two-byte UTF-8 character that is left unfinished, so any decoding on
    // the way in would alter it.
    const QByteArray raw("\x00\xff\r\n\xc3", 5);
    view.addLine(raw, Navy);
    view.addLine(QString::fromUtf8("größe"), Green);
    view.addLine(QByteArray(), Navy);
    view.setDefaultColour(QColor(10, 20, 30));
    // An invalid colour stands for the default, so entry 3 is expected to report the colour set
    // one line before.
    view.addLine("default", QColor());
    ASSERT_EQ(view.entryCount(), 4);
    EXPECT_EQ(view.entryBytes(0), raw);
    // The literal is split because "\x9fe" would be read as one longer hex escape, taking the
    // letter e as another digit.
    EXPECT_EQ(view.entryBytes(1), QByteArray("gr\xc3\xb6\xc3\x9f"
                                             "e"));
    EXPECT_EQ(view.entryBytes(2), QByteArray());
    EXPECT_EQ(view.entryColour(0), Navy);
    EXPECT_EQ(view.entryColour(1), Green);
    EXPECT_EQ(view.entryColour(3), QColor(10, 20, 30));
    // One signal for each addLine, the empty entry included; setDefaultColour adds none to the
    // count.
    EXPECT_EQ(changed.count(), 4);
}

// One entry list is checked in two ways: as the text that selecting everything returns, and as the
// rows on view. The rows need to fit on one page, since visibleRows() leaves out what is scrolled
// away.
struct ShownCase {
    const char* name;
    QList<QByteArray> entries;
    QString text;      // the displayed text, entries separated by line breaks
    QStringList rows;  // the rows in view
};

class TranscriptShows : public Transcript, public testing::WithParamInterface<ShownCase> {};

TEST_P(TranscriptShows, DisplayedTextAndRows)
{
    for (const QByteArray& entry : GetParam().entries)
        view.addLine(entry, Navy);
    // The length runs far past the end and is expected to be cut to the text there is, so the case
    // needs no length of its own.
    EXPECT_EQ(SelectionOf(0, LLONG_MAX), GetParam().text);
    EXPECT_EQ(view.visibleRows(), GetParam().rows);
}

const QString Nul = QString(QChar(0x2400));
const QString Bad = QString(QChar(0xFFFD));

// An unfinished character at the end of an entry is held over if the next entry completes it:
// "x\xe2\x82" shows as "x" and the euro sign appears whole in the next row. In malformed_utf8 the
// trailing \xc3 is followed by \xe2, which cannot continue it, so it shows as a replacement
// character in its own entry. CR, LF and CRLF each make a single break.
INSTANTIATE_TEST_SUITE_P(
    Table, TranscriptShows,
    testing::Values(
        ShownCase{"zero_byte_is_marked_and_ends_nothing",
                  {QByteArray("a\0b", 3)},
                  "a" + Nul + "b",
                  {"a" + Nul + "b"}},
        ShownCase{"malformed_utf8",
                  {"x\xff\xc3", "\xe2\x82\xac"},
                  "x" + Bad + Bad + "\n" + QChar(0x20AC),
                  {"x" + Bad + Bad, QString(QChar(0x20AC))}},
        ShownCase{
            "line_breaks_inside_an_entry", {"a\rb\nc\r\nd"}, "a\nb\nc\nd", {"a", "b", "c", "d"}},
        ShownCase{"each_entry_on_its_own_line", {"one", "two"}, "one\ntwo", {"one", "two"}},
        ShownCase{"empty_entries_are_empty_lines", {"", "x", ""}, "\nx\n", {"", "x", ""}},
        ShownCase{"break_at_the_end_leaves_an_empty_row",
                  {"QUIT\r\n", "next"},
                  "QUIT\n\nnext",
                  {"QUIT", "", "next"}},
        ShownCase{"character_split_across_two_receives_shows_whole_in_the_second",
                  {"x\xe2\x82", "\xac y", "\xf0", "\x9f\x98\x80"},
                  "x\n" + QString::fromUtf8("\u20ac y\n\n\U0001F600"),
                  {"x", QString::fromUtf8("\u20ac y"), "", QString::fromUtf8("\U0001F600")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transcript, LongLinesWrapAtTheViewsWidth)
{
    const int columns = view.columns();
    ASSERT_GT(columns, 20);
    // Two full rows and a remainder of three: at 50 columns, 103 letters give rows of 50, 50 and
    // 3.
    view.addLine(QByteArray(columns * 2 + 3, 'w'), Navy);
    EXPECT_EQ(view.visibleRows(),
              (QStringList{QString(columns, 'w'), QString(columns, 'w'), "www"}));
}

TEST_F(Transcript, AHugeLineIsPaintedASliceAtATimeUntilItsEndIsInView)
{
    const int columns = view.columns();
    // The line fills exactly 1 << 18 rows and "end" takes one more. At 50 columns that is
    // 13,107,203 bytes, far above the 1 MiB that the first paint may read.
    const QByteArray line = QByteArray(columns * (1 << 18), 'h') + "end";
    view.addLine(line, Navy);
    view.viewport()->repaint();
    EXPECT_LT(view.paintedBytes(), 1 << 20) << "of " << line.size();
    // The row count of so long a line arrives later, so the position of the bottom is checked
    // after waiting for it. The total is 262,145 rows, and the top row is that less one page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.rowsCounted(); }));
    view.viewport()->repaint();
    EXPECT_EQ(view.visibleRows().back(), "end");
    EXPECT_EQ(view.firstVisibleLine(), (1 << 18) + 1 - PageRows());
}

// Entries cleared while the counting threads count them: what comes after the clear, of the
// same sizes, is counted as its own text.
TEST_F(Transcript, ClearWhileRowsAreCountedCountsWhatCameAfterAsItIs)
{
    // Noise holds line breaks at irregular places, so its row count differs from that of the same
    // number of letters. A count carried over from before the clear would therefore move the
    // bottom checked below.
    QByteArray noise(8192, '\0');
    // A fixed seed gives the same bytes in each run. The generator relies on unsigned 32-bit
    // wrap-around, and the top byte of its state is taken.
    quint32 seed = 11;
    for (char& byte : noise)
        byte = char((seed = seed * 1664525 + 1013904223) >> 24);
    for (int i = 0; i < 2000; ++i)
        view.addLine(noise, Navy);
    QCoreApplication::processEvents();  // the first entries handed over
    view.clear();
    const int columns = view.columns();
    for (int i = 0; i < 40; ++i)
        view.addLine(QByteArray(8192, 'a'), Navy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rowsCounted(); }));
    view.viewport()->repaint();
    // Rounded up to whole rows: at 50 columns, 8191 + 50 over 50 gives 164 rows per entry. The
    // last of them holds 8192 - 163 * 50 = 42 letters.
    const int rowsEach = (8192 + columns - 1) / columns;
    EXPECT_EQ(view.firstVisibleLine(), 40 * rowsEach - PageRows());
    EXPECT_EQ(view.visibleRows().back(), QString(8192 - (rowsEach - 1) * columns, 'a'));
}

struct SelectCase {
    qint64 start, length;
    QString text;
};

TEST_F(Transcript, SelectionWithinAndAcrossEntriesIsCopied)
{
    // By position: "hello" is 0 to 4, its break 5, "wörld" 6 to 10, the break inside the entry 11,
    // "next" 12 to 15, a break 16 and "end" 17 to 19. The CRLF takes a single position and so does
    // the two-byte ö.
    view.addLine(QString("hello"), Navy);
    view.addLine(QString::fromUtf8("wörld\r\nnext"), Navy);
    view.addLine(QString("end"), Navy);
    // Displayed: "hello\nwörld\nnext\nend".
    const SelectCase cases[] = {{0, 5, "hello"},
                                {3, 5, QString::fromUtf8("lo\nwö")},
                                {6, 5, QString::fromUtf8("wörld")},
                                {11, 1, "\n"},
                                {5, 1, "\n"},
                                {15, 100, "t\nend"},
                                {2, 0, ""},
                                {400, 3, ""}};
    for (const SelectCase& c : cases) {
        EXPECT_EQ(SelectionOf(c.start, c.length), c.text)
            << "start " << c.start << ", length " << c.length;
        // The clipboard gets a known text first, to show that copying an empty selection leaves it
        // as it was instead of emptying it.
        QGuiApplication::clipboard()->setText("before");
        view.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  c.text.isEmpty() ? QString("before") : c.text);
    }
}

TEST_F(Transcript, SetSelectionZeroZeroClearsTheSelection)
{
    view.addLine(QString("some text"), Navy);
    view.setSelection(2, 5);
    ASSERT_EQ(view.selectedText(), "me te");
    view.setSelection(0, 0);
    EXPECT_EQ(view.selectedText(), "");
    // The caret is at the start: a shift-click selects from there.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, Cell(4, 0));
    // Had the caret stayed at position 2 from the earlier selection, this would read "me".
    EXPECT_EQ(view.selectedText(), "some");
}

TEST_F(Transcript, MouseSelectsByDraggingAndReportsEveryRelease)
{
    view.addLine(QString("first line"), Navy);
    view.addLine(QString("second line"), Navy);
    QSignalSpy released(&view, &TranscriptView::mouseReleased);

    // The press sets the anchor at position 6 of the first row and the release comes before column
    // 3 of the second, which gives "line", the break and "sec".
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, Cell(6, 0));
    QTest::mouseMove(view.viewport(), Cell(3, 1));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, Cell(3, 1));
    EXPECT_EQ(view.selectedText(), "line\nsec");
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);

    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, Cell(1, 1));
    EXPECT_EQ(view.selectedText(), "line\nsec")
        << "a right click keeps the selection for the context menu";
    ASSERT_EQ(released.count(), 2);
    EXPECT_EQ(released.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);

    // Shift extends from the anchor of the earlier drag, which the right click left alone. Column
    // 11 is just past the last letter of "second line", so the selection reaches the end of the
    // row.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, Cell(11, 1));
    EXPECT_EQ(view.selectedText(), "line\nsecond line");

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, Cell(2, 1));
    EXPECT_EQ(view.selectedText(), "") << "a click without a drag selects nothing";

    // Column 8 is the "i" of "line", which starts at column 7, so a double click anywhere inside
    // the word takes all of it.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, Cell(8, 1));
    EXPECT_EQ(view.selectedText(), "line");
}

TEST_F(Transcript, DraggingPastTheBottomEdgeScrollsAndExtendsTheSelection)
{
    AddLines(100);
    view.scrollLines(-1000);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, Cell(0, 0));
    // The pointer is moved once, to 20 pixels below the viewport, and then rests there. The rows
    // that follow must scroll by without further mouse events while the button is held.
    QTest::mouseMove(view.viewport(), QPoint(Cell(4, 0).x(), view.viewport()->height() + 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.firstVisibleLine() >= 3; }));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {},
                        QPoint(Cell(4, 0).x(), view.viewport()->height() + 20));
    // Read after the release, since the view may have gone on past row 3 in the meantime. The
    // later comparison needs the position at which scrolling ended.
    const int first = view.firstVisibleLine();
    const QString selected = view.selectedText();
    EXPECT_TRUE(selected.startsWith("line 0000\nline 0001\n")) << selected.toStdString();
    // The selection starts at row 0 while the top has moved down by at least three rows, so it
    // must span more than one page.
    EXPECT_GE(selected.count('\n'), PageRows());
    // Events keep running during this wait, so scrolling that outlived the release would show as a
    // changed top row.
    QTest::qWait(120);
    EXPECT_EQ(view.firstVisibleLine(), first) << "scrolling stops with the release";
}

TEST_F(Transcript, SelectAllKeySelectsEverything)
{
    view.addLine(QString("a"), Navy);
    view.addLine(QString("b"), Navy);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText(), "a\nb");
}

TEST_F(Transcript, ScrollLinesMovesOneRowAndStopsAtBothEnds)
{
    AddLines(100);
    const int page = PageRows();
    ASSERT_GT(page, 3);
    EXPECT_TRUE(view.atBottom());
    EXPECT_EQ(view.firstVisibleLine(), 100 - page);

    struct Step {
        int lines;
        int first;
        bool atBottom;
    };
    // The steps build on one another. With a page of 15 rows the top goes 85, 84, 85, 85, 75, 0,
    // 0, 2, 85: requests beyond either end stop there, and leave no excess for the next step to
    // work off.
    const Step steps[] = {{-1, 99 - page, false},  {1, 100 - page, true},   {1, 100 - page, true},
                          {-10, 90 - page, false}, {-1000, 0, false},       {-1, 0, false},
                          {2, 2, false},           {1000, 100 - page, true}};
    for (const Step& step : steps) {
        view.scrollLines(step.lines);
        EXPECT_EQ(view.firstVisibleLine(), step.first) << "after " << step.lines;
        EXPECT_EQ(view.atBottom(), step.atBottom) << "after " << step.lines;
    }
    view.scrollLines(-1000);
    EXPECT_EQ(view.visibleRows().front(), "line 0000");
}

TEST_F(Transcript, ScrollToBottomBringsBackALineAddedWhileScrolledUp)
{
    AddLines(50);
    view.scrollLines(-20);
    // The top row is the reference here, not the distance to the bottom, which grows by one when
    // the new line arrives.
    const int first = view.firstVisibleLine();
    view.addLine(QString("newest"), Green);
    EXPECT_EQ(view.firstVisibleLine(), first)
        << "adding alone leaves the view where the user put it";
    EXPECT_FALSE(view.atBottom());
    view.scrollToBottom();
    EXPECT_TRUE(view.atBottom());
    EXPECT_EQ(view.visibleRows().back(), "newest");
}

TEST_F(Transcript, ScrollBarFollowsAndMovesTheView)
{
    AddLines(100);
    const int page = PageRows();
    QScrollBar* bar = view.verticalScrollBar();
    // The bar's range is waited for, as it may follow the added lines later. Its maximum is the
    // top row at the bottom position, so bar values and firstVisibleLine() are the same numbers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 100 - page; }));
    EXPECT_EQ(bar->value(), 100 - page);
    bar->setValue(7);
    EXPECT_EQ(view.firstVisibleLine(), 7);
    EXPECT_EQ(view.visibleRows().front(), "line 0007");
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view.firstVisibleLine(), 8);
    // A page step moves by the full number of visible rows with no overlap: from 8 to 8 + page.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view.firstVisibleLine(), 8 + page);
    bar->setValue(bar->maximum());
    EXPECT_TRUE(view.atBottom());
}

TEST_F(Transcript, WheelScrollsAsAScrollArea)
{
    AddLines(100);
    view.scrollLines(-30);
    const int first = view.firstVisibleLine();
    // The rows per notch are a platform setting, so they are asked for. If it is 3, the top goes
    // to first + 3, back to first, then to first - 3.
    const int step = QApplication::wheelScrollLines();
    struct Notch {
        int delta;
        int first;
    };
    for (const Notch& notch :
         {Notch{-120, first + step}, Notch{120, first}, Notch{120, first - step}}) {
        const QPoint at = Cell(2, 2);
        // An angle delta of 120 is one notch, and a negative one scrolls towards the end. The
        // pixel delta is left empty, so the view has just the angle to go by.
        QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, notch.delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        EXPECT_EQ(view.firstVisibleLine(), notch.first) << "after a notch of " << notch.delta;
    }
}

TEST_F(Transcript, ResizeKeepsTheBottomInViewWhenItWas)
{
    // With its four-digit number the text is 56 characters long, enough to need several rows at a
    // width of 200.
    AddLines(60, "a line long enough to wrap in a narrow view, number %1");
    ASSERT_TRUE(view.atBottom());
    const QString last = view.visibleRows().back();
    view.resize(200, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.atBottom());
    const QString lastLine = QString("a line long enough to wrap in a narrow view, number 0059");
    const int columns = view.columns();
    ASSERT_LT(columns, lastLine.size());
    // The integer division finds where the last wrapped row starts. At 25 columns, 55 / 25 * 25 is
    // 50, leaving "r 0059". Subtracting one first matters when the columns divide the length: at
    // 28, 56 / 28 * 28 would point past the end, while 55 / 28 * 28 gives the last full row.
    EXPECT_EQ(view.visibleRows().back(), lastLine.mid((lastLine.size() - 1) / columns * columns));
    view.resize(500, 180);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.atBottom());
    // The row was recorded at a width of 420 and is compared at 500. That holds as long as the
    // last line ends in the same row at both widths, as it does when it fits on one.
    EXPECT_EQ(view.visibleRows().back(), last);
}

struct TopRowCase {
    const char* name;
    int fromWidth, toWidth;
    int entry, row;  // the top row before the resize
};

class TranscriptResize : public Transcript, public testing::WithParamInterface<TopRowCase> {};

TEST_P(TranscriptResize, KeepsTheTextOfTheTopRowOnTopWhenScrolledUp)
{
    view.resize(GetParam().fromWidth, 300);
    const char* format = "a line long enough to wrap in a narrow view, number %1";
    AddLines(60, format);
    // Rounded up: 56 characters at 25 columns make 3 rows. The number is padded with spaces here
    // instead of zeros, which leaves the length the same as that of the added lines.
    const int rowsPerLine =
        int(QString(format).arg(0, 4).size() + view.columns() - 1) / view.columns();
    ASSERT_LT(GetParam().row, rowsPerLine);
    // Going to the top first makes the next scroll an absolute row number. For entry 20, row 2, at
    // 3 rows per line, that is row 62.
    view.scrollLines(-1000);
    view.scrollLines(GetParam().entry * rowsPerLine + GetParam().row);
    const QString before = view.visibleRows().front();
    view.resize(GetParam().toWidth, 300);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.atBottom());
    const QString after = view.visibleRows().front();
    // The row that held the first character in view holds it still.
    const bool kept = GetParam().toWidth > GetParam().fromWidth
                          ? after.contains(before) && after.startsWith("a line")
                          : !after.isEmpty() && before.startsWith(after);
    EXPECT_TRUE(kept) << "before " << before.toStdString() << ", after " << after.toStdString();
}

// Row 2 in the first case is the third piece of a wrapped line, so the old top row does not begin
// with the start of its entry.
INSTANTIATE_TEST_SUITE_P(Table, TranscriptResize,
                         testing::Values(TopRowCase{"wider_from_a_wrapped_row", 200, 500, 20, 2},
                                         TopRowCase{"wider_from_a_first_row", 200, 500, 20, 0},
                                         TopRowCase{"narrower", 500, 200, 20, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transcript, ResizeThatBringsTheBottomIntoViewFollowsItFromThen)
{
    AddLines(30);
    // Scrolled up by three rows, so the view is not following the end before the resize; the
    // taller window is what brings the bottom into view.
    view.scrollLines(-3);
    view.resize(420, 800);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.atBottom());
    // Twice the rows now in view are added, more than the space left below them. A view that kept
    // its top row would end up away from the bottom.
    AddLines(2 * PageRows());
    view.addLine(QString("after the resize"), Green);
    EXPECT_TRUE(view.atBottom());
    EXPECT_EQ(view.visibleRows().back(), "after the resize");
}

TEST_F(Transcript, ALargerFontWrapsAtFewerColumns)
{
    view.addLine(QByteArray(300, 'f'), Navy);
    const int columns = view.columns();
    QFont font = view.font();
    font.setPixelSize(22);
    view.setFont(font);
    // No events are processed after setFont, so the new column count must be in force as soon as
    // the call returns.
    EXPECT_LT(view.columns(), columns * 2 / 3);
    EXPECT_EQ(view.visibleRows().front(), QString(view.columns(), 'f'));
}

TEST_F(Transcript, ReadsAsAFixedPitchTextViewWithAnArrowPointer)
{
    const QFontMetricsF metrics(view.font());
    // Cell() and Cells() multiply the advance of "M" by a column number, which holds for other
    // letters just because the font has one pitch.
    EXPECT_EQ(metrics.horizontalAdvance(QChar('i')), metrics.horizontalAdvance(QChar('M')))
        << "a fixed-pitch font";
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(Transcript, UsesAFontThatHasTheReplacementCharacter)
{
    // QFontInfo tells the font that was actually matched, whereas view.font().family() would
    // repeat the name that was asked for.
    EXPECT_EQ(QFontInfo(view.font()).family(), "DejaVu Sans Mono");
    EXPECT_TRUE(QFontMetrics(view.font()).inFont(QChar(0xFFFD)));
}

// The cell count differs from the character count for wide characters: three CJK characters take 6
// cells and two emoji take 4, while a snowman takes one.
struct GlyphCase {
    const char* name;
    QByteArray leading;  // bytes the font may lack, before a word
    QString shown;       // what they show as
    int cells;           // the cells they take
};

class TranscriptGlyphs : public Transcript, public testing::WithParamInterface<GlyphCase> {};

// The second line is the yardstick: spaces put the same word in the cells where it belongs. If a
// fallback glyph took more or less room than its cells, the word in the first row would be drawn
// shifted and the two pictures would differ.
TEST_P(TranscriptGlyphs, TakeTheirCellsAndLeaveWhatFollowsVisibleAndSelectable)
{
    const GlyphCase& c = GetParam();
    view.addLine(c.leading + " XYZ tail", Navy);
    view.addLine(QByteArray(c.cells + 1, ' ') + "XYZ tail",
                 Navy);  // the same word where it belongs
    ASSERT_EQ(view.visibleRows().front(), c.shown + " XYZ tail");

    const QImage painted = Painted();
    EXPECT_FALSE(Blank(Cells(painted, 0, 0, c.cells))) << "the leading characters are drawn";
    EXPECT_EQ(Cells(painted, c.cells + 1, 0, 8), Cells(painted, c.cells + 1, 1, 8))
        << "the word is drawn in its cells";

    // Column c.cells is the space and c.cells + 1 the "X", so this hits the "Y". The second double
    // click lands on the last cell of the leading run and must take the whole run as one word.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, Cell(c.cells + 2, 0));
    EXPECT_EQ(view.selectedText(), "XYZ");
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, Cell(c.cells - 1, 0));
    EXPECT_EQ(view.selectedText(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, TranscriptGlyphs,
                         testing::Values(GlyphCase{"malformed_bytes", QByteArray(40, '\xff'),
                                                   QString(40, QChar(0xFFFD)), 40},
                                         GlyphCase{"cjk", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                                   QString::fromUtf8("日本語"), 6},
                                         GlyphCase{"emoji", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
                                                   QString::fromUcs4(U"\U0001F600\U0001F600"), 4},
                                         GlyphCase{"snowmen", "\xe2\x98\x83\xe2\x98\x83",
                                                   QString::fromUtf8("☃☃"), 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transcript, ControlBytesAreToldApartAndCopyAsBefore)
{
    const char controls[] = {'\0', '\x01', '\x07', '\x1b', '\x1f', '\x7f'};
    QString expected;
    for (const char control : controls) {
        // The byte is appended as a single char, so the zero byte is stored like the others and
        // does not end the entry.
        view.addLine(QByteArray("a") + control + "b", Navy);
        // Copied text uses the Unicode control pictures: the byte's value is added to 0x2400, so
        // 0x1b becomes U+241B. 0x7f lies outside that run and has its own symbol, U+2421.
        expected += QString("a") + QChar(control == 0x7F ? 0x2421 : 0x2400 + control) + "b\n";
    }
    view.addLine(QByteArray("a  b"), Navy);  // where the b after a control byte belongs
    expected += "a  b";
    EXPECT_EQ(SelectionOf(0, LLONG_MAX), expected);

    const QImage painted = Painted();
    std::vector<QImage> drawn;
    // A control byte takes two cells, columns 1 and 2, which puts the "b" in column 3. The last
    // row, with two spaces in the middle, shows how that "b" should look.
    for (int row = 0; row < int(std::size(controls)); ++row) {
        drawn.push_back(Cells(painted, 1, row, 2));
        EXPECT_FALSE(Blank(drawn.back())) << "row " << row;
        EXPECT_EQ(Cells(painted, 3, row, 1), Cells(painted, 3, int(std::size(controls)), 1))
            << "row " << row;
        // Every pair of rows is compared once, so two control bytes drawn alike fail the test even
        // if both are drawn.
        for (int other = 0; other < row; ++other)
            EXPECT_NE(drawn[size_t(other)], drawn.back()) << "rows " << other << " and " << row;
    }
}

TEST(TranscriptOnDisk, FirstByteOfALongSessionCanBeScrolledToAndCopied)
{
    // Declared before the view, so it is destroyed after it and the folder lasts as long as the
    // view that writes there.
    QTemporaryDir folder;
    TranscriptView view({4096, 1, 1 << 20, folder.path()});
    view.resize(420, 240);
    view.show();
    view.addLine(QString("the very first line"), Navy);
    // About 4 MB are added, while less than 1 MiB may stay in memory. The first line must
    // therefore come back from the file when it is scrolled to and copied.
    for (int i = 0; i < 2000; ++i)
        view.addLine(QByteArray(2000, char('a' + i % 26)), Navy);
    // Once the writer's thread has taken the full blocks, they leave memory.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.bytesHeld() < 1 << 20; })) << view.bytesHeld();
    // Far enough to reach the top from anywhere. One more than INT_MIN is used because INT_MIN
    // itself has no positive counterpart in an int, so negating it would overflow.
    view.scrollLines(INT_MIN + 1);
    EXPECT_EQ(view.visibleRows().front(), "the very first line");
    view.setSelection(0, 9);
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the very ");
}

TEST(TranscriptOnDisk, DroppingTheOldestKeepsTheRowsOfTheNewestCounted)
{
    QTemporaryDir scratch;
    // A plain file stands where the path needs a folder, so "file/vastel" cannot be created. With
    // no place on disk, the view has to drop its oldest entries.
    QFile blocker(scratch.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    TranscriptView view({16384, 1, 128 << 10, scratch.filePath("file/vastel")});
    view.resize(420, 240);
    view.show();
    for (int i = 0; i < 1024; ++i) {
        // The tail of z runs from 0 to 299 letters, so entries differ in their row counts. Counts
        // that slipped to a neighbouring entry after a drop would then change the total.
        view.addLine(QByteArray(1000, char('a' + i % 26)) + "\n" + QByteArray(i % 300, 'z'), Navy);
        QCoreApplication::processEvents();  // the row counting runs between lines
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rowsCounted(); }));
    ASSERT_LT(view.entryCount(), 1024) << "some were dropped";
    // Each line is counted once, not again after every drop behind it.
    EXPECT_LE(view.bytesCounted(), 2 * view.bytesAdded());
    // The rows of the surviving entries are counted afresh and compared with the view's own total.
    // Rows of dropped entries that were still included would put the bottom too far down.
    qint64 rows = 0;
    for (qsizetype i = 0; i < view.entryCount(); ++i)
        rows += transcript::countRows(view.entryBytes(i), view.columns());
    view.scrollToBottom();
    const int page = int(view.visibleRows().size());
    EXPECT_EQ(view.firstVisibleLine(), rows - page);
}

TEST(TranscriptOnDisk, AFolderThatCannotHoldTheFileIsToldInOneRedLine)
{
    QTemporaryDir scratch;
    QFile blocker(scratch.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    TranscriptView view({4096, 1, 16384, scratch.filePath("file/vastel")});
    view.resize(420, 240);
    view.show();
    view.setSelection(0, 1);
    for (int i = 0; i < 100; ++i)
        view.addLine(QByteArray(1000, char('a' + i % 26)), Navy);
    int notices = 0, markers = 0;
    for (qsizetype i = 0; i < view.entryCount(); ++i) {
        const QByteArray bytes = view.entryBytes(i);
        // Each test adds 0 or 1. The two totals must come to exactly one although far more is
        // added than fits, so neither the notice nor the marker may pile up with further drops.
        notices += bytes.startsWith("*** The transcript cannot keep older lines on disk");
        markers += bytes.contains("bytes dropped here");
        if (bytes.startsWith("***")) {
            EXPECT_EQ(view.entryColour(i), QColor(Qt::red)) << bytes.constData();
        }
    }
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(markers, 1);
    // The newest entry survives whole. The last index is 99, and 99 % 26 is 21, so it is made of
    // the letter v.
    EXPECT_EQ(view.entryBytes(view.entryCount() - 1), QByteArray(1000, char('a' + 99 % 26)));
    view.scrollToBottom();
    // What is left after the full rows: at 59 columns, 16 rows take 944 letters and the last one
    // shows 56.
    EXPECT_EQ(view.visibleRows().back(), QString(1000 % view.columns(), QChar('a' + 99 % 26)));
    view.scrollLines(INT_MIN + 1);
    // Row numbers start at the oldest text still kept, so the top is row 0 after drops as well.
    EXPECT_EQ(view.firstVisibleLine(), 0);
}

struct FloodCase {
    const char* name;
    QByteArray chunk;
};

class TranscriptFlood : public Transcript, public testing::WithParamInterface<FloodCase> {};

TEST_P(TranscriptFlood, HoldsFiftyMebibytesInProportionAndPaintsOnlyWhatIsInView)
{
    // The view is sent to the bottom after each added chunk, so the cost of that call is part of
    // what the flood exercises.
    QObject::connect(&view, &TranscriptView::changed, &view, &TranscriptView::scrollToBottom);
    const QByteArray& chunk = GetParam().chunk;
    // 52,428,800 bytes, which with chunks of 8192 makes 6400 entries.
    const qint64 total = 50 << 20;
    qsizetype entries = 0;
    for (qint64 added = 0; added < total; added += chunk.size(), ++entries)
        view.addLine(chunk, Navy);
    view.addLine(QString("the end"), Green);
    // The 7 are the bytes of "the end".
    ASSERT_EQ(view.bytesAdded(), entries * chunk.size() + 7);
    // Allows 5 percent on top of the text plus a fixed 4 MiB, about 59 million bytes here. Storage
    // whose overhead grew with the number of rows or entries would go past it.
    EXPECT_LE(view.bytesHeld(), view.bytesAdded() * 105 / 100 + (4 << 20));

    // Before any row counting has run, painting the bottom reads only the last entries.
    view.viewport()->repaint();
    EXPECT_GT(view.paintedBytes(), 0);
    EXPECT_LE(view.paintedBytes(), 4 * chunk.size());
    EXPECT_EQ(view.visibleRows().back(), "the end");

    // The jump to the top is held to the same limit of four chunks, 32,768 bytes: going there must
    // not mean reading what lies between.
    view.scrollLines(INT_MIN + 1);
    view.viewport()->repaint();
    EXPECT_LE(view.paintedBytes(), 4 * chunk.size());
    EXPECT_EQ(view.firstVisibleLine(), 0);

    view.scrollToBottom();
    const int columns = view.columns();
    // The chunk's rows are counted once and multiplied, as the chunks are identical. There is no
    // wait for rowsCounted() before the check, so the top row must be exact straight after the
    // jump; the extra row is "the end".
    const qint64 rowsPerChunk = transcript::countRows(chunk, columns);
    EXPECT_EQ(view.firstVisibleLine(), entries * rowsPerChunk + 1 - PageRows());
}

// Each line is 78 letters and a CRLF. The 103rd line takes the size from 8160 to 8240 and is then
// cut after 32 letters, so the chunk has the same 8192 bytes as the other case and ends without a
// break.
QByteArray EightyByteLines()
{
    QByteArray chunk;
    while (chunk.size() < 8192)
        chunk += QByteArray(78, 'l') + "\r\n";
    return chunk.left(8192);
}

INSTANTIATE_TEST_SUITE_P(Table, TranscriptFlood,
                         testing::Values(FloodCase{"no_line_breaks", QByteArray(8192, 'n')},
                                         FloodCase{"eighty_byte_lines", EightyByteLines()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(Transcript, TimesAndHexRowsAreWhatIsShownSelectedAndCopiedUntilTurnedOff)
{
    // The default width is too narrow for sixteen bytes in a row beside the time, and the expected
    // rows below assume sixteen.
    view.resize(900, 240);
    view.addLine(QByteArray("Hi\r\n"), Navy);
    view.addLine(QByteArray(17, 'x'), Green);
    const QStringList plain = view.visibleRows();
    view.setTimestampsShown(true);
    // A change of presentation may reach the rows later, so events run for a moment before they
    // are read.
    QTest::qWait(50);
    const QString time = QString::fromLatin1(TranscriptPresentation::timeText(view.entryTime(0)));
    ASSERT_GE(view.visibleRows().size(), 2);
    EXPECT_EQ(view.visibleRows()[0], time + "Hi");
    view.setHexView(true);
    QTest::qWait(50);
    const QStringList rows = view.visibleRows();
    ASSERT_GE(rows.size(), 3);
    // The text column begins 50 characters after the first byte, leaving room for sixteen bytes.
    // Four bytes take 11 characters, hence 39 spaces. Both bytes of the line break show as dots.
    EXPECT_EQ(rows[0], time + "00000000  48 69 0d 0a" + QString(39, ' ') + "Hi..");
    // Seventeen bytes leave one for a second row, at offset 0x10. It is indented by the 13
    // characters of the time, which is printed on the first row of an entry.
    EXPECT_TRUE(rows[2].startsWith(QString(13, ' ') + "00000010  78")) << rows[2].toStdString();
    // Positions follow what is on view: the time takes 0 to 12, so 13 is the first digit of the
    // offset, which is not part of the entry's bytes.
    view.setSelection(13, 8);
    EXPECT_EQ(view.selectedText(), "00000000");
    // The entry itself never changes.
    EXPECT_EQ(view.entryBytes(0), "Hi\r\n");
    view.setHexView(false);
    view.setTimestampsShown(false);
    QTest::qWait(50);
    EXPECT_EQ(view.visibleRows(), plain);
}

// WCAG's contrast ratio of two colours.
double ContrastRatio(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is taken out of its sRGB encoding and then weighted. The
    // weights add up to 1, so white gives 1 and black 0.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class TranscriptContrast : public Transcript, public testing::WithParamInterface<QColor> {};

TEST_P(TranscriptContrast, TimesAndControlBytesReadAgainstTheBackground)
{
    view.setTimestampsShown(true);
    view.addLine(QByteArray("\x01"), GetParam());
    QTest::qWait(50);
    const QImage painted = Painted();
    // The darkest pixel of the time's cells and of the control byte's frame.
    const auto darkest = [](const QImage& cells) {
        // Smoothed glyph edges blend into the background, so the pixel furthest from white stands
        // for the colour of the drawing. If nothing is drawn, this stays white, the ratio is 1 and
        // the check fails.
        QColor found = Qt::white;
        for (int y = 0; y < cells.height(); ++y)
            for (int x = 0; x < cells.width(); ++x)
                if (ContrastRatio(cells.pixelColor(x, y), Qt::white)
                    > ContrastRatio(found, Qt::white))
                    found = cells.pixelColor(x, y);
        return found;
    };
    const int time = int(TranscriptPresentation::TimeSize);
    EXPECT_GE(ContrastRatio(darkest(Cells(painted, 0, 0, time - 1)), Qt::white), 4.5);
    // The control byte starts right after the time and takes two cells. 4.5 is the WCAG minimum
    // for text of normal size.
    EXPECT_GE(ContrastRatio(darkest(Cells(painted, time, 0, 2)), Qt::white), 4.5);
}

INSTANTIATE_TEST_SUITE_P(Table, TranscriptContrast,
                         testing::Values(Navy, Green, QColor(Qt::black), QColor(Qt::red)));

TEST_F(Transcript, KeepsAWhiteBackgroundOnADarkPalette)
{
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    // Set before the view is constructed, so that it starts out under the dark palette, and put
    // back right after its picture is taken because the palette belongs to the whole application.
    QApplication::setPalette(dark);
    TranscriptView fresh;
    fresh.resize(200, 100);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    const QImage painted = fresh.viewport()->grab().toImage();
    QApplication::setPalette(QPalette());
    EXPECT_EQ(painted.pixelColor(5, 5), QColor(Qt::white));
}

// Lines arriving frame by frame shift the picture on the screen and paint only the rows that came
// into view: what the screen shows must stay what painting the whole view shows.
TEST_F(Transcript, CharactersLeftOutOfABusyPaintAreDrawnByTheFramesAfterIt)
{
    // Hundreds of characters never drawn before: more than one paint lays out.
    QString many;
    // The range covers 512 code points.
    for (char32_t c = 0x400; c < 0x600; ++c)
        many += QString::fromUcs4(&c, 1);
    view.addLine(many.toUtf8(), Navy);
    const auto onScreen = [&] {
        // This reads what the window really shows, whereas Painted() renders the view anew.
        // Cutting out the viewport's geometry leaves the scroll bar and frame aside, and the
        // common pixel format makes the two pictures comparable.
        return view.screen()
            ->grabWindow(view.winId())
            .toImage()
            .copy(view.viewport()->geometry())
            .convertToFormat(QImage::Format_RGB32);
    };
    // The screen comes to show what a paint of the whole view shows, however long the laying out
    // takes: a paint lays out at least one new character within its budget, which in the
    // sanitizer build is a few seconds for these hundreds.
    QElapsedTimer waited;
    waited.start();
    // The reference is painted again in each round, since that paint too may leave characters for
    // later. The comparison is repeated after the loop, so running out of time shows as a failure.
    while (onScreen() != Painted().convertToFormat(QImage::Format_RGB32)
           && waited.elapsed() < 30000)
        QTest::qWait(50);
    EXPECT_EQ(onScreen(), Painted().convertToFormat(QImage::Format_RGB32));
}

// Letters of scripts that a system may have no font for: each is the first of its script, so that
// laying one out searches every fallback font.
TEST_F(Transcript, CharactersNoFontHasShowAsTheMissingGlyphBoxInTheFirstPaint)
{
    int missing = 0;
    for (const char32_t c : {U'\u0710', U'\u0780', U'\u0A15', U'\u1780', U'\u0F40', U'\u1000',
                             U'\u0D9A', U'\u1200', U'\u1820', U'\u0800', U'\uA500'}) {
        // Characters that some font does have are passed over, as they would show a real glyph.
        // Those of two cells are left out too, because the boxes are compared one cell at a time.
        if (!ui::someFontHas(c) && transcript::charWidth(c) == 1) {
            view.addLine(QString::fromUcs4(&c, 1).toUtf8(), Navy);
            ++missing;
        }
    }
    // Boxes are compared with each other, which takes at least two.
    if (missing < 2)
        GTEST_SKIP() << "this system has fonts for all but " << missing << " of the scripts";
    const QImage painted = Painted();
    // The first row's box is the model for the rest. It must not be blank, or rows that were
    // merely left undrawn would match each other and pass.
    const QImage box = Cells(painted, 0, 0, 1);
    EXPECT_FALSE(Blank(box));
    for (int row = 1; row < missing; ++row)
        EXPECT_EQ(Cells(painted, 0, row, 1), box) << "row " << row << " of " << missing;
}

TEST_F(Transcript, TheScreenShowsTheRowsInViewWhileLinesArriveFrameByFrame)
{
    const auto onScreen = [&] {
        const QImage window = view.screen()->grabWindow(view.winId()).toImage();
        return window.copy(view.viewport()->geometry()).convertToFormat(QImage::Format_RGB32);
    };
    const auto whole = [&] {
        return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Worked out from the height because the view is still empty, so visibleRows() could not tell
    // how many rows fit.
    const int page = view.viewport()->height() / QFontMetrics(view.font()).lineSpacing();
    struct Step {
        const char* name;
        int lines;
        QByteArray text;
    };
    // The steps pile up in one view, from a partly filled page to one that shifts by a row, by
    // wrapped lines and by more than its height. In the random bytes, the length of 11 takes in
    // the literal's closing zero, so a zero byte is among them.
    const Step steps[] = {
        {"the first rows, the view not full", 3, "first"},
        {"one row more", 1, "one"},
        {"rows that fill the view", page, "fill"},
        {"one row past the bottom", 1, "past"},
        {"wrapped lines of a few rows each", 3, QByteArray(150, 'w')},
        {"random bytes", 2, QByteArray("\x01\xff\xc3\xa9\x7f\t\xe6\x97\xa5z", 11).repeated(12)},
        {"more than a page at once", 2 * page, "many"},
        {"one row again", 1, "last"},
    };
    int number = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.lines; ++i)
            view.addLine(step.text + ' ' + QByteArray::number(number++), i % 2 ? Green : Navy);
        QTest::qWait(60);  // a few frames
        EXPECT_EQ(onScreen(), whole()) << step.name;
    }
    EXPECT_EQ(view.visibleRows().back(), QString("last %1").arg(number - 1));
}

TEST(TranscriptHex, RowsFitTheDesignWidthWithTimesInWholeGroups)
{
    TranscriptView view(designFont("Fixedsys", 11), nullptr);
    // With the time shown, this width has room for eight bytes but not sixteen, so the row falls
    // back to a whole group of eight. A full row of eight is 56 characters long and one of sixteen
    // would be 89.
    view.resize(569, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setTimestampsShown(true);
    view.setHexView(true);
    view.addLine(QByteArray(20, 'h'), Navy);
    QTest::qWait(50);
    const QString time = QString::fromLatin1(TranscriptPresentation::timeText(view.entryTime(0)));
    const QStringList expected = {
        time + "00000000  68 68 68 68 68 68 68 68  hhhhhhhh",
        QString(13, ' ') + "00000008  68 68 68 68 68 68 68 68  hhhhhhhh",
        QString(13, ' ') + "00000010  68 68 68 68" + QString(14, ' ') + "hhhh",
    };
    EXPECT_EQ(view.visibleRows(), expected);
    // Wide enough for sixteen again, the same bytes take one row and a part.
    view.resize(900, 240);
    QTest::qWait(50);
    ASSERT_EQ(view.visibleRows().size(), 2);
    EXPECT_TRUE(view.visibleRows()[1].startsWith(QString(13, ' ') + "00000010  68 68 68 68"));
}

TEST_F(Transcript, HexOffsetsCountEachDirectionAcrossTheSessionUntilCleared)
{
    view.resize(900, 240);
    view.setHexView(true);
    // The two directions differ by colour alone in these calls, and each has its own running
    // offset. The twenty navy bytes take offsets 0 and 0x10, the green entry starts at 0, and the
    // next navy one goes on at 0x14, which is 20.
    view.addLine(QByteArray(20, 'r'), Navy);
    view.addLine(QByteArray("sent"), Green);
    // A status line shows as text even in the hex view and does not advance an offset, or "more"
    // would start later than 0x14.
    view.addStatusLine("*** Connection terminated", Qt::black);
    view.addLine(QByteArray("more"), Navy);
    QTest::qWait(50);
    QStringList offsets;
    for (const QString& row : view.visibleRows())
        offsets << row.left(8);
    EXPECT_EQ(offsets, QStringList({"00000000", "00000010", "00000000", "*** Conn", "00000014"}));
    EXPECT_EQ(view.entryBytes(2), "*** Connection terminated");
    view.clear();
    view.addLine(QByteArray("new"), Navy);
    QTest::qWait(50);
    // value(0) gives an empty string when there are no rows, so the test then fails instead of
    // reading past the list.
    EXPECT_TRUE(view.visibleRows().value(0).startsWith("00000000  6e 65 77"));
}

// The peer column: "#N" (blank without a peer) after the time, in text and hex, selected and
// copied while shown; as wide as the largest number, and gone when turned off.
TEST_F(Transcript, PeerColumnShowsEachEntrysNumberAfterTheTimeUntilTurnedOff)
{
    view.resize(900, 240);
    view.addLine(QByteArray("none"), Navy);
    view.addLine(QByteArray("from one"), Navy, 1);
    view.addStatusLine("*** Peer #2 connected", Qt::black, 2);
    view.addLine(QByteArray("to two\r\nand on and on"), Green, 2);
    QTest::qWait(50);
    const QStringList plain = view.visibleRows();
    view.setShowsPeers(true);
    QTest::qWait(50);
    // The column is three characters wide, "#2" and a space. It stays blank for an entry without a
    // peer and on the later rows of an entry.
    EXPECT_EQ(view.visibleRows(), QStringList({"   none", "#1 from one", "#2 *** Peer #2 connected",
                                               "#2 to two", "   and on and on"}));
    // "   none" takes positions 0 to 6 and its break 7, so 8 is the "#" of the second row. The 19
    // characters are 11 of that row, a break and the 7 of "#2 *** ".
    view.setSelection(8, 19);
    EXPECT_EQ(view.selectedText(), "#1 from one\n#2 *** ");
    view.setTimestampsShown(true);
    QTest::qWait(50);
    const QString time = QString::fromLatin1(TranscriptPresentation::timeText(view.entryTime(1)));
    ASSERT_GE(view.visibleRows().size(), 2);
    EXPECT_EQ(view.visibleRows()[1], time + "#1 from one");
    view.setHexView(true);
    QTest::qWait(50);
    const QStringList rows = view.visibleRows();
    ASSERT_EQ(rows.size(), 5);
    // The first 13 characters are the time, cut off because its value changes from run to run.
    EXPECT_EQ(rows[0].mid(13), "   00000000  6e 6f 6e 65" + QString(39, ' ') + "none");
    EXPECT_EQ(rows[1].mid(13).left(27), "#1 00000000  66 72 6f 6d 20");
    EXPECT_EQ(rows[2].mid(13), "#2 *** Peer #2 connected");
    EXPECT_EQ(rows[3].mid(13).left(15), "#2 00000000  74");
    // The entry has 21 bytes with its CRLF, so five go to a second row. It is indented by 16: 13
    // for the time and 3 for the peer column. Five bytes take 14 characters, hence 36 spaces up to
    // the text.
    EXPECT_EQ(rows[4], QString(16, ' ') + "00000010  6e 64 20 6f 6e" + QString(36, ' ') + "nd on");
    // A number of more digits widens the column for every entry.
    view.setHexView(false);
    view.setTimestampsShown(false);
    view.addLine(QByteArray("ten"), Navy, 10);
    QTest::qWait(50);
    EXPECT_EQ(view.visibleRows().mid(0, 2), QStringList({"    none", "#1  from one"}));
    EXPECT_EQ(view.visibleRows().back(), "#10 ten");
    view.setShowsPeers(false);
    QTest::qWait(50);
    EXPECT_EQ(view.visibleRows(), plain + QStringList({"ten"}));
    // With the column gone, positions count from the bare text again: "none" and its break take 0
    // to 4.
    view.setSelection(5, 8);
    EXPECT_EQ(view.selectedText(), "from one");
    EXPECT_EQ(view.entryPeer(1), 1u);
    EXPECT_EQ(view.entryBytes(1), "from one");
}

// Two peers' entries interleaved: each peer's hex offsets run on in each direction, and one peer's
// entry never takes the end of a character that another's began.
TEST_F(Transcript, EachPeerIsAStreamOfItsOwnInEachDirection)
{
    view.resize(900, 240);
    view.addLine(QByteArray(20, 'a'), Navy, 1);
    // This entry ends in two bytes of a three-byte character. The next one begins with the missing
    // third byte but comes from peer 1, so the two must not be joined.
    view.addLine(QByteArray("b\xe2\x82"), Navy, 2);
    view.addLine(QByteArray("\xac!"), Navy, 1);
    view.addLine(QByteArray("\xe2\x82"), Navy, 2);
    view.addLine(QByteArray("\xac?"), Navy, 2);
    view.addLine(QByteArray("sent"), Green, 2);
    view.addLine(QByteArray("more"), Navy, 1);
    QTest::qWait(50);
    const QStringList text = view.visibleRows();
    ASSERT_EQ(text.size(), 7);
    EXPECT_EQ(text[2], QString::fromUtf8("\ufffd!")) << "peer 1 continues no character of peer 2";
    EXPECT_EQ(text[3], "") << "peer 2's character shows whole in its next entry";
    // Peer 2 sends the last byte in the entry right after its two opening ones, so the character
    // appears there and the row before it stays empty.
    EXPECT_EQ(text[4], QString::fromUtf8("\u20ac?"));
    view.setHexView(true);
    QTest::qWait(50);
    QStringList offsets;
    for (const QString& row : view.visibleRows())
        offsets << row.left(8);
    // Peer 1 counts 20, 2 and 4 navy bytes: 0, 0x10, 0x14, 0x16. Peer 2 counts 3, 2 and 2: 0, 3,
    // 5. Its green entry starts again at 0, because a direction has its own count within a peer.
    EXPECT_EQ(offsets, QStringList({"00000000", "00000010", "00000000", "00000014", "00000003",
                                    "00000005", "00000000", "00000016"}));
}

TEST_F(Transcript, LaterRowsOfAnEntryStartUnderItsTextAfterTheTime)
{
    const int columns = view.columns();
    view.setTimestampsShown(true);
    view.addLine(QByteArray("first\r\nsecond\r\n") + QByteArray(columns, 'w'), Navy);
    QTest::qWait(50);
    const QString time = QString::fromLatin1(TranscriptPresentation::timeText(view.entryTime(0)));
    const QString indent(13, ' ');
    // The indent takes 13 columns from the later rows too, so a run as long as the view is wide
    // breaks after columns - 13 letters and leaves 13 for the next row.
    const QStringList expected = {time + "first", indent + "second",
                                  indent + QString(columns - 13, 'w'), indent + "wwwwwwwwwwwww"};
    EXPECT_EQ(view.visibleRows(), expected);
    // Drawn there, and found there by the mouse.
    const QImage painted = Painted();
    EXPECT_TRUE(Blank(Cells(painted, 0, 1, 13)));
    EXPECT_FALSE(Blank(Cells(painted, 13, 1, 6)));
    // Column 13 is the first letter of "second" and 19 is just past its last, so the mouse must
    // count the indent as part of the row without selecting from it.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, Cell(13, 1));
    QTest::mouseMove(view.viewport(), Cell(19, 1));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, Cell(19, 1));
    EXPECT_EQ(view.selectedText(), "second");
    view.setTimestampsShown(false);
    QTest::qWait(50);
    EXPECT_EQ(view.visibleRows().mid(0, 2), QStringList({"first", "second"}));
}

}  // namespace

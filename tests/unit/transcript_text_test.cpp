// How transcript bytes are decoded for display and wrapped into rows.
#include "controls/TranscriptText.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

// Printers that gtest finds by argument-dependent lookup, so they must be in the namespace of the
// type they print; for QString that is the global one, not the unnamed one below. They make a
// failed comparison show readable text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
// Rows are joined with a bar, so an empty last row shows as a trailing one: "abcd" and "" print as
// abcd|.
static void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << texts.join("|").toStdString();
}
namespace transcript {
// Lives in `transcript` along with WrapPos, because the lookup would not find it elsewhere.
static void PrintTo(const WrapPos& at, std::ostream* out)
{
    *out << "{offset " << at.offset << ", row " << at.row << ", column " << at.column << "}";
}
}  // namespace transcript

namespace {

using namespace transcript;

// Bytes given as a plain literal end at its first zero byte, so cases that contain one pass the
// length explicitly.
struct DecodeCase {
    const char* name;
    QByteArray bytes;
    QString shown;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, ShowsTheBytesAsDisplayedText)
{
    const QByteArray& bytes = GetParam().bytes;
    // The last two arguments are the begin and the end of the range, so this decodes the whole
    // entry.
    EXPECT_EQ(displayedText(bytes, 0, bytes.size()), GetParam().shown);
}

// U+FFFD, the mark displayed in place of malformed bytes.
const QString R = QString(QChar(0xFFFD));

// A sequence cut short counts as one mark: e2 82 before "A" gives a single one. Where the second
// byte can never follow the lead, as in e0 80 80, each byte gets its own, so three appear. Control
// bytes map to U+2400 plus their value, except 7f, which becomes U+2421. Literals are split where
// a letter after a hex escape would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    testing::Values(DecodeCase{"empty", "", ""}, DecodeCase{"ascii", "plain text", "plain text"},
                    DecodeCase{"zero_byte", QByteArray("a\0b", 3),
                               QString("a") + QChar(0x2400) + "b"},
                    DecodeCase{"controls", "\x01\x1b\x7f",
                               QString(QChar(0x2401)) + QChar(0x241B) + QChar(0x2421)},
                    DecodeCase{"tab_kept", "a\tb", "a\tb"}, DecodeCase{"cr_alone", "a\rb", "a\nb"},
                    DecodeCase{"lf_alone", "a\nb", "a\nb"},
                    DecodeCase{"crlf_is_one_break", "a\r\nb", "a\nb"},
                    DecodeCase{"lfcr_is_two_breaks", "a\n\rb", "a\n\nb"},
                    DecodeCase{"cr_crlf", "a\r\r\nb", "a\n\nb"},
                    DecodeCase{"trailing_crlf", "QUIT\r\n", "QUIT\n"},
                    DecodeCase{"two_byte",
                               "gr\xc3\xb6\xc3\x9f"
                               "e",
                               QString::fromUtf8("größe")},
                    DecodeCase{"three_byte", "\xe2\x82\xac", QString(QChar(0x20AC))},
                    DecodeCase{"four_byte", "\xf0\x9f\x98\x80", QString::fromUcs4(U"\U0001F600")},
                    DecodeCase{"lone_continuation",
                               "a\x80"
                               "b",
                               "a" + R + "b"},
                    DecodeCase{"truncated_at_end", "a\xc3", "a" + R},
                    DecodeCase{"truncated_before_ascii",
                               "\xc3"
                               "A",
                               R + "A"},
                    DecodeCase{"truncated_three_byte_is_one_mark",
                               "\xe2\x82"
                               "A",
                               R + "A"},
                    DecodeCase{"truncated_four_byte_is_one_mark",
                               "\xf0\x9f\x98"
                               "A",
                               R + "A"},
                    DecodeCase{"overlong_two_byte", "\xc0\x80", R + R},
                    DecodeCase{"overlong_three_byte", "\xe0\x80\x80", R + R + R},
                    DecodeCase{"surrogate", "\xed\xa0\x80", R + R + R},
                    DecodeCase{"above_unicode", "\xf4\x90\x80\x80", R + R + R + R},
                    DecodeCase{"invalid_leads", "\xf5\xfe\xff", R + R + R},
                    DecodeCase{"malformed_then_break", "\xe2\r\n", R + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decodes one unit from each case and checks its kind, its width in cells and that it uses up all
// the bytes. The cases on either side of a wide range catch a limit that is off by one.
TEST(Decoding, WideCharactersAndControlBytesTakeTwoCells)
{
    struct {
        QByteArray bytes;
        Unit::Kind kind;
        int width;
    } const cases[] = {
        {"a", Unit::Glyph, 1},
        {"\xc3\xb6", Unit::Glyph, 1},          // ö
        {"\xe2\x98\x83", Unit::Glyph, 1},      // snowman, narrow
        {"\xef\xbf\xbd", Unit::Glyph, 1},      // U+FFFD as sent
        {"\xff", Unit::Glyph, 1},              // malformed, shown as U+FFFD
        {"\xe6\x97\xa5", Unit::Glyph, 2},      // CJK
        {"\xea\xb0\x80", Unit::Glyph, 2},      // Hangul
        {"\xef\xbc\xa1", Unit::Glyph, 2},      // full-width A
        {"\xe1\x83\xbf", Unit::Glyph, 1},      // U+10FF, before the first wide range
        {"\xe1\x84\x80", Unit::Glyph, 2},      // U+1100, its first
        {"\xe1\x85\x9f", Unit::Glyph, 2},      // U+115F, its last
        {"\xe1\x85\xa0", Unit::Glyph, 1},      // U+1160
        {"\xef\xbf\xa6", Unit::Glyph, 2},      // U+FFE6, the last wide one below U+10000
        {"\xef\xbf\xa7", Unit::Glyph, 1},      // U+FFE7
        {"\xf0\x9f\x98\x80", Unit::Glyph, 2},  // emoji
        {"\xf0\xa0\x80\x80", Unit::Glyph, 2},  // CJK extension B
        {QByteArray(1, '\0'), Unit::Control, 2},
        {"\x1b", Unit::Control, 2},
        {"\x7f", Unit::Control, 2},
    };
    for (const auto& c : cases) {
        const Unit unit = decodeUnit(c.bytes, 0);
        EXPECT_EQ(unit.kind, c.kind) << c.bytes.toHex().constData();
        EXPECT_EQ(unit.width, c.width) << c.bytes.toHex().constData();
        EXPECT_EQ(unit.size, c.bytes.size()) << c.bytes.toHex().constData();
    }
    // controlByte() reverses the mapping to the displayed symbol, including 7f, whose symbol does
    // not follow the simple offset of the others.
    EXPECT_EQ(controlByte(decodeUnit(QByteArray(1, '\0'), 0).shown), 0);
    EXPECT_EQ(controlByte(decodeUnit("\x1b", 0).shown), 0x1B);
    EXPECT_EQ(controlByte(decodeUnit("\x7f", 0).shown), 0x7F);
}

// The reference side decodes with decodeUnit() alone, so any shortcut taken by displayedText() has
// to give the same text.
TEST(Decoding, QuickPathsAgreeWithUnitByUnitDecoding)
{
    // Random bytes, decoded in one go, against the text of each unit in turn.
    QRandomGenerator random(7);
    // The fixed seed makes every run see the same bytes. Lengths go from 1 to 299, as the upper
    // limit of bounded() is excluded.
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(random.bounded(1, 300), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.bounded(256));
        QString expected;
        for (qsizetype at = 0; at < bytes.size();) {
            const Unit unit = decodeUnit(bytes, at);
            // A break is added as a newline whatever bytes it came from, so CR, LF and CR LF all
            // add one character.
            expected +=
                unit.kind == Unit::Break ? QString("\n") : QString::fromUcs4(&unit.shown, 1);
            // Moves on by the unit's own size, which is at least one byte even for malformed
            // input; otherwise the loop would not end.
            at += unit.size;
        }
        ASSERT_EQ(displayedText(bytes, 0, bytes.size()), expected) << bytes.toHex().constData();
    }
}

TEST(Decoding, PartOfAnEntryFromAUnitBoundaryShowsAsInTheWhole)
{
    // The offsets are: a at 0, ö at 1 and 2, CR LF at 3 and 4, b at 5, and the cut-off character
    // at 6 and 7. The range 1 to 5 thus holds ö and the break, and 5 to 8 holds b and one mark.
    const QByteArray bytes = "a\xc3\xb6\r\nb\xe2\x82";
    EXPECT_EQ(displayedText(bytes, 1, 5), QString::fromUtf8("ö\n"));
    EXPECT_EQ(displayedText(bytes, 5, bytes.size()), QString("b") + R);
}

// Characters are counted as QString counts them, in UTF-16 units, so an emoji is two and a CR LF
// is one.
struct SkipCase {
    const char* name;
    QByteArray bytes;
    qint64 chars;
    qsizetype offset;  // where the walk stops
    qint64 left;       // characters it could not pass
};

class Skipping : public testing::TestWithParam<SkipCase> {};

TEST_P(Skipping, PassesWholeUnitsByTheirCharacters)
{
    // A copy, because skipChars() reduces its argument by what it passed and leaves the remainder
    // there.
    qint64 chars = GetParam().chars;
    EXPECT_EQ(skipChars(GetParam().bytes, 0, chars), GetParam().offset);
    EXPECT_EQ(chars, GetParam().left);
}

// One character into an emoji stops at offset 0 with 1 left, because a unit is never split. Three
// characters pass the emoji and the x and stop at offset 5. Running out of bytes also leaves a
// remainder: 5 over "ab" leaves 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Skipping,
    testing::Values(SkipCase{"within_ascii", "abcdef", 2, 2, 0},
                    SkipCase{"past_the_end", "ab", 5, 2, 3},
                    SkipCase{"crlf_is_one_character", "a\r\nb", 2, 3, 0},
                    SkipCase{"multibyte", "\xc3\xb6x", 1, 2, 0},
                    SkipCase{"pair_does_not_fit", "\xf0\x9f\x98\x80x", 1, 0, 1},
                    SkipCase{"pair_is_two", "\xf0\x9f\x98\x80x", 3, 5, 0},
                    SkipCase{"malformed_counts_per_mark", "\xe0\x80\x80z", 3, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows of bytes as drawn, by laying out one row after the other, each after its indent.
QStringList RowsOf(QByteArrayView bytes, int columns, int indent = 0)
{
    QStringList rows;
    qsizetype start = 0;
    for (;;) {
        const Row row = layRow(bytes, columns, start, indent);
        rows << QString(row.indent, ' ') + row.text;
        // Reaching the end is not enough: after a closing break one more, empty row follows.
        // "abcd\r\n" therefore gives "abcd" and "", while "abcd" gives one row even though it
        // fills the width.
        if (!row.broken && row.next >= bytes.size())
            return rows;
        start = row.next;
    }
}

// The expected rows include the spaces of their indent, in the form RowsOf() builds them.
struct WrapCase {
    const char* name;
    QByteArray bytes;
    int columns;
    QStringList rows;
    int indent = 0;  // of the rows after the first
};

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, LaysTheBytesOutInRows)
{
    const WrapCase& c = GetParam();
    EXPECT_EQ(RowsOf(c.bytes, c.columns, c.indent), c.rows);
    // The row count is also found by walk(), which lays nothing out, so both ways of wrapping must
    // agree. Its row is counted from zero, hence the one added.
    EXPECT_EQ(walk(c.bytes, c.columns, {}, NoRow, c.bytes.size(), c.indent).row + 1, c.rows.size());
}

// Tab stops are eight columns apart from the row's left edge, the indent included: "12:" is
// followed by five spaces, and "cd" after an indent of 3 by three. A tab is clipped at the edge,
// so "abcdef" in 8 columns gets two spaces. A wide character alone on its row stays there even if
// it does not fit, since moving it on would never end.
INSTANTIATE_TEST_SUITE_P(
    Table, Wrapping,
    testing::Values(
        WrapCase{"empty", "", 4, {""}}, WrapCase{"exactly_full", "abcd", 4, {"abcd"}},
        WrapCase{"one_over", "abcde", 4, {"abcd", "e"}},
        WrapCase{"full_then_break", "abcd\r\n", 4, {"abcd", ""}},
        WrapCase{"breaks", "ab\ncd\rde\r\nf", 4, {"ab", "cd", "de", "f"}},
        WrapCase{"only_breaks", "\r\n\r\n", 3, {"", "", ""}},
        WrapCase{"tab_to_stop", "a\tb", 12, {"a       b"}},
        WrapCase{"tab_clipped_at_edge", "abcdef\tg", 8, {"abcdef  ", "g"}},
        WrapCase{"tab_after_full_row", "\t\t", 4, {"    ", "    "}},
        WrapCase{"multibyte_one_column_each",
                 "\xc3\xb6\xc3\xb6\xc3\xb6",
                 2,
                 {QString::fromUtf8("öö"), QString::fromUtf8("ö")}},
        WrapCase{"control_byte_two_columns",
                 QByteArray("a\0b", 3),
                 3,
                 {QString("a") + QChar(0x2400), "b"}},
        WrapCase{"control_byte_moves_to_the_next_row",
                 QByteArray("a\x1b"
                            "b",
                            3),
                 2,
                 {"a", QChar(0x241B), "b"}},
        WrapCase{"wide_two_columns",
                 "\xe6\x97\xa5\xe6\x9c\xac"
                 "ab",
                 4,
                 {QString::fromUtf8("日本"), "ab"}},
        WrapCase{"wide_moves_to_the_next_row",
                 "a\xe6\x97\xa5"
                 "b",
                 2,
                 {"a", QString::fromUtf8("日"), "b"}},
        WrapCase{"emoji_two_columns", "\xf0\x9f\x98\x80x", 3, {QString::fromUcs4(U"\U0001F600x")}},
        WrapCase{"wide_fills_a_narrow_row",
                 "\xe6\x97\xa5\xe6\x97\xa5",
                 1,
                 {QString::fromUtf8("日"), QString::fromUtf8("日")}},
        WrapCase{"malformed_one_column_each", "\xff\xff\xff", 2, {R + R, R}},
        WrapCase{"one_column", "abc", 1, {"a", "b", "c"}},
        WrapCase{"indented_after_a_break", "12:00 ab\r\ncd", 10, {"12:00 ab", "      cd"}, 6},
        WrapCase{"indented_when_wrapped",
                 "12:00 abcdefghij",
                 10,
                 {"12:00 abcd", "      efgh", "      ij"},
                 6},
        WrapCase{"indent_and_a_tab", "12:\tab\ncd\te", 10, {"12:     ab", "   cd   e"}, 3},
        WrapCase{"wide_fills_an_indented_row",
                 "ab\xe6\x97\xa5\xe6\x97\xa5",
                 3,
                 {QString::fromUtf8("ab"), QString::fromUtf8("  日"), QString::fromUtf8("  日")},
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Row starts by the plain rule, one unit at a time; rows after the first start at `indent`.
std::vector<qsizetype> ReferenceRowStarts(QByteArrayView bytes, int columns, int indent = 0)
{
    // Even empty input has one row, starting at 0.
    std::vector<qsizetype> starts{0};
    qint64 column = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const Unit unit = decodeUnit(bytes, at);
        // Advanced before the unit is judged: a break starts the next row behind itself, while a
        // wrapped unit has to subtract its size again to start the row at itself.
        at += unit.size;
        if (unit.kind == Unit::Break) {
            starts.push_back(at);
            column = indent;
            continue;
        }
        // The first row is not indented, so its leftmost column is 0; every later row begins at
        // the indent.
        const qint64 rowStart = starts.size() > 1 ? indent : 0;
        // A tab wraps only from a full row, as it can shrink to fit. Any other unit wraps when it
        // would pass the edge, unless it is the first on its row. With 2 columns, "a日b" puts 日 on
        // row two, since 1 + 2 is over 2, and b on row three.
        const bool wraps = unit.kind == Unit::Tab
                               ? column >= columns
                               : column > rowStart && column + unit.width > columns;
        if (wraps) {
            starts.push_back(at - unit.size);
            column = indent;
        }
        // In 10 columns, a tab at column 3 takes 5 and one at column 8 takes the remaining 2. The
        // indent must be less than the columns, or nothing would be left for a tab after a wrap.
        column += unit.kind == Unit::Tab ? std::min<qint64>(8 - column % 8, columns - column)
                                         : unit.width;
    }
    return starts;
}

QByteArray RandomBytes(QRandomGenerator& random, int size)
{
    // Whole characters, controls, breaks and cut-off or invalid sequences. Pieces may join up: e2
    // 82 followed by 80 becomes a valid character, and a lone CR followed by LF becomes a single
    // break.
    static const QByteArray pieces[] = {"a",
                                        "bc",
                                        "def ",
                                        "\t",
                                        "\r",
                                        "\n",
                                        "\r\n",
                                        "\xc3\xb6",
                                        "\xe2\x82\xac",
                                        "\xf0\x9f\x98\x80",
                                        "\x80",
                                        "\xe2\x82",
                                        "\xff",
                                        QByteArray(1, '\0'),
                                        "\x1b",
                                        "\xe6\x97\xa5",
                                        "\xc3",
                                        "\xed\xa0",
                                        "\xf0\x9f\x98",
                                        "\xf4\x8f\xbf",
                                        "\xe0\xa0",
                                        "\xe0\x9f",
                                        "\xf0\x8f",
                                        "\xf4\x90",
                                        "\xee\x80"};
    QByteArray bytes;
    // The last piece is added whole, so the result may be up to three bytes longer than asked, the
    // longest piece having four.
    while (bytes.size() < size)
        bytes += pieces[random.bounded(int(std::size(pieces)))];
    // Every other time, some bytes of any value, for the quick paths of random data.
    if (random.bounded(2))
        for (char& c : bytes)
            if (random.bounded(3) == 0)
                c = char(random.bounded(256));
    return bytes;
}

// Random rounds of mixed bytes, each walked and laid out at random widths and, when `indents`,
// with rows after the first indented by some columns less than the row.
void ExpectTheFastWalkToAgreeWithThePlainRule(quint32 seed, bool indents)
{
    // Seeded by the caller with a constant, so the round named in a failure message can be
    // reproduced.
    QRandomGenerator random(seed);
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = RandomBytes(random, random.bounded(1, 200));
        // Narrow rows wrap often; wide ones wrap deep inside the sixteen-byte blocks of random
        // bytes.
        const int columns = round % 2 ? random.bounded(1, 14) : random.bounded(14, 150);
        // From 0 to one less than the columns, which leaves each row at least one column for text.
        const int indent = indents ? random.bounded(columns) : 0;
        const std::vector<qsizetype> starts = ReferenceRowStarts(bytes, columns, indent);
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ", columns " << columns << ", indent " << indent);
        // The plain rule's list has one start per row, so its size must equal the walk's last row
        // plus one.
        ASSERT_EQ(walk(bytes, columns, {}, NoRow, bytes.size(), indent).row + 1,
                  qint64(starts.size()));
        // countRows() takes no indent, so it is comparable only when there is none.
        if (indent == 0)
            ASSERT_EQ(countRows(bytes, columns), qint64(starts.size()));
        for (qint64 row = 0; row < qint64(starts.size()); ++row) {
            // Walks from the beginning to a given row and must stop exactly at that row's first
            // byte, which layRow() then uses as its start.
            const WrapPos start = walk(bytes, columns, {}, row, bytes.size(), indent);
            ASSERT_EQ(start.offset, starts[row]) << "row " << row;
            ASSERT_EQ(start.row, row);
            const Row laid = layRow(bytes, columns, start.offset, indent);
            // A row ends where the next one starts, and the last row ends with the bytes.
            const qsizetype next = row + 1 < qint64(starts.size()) ? starts[row + 1] : bytes.size();
            ASSERT_EQ(laid.next, next) << "row " << row;
            // Every unit of the row is found on it; a walk stopped there can go on to the end.
            for (const RowCell& cell : laid.cells) {
                // Walking to a byte offset must give the same row and column as the layout did, so
                // a position found either way means the same cell.
                const WrapPos at = walk(bytes, columns, {}, NoRow, cell.offset, indent);
                ASSERT_EQ(at.row, row) << "offset " << cell.offset;
                ASSERT_EQ(at.column, cell.column) << "offset " << cell.offset;
                // The position serves as the starting point of another walk. Its row and column
                // have to carry everything needed to continue, or the final count would differ.
                ASSERT_EQ(walk(bytes, columns, at, NoRow, bytes.size(), indent).row + 1,
                          qint64(starts.size()));
            }
        }
    }
}

TEST(Wrapping, FastWalkAgreesWithThePlainRuleOnMixedBytes)
{
    ExpectTheFastWalkToAgreeWithThePlainRule(20260101, false);
}

TEST(Wrapping, FastWalkAgreesWithThePlainRuleUnderAnIndent)
{
    ExpectTheFastWalkToAgreeWithThePlainRule(20260202, true);
}

// Bytes for the walks through windows of 64 bytes: each short piece of a kind at every place
// around the windows' ends, then pieces of the kind and plain bytes at random.
struct WindowCase {
    const char* name;
    std::vector<QByteArray> pieces;
};

// The result is fixed by the case and the seed: first the pieces after measured runs of plain
// bytes, then a random mixture until there are at least 2500 bytes.
QByteArray WindowBytes(const WindowCase& c, quint32 seed)
{
    QByteArray bytes;
    // A piece of up to eight bytes is repeated sixteen times, after 56 to 71 plain bytes, so that
    // its place within the windows keeps shifting. A longer piece appears once, after 56.
    for (const QByteArray& piece : c.pieces)
        for (int before = 56; before < (piece.size() > 8 ? 57 : 72); ++before)
            bytes += QByteArray(before, 'x') + piece;
    QRandomGenerator random(seed);
    while (bytes.size() < 2500) {
        // Between none and three plain letters follow each piece, so pieces often touch and may
        // combine with their neighbours.
        bytes += c.pieces[random.bounded(int(c.pieces.size()))];
        bytes += QByteArray(random.bounded(4), char('a' + random.bounded(26)));
    }
    return bytes;
}

class WindowWalk : public testing::TestWithParam<WindowCase> {};

// Every set of instructions this processor has finds exactly the rows of the portable walk: the
// row count, every row's start, where a walk stopped anywhere ends, and a walk going on from
// there; at widths around the tab stops and the windows' columns, with and without an indent.
TEST_P(WindowWalk, FindsTheRowsOfThePortableWalk)
{
    const QByteArray bytes = WindowBytes(GetParam(), 7);
    // Shorter inputs end in different places within a window: 67 bytes are one window and three
    // bytes more, 130 are two windows and two bytes more. Dropping the last byte can also cut the
    // final sequence short.
    const QByteArray ends[] = {bytes, bytes.left(bytes.size() - 1), bytes.left(64 + 3),
                               bytes.left(130)};
    // Goes through the instruction sets in the order of the enumeration, up to the best this
    // processor has. If the best lies below Ssse3, there is nothing to compare and the loop does
    // not run.
    for (int set = int(WalkInstructions::Ssse3); set <= int(bestWalkInstructions()); ++set) {
        const auto instructions = WalkInstructions(set);
        for (const int columns : {1, 2, 3, 7, 8, 9, 64, 80, 127, 129, 300}) {
            // None, one, and the two largest indents possible. For narrow rows some of these are
            // negative or too large and are skipped; others coincide and simply run twice.
            for (const int indent : {0, 1, columns - 2, columns - 1}) {
                if (indent < 0 || indent >= columns)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << "set " << set << ", columns " << columns << ", indent " << indent);
                // Runs both walks with the same arguments, records any difference, and returns the
                // fast result so that a later walk can continue from it.
                const auto both = [&](QByteArrayView b, WrapPos from, qint64 row, qsizetype stop) {
                    const WrapPos fast =
                        walkWith(instructions, b, columns, from, row, stop, indent);
                    EXPECT_EQ(fast, walkWith(WalkInstructions::Portable, b, columns, from, row,
                                             stop, indent))
                        << "from " << from.offset << ", row " << row << ", stop " << stop;
                    return fast;
                };
                for (const QByteArray& b : ends) {
                    const WrapPos end = both(b, {}, NoRow, b.size());
                    // Every row up to the fiftieth, then in growing steps to save time. The limit
                    // is one row beyond the last, so asking for a row that does not exist can be
                    // compared as well.
                    for (qint64 row = 1; row <= end.row + 1; row += 1 + row / 50)
                        both(b, {}, row, b.size());
                }
                // The stops are 0, 1, 3, 7, 15, 31, 63, 90 and so on. These uneven steps also land
                // inside characters and between CR and LF, where both walks must still agree on
                // the position reached.
                for (qsizetype stop = 0; stop <= bytes.size(); stop += 1 + stop % 37) {
                    const WrapPos reached = both(bytes, {}, NoRow, stop);
                    both(bytes, reached, NoRow, bytes.size());
                    // Besides walking on to the end, stops two rows further, so that a row target
                    // is also tried from a start in the middle of a row.
                    both(bytes, reached, reached.row + 2, bytes.size());
                }
                // Ends the test at the first failing combination; the rest would repeat the same
                // difference for many widths and bury the message.
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

// All 256 values ascending and then descending, 512 bytes in all, so each value is met with its
// next lower and its next higher neighbour behind it.
QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int c = 0; c < 256; ++c)
        bytes += char(c);
    for (int c = 255; c >= 0; --c)
        bytes += char(c);
    return bytes;
}

// Unlike the overload above, draws every byte evenly from all values and has its own generator, so
// each piece depends on its seed and size alone.
QByteArray RandomBytes(quint32 seed, int size)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The rows include the edges of valid UTF-8: c2 80 and df bf are the first and last two-byte
// characters, ed 9f bf is the last before the surrogates, and f4 8f bf bf is the highest of all.
// The printable runs end in a tab, a break, a control or a longer character, so a walk that takes
// plain text in bulk has to stop at the right byte.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowWalk,
    testing::Values(
        WindowCase{"random_bytes", {RandomBytes(1, 64), RandomBytes(2, 200), RandomBytes(3, 9)}},
        WindowCase{"every_byte_value", {AllByteValues()}},
        WindowCase{"text_lines", {"The quick brown fox jumps over the lazy dog.\r\n", "ok\n"}},
        WindowCase{"printable_runs",
                   {QByteArray(15, 'p') + "\t", QByteArray(16, 'q') + "\xc3\xb6",
                    QByteArray(33, 'r') + "\r\n", QByteArray(100, 's') + "\x01",
                    QByteArray(31, 't') + "\xe6\x97\xa5", QByteArray(64, 'u') + "\r"}},
        WindowCase{"two_byte", {"\xc3\xb6", "\xdf\xbf", "\xc2\x80"}},
        WindowCase{"three_and_four_byte",
                   {"\xe2\x82\xac", "\xe6\x97\xa5", "\xef\xbc\xa1", "\xf0\x9f\x98\x80",
                    "\xf4\x8f\xbf\xbf", "\xf0\xa0\x80\x80", "\xef\xbf\xbd"}},
        WindowCase{"cut_short", {"\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xf0\x9f", "\xe6"}},
        WindowCase{"overlong",
                   {"\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xf0\x80\x80\xaf",
                    "\xf0\x8f\xbf\xbf"}},
        WindowCase{"surrogates_and_past_unicode",
                   {"\xed\xa0\x80", "\xed\xbf\xbf", "\xed\x9f\xbf", "\xf4\x90\x80\x80",
                    "\xf5\x80\x80\x80", "\xff\xfe"}},
        WindowCase{"invalid_continuation",
                   {"\x80", "\xbf\x80", "\xc3\x28", "\xe2\x28\xa1", "\xe2\x82\x28",
                    "\xf0\x28\x8c\xbc", "\xf0\x90\x28\xbc", "\xf0\x90\x8c\x28"}},
        WindowCase{"tabs_breaks_and_controls",
                   {"\t", "\t\t", "\r\n", "\r", "\n", "\n\r", "\r\r\n", QByteArray(1, '\0'), "\x1b",
                    "\x7f", "\x01\x1f", "\xe2\r\n", "\xc3\t"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

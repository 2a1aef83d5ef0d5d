// How entries are shown: hex dump rows, times before entries, and which entry byte a shown place
// stands for.
#include "controls/TranscriptPresentation.h"

#include "controls/TranscriptStore.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// A byte's value is also its offset here, so in a dump of AllBytes(256) row 7 starts at 0x70 and
// holds 0x70 to 0x7f. Values stay distinct for counts up to 256.
QByteArray AllBytes(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char(i);
    return bytes;
}

struct HexCase {
    // Ends the generated test's name, so gtest accepts just letters, digits and underscores, and
    // no name twice within one table.
    const char* name;
    QByteArray bytes;
    QList<QByteArray> rows;  // the first rows; every row when `rowCount` is 0
    int rowCount;
};

// TEST_P suites get the instantiation's prefix, here Table/HexRows, so the plain TESTs below can
// use the suite name HexRows without clashing with this fixture.
class HexRows : public testing::TestWithParam<HexCase> {};

TEST_P(HexRows, ShowOffsetSixteenBytesAndTheirTextPerRow)
{
    const HexCase& c = GetParam();
    // Splitting at newlines finds row breaks and nothing else, because a newline in the data shows
    // as a dot in the text column. No newline follows the last row, so there is no empty piece at
    // the end.
    const QList<QByteArray> rows = TranscriptPresentation::hexRows(c.bytes).split('\n');
    // A list of a few leading rows with a row count keeps long dumps short: 256 bytes make 256 /
    // 16 = 16 rows, of which three are spelled out.
    ASSERT_EQ(rows.size(), c.rowCount ? c.rowCount : c.rows.size());
    for (qsizetype i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(rows[i], c.rows[i]) << "row " << i;
    // Rows before the last are full and equally long: 8 offset digits, 2 spaces, 16 * 3 for the
    // bytes, 1 between the groups, 1 before the text and 16 of text make 76. The last row ends
    // with its text and may be shorter. An empty entry has one row, which leaves nothing to check
    // here.
    for (const QByteArray& row : rows.first(rows.size() - 1))
        EXPECT_EQ(row.size(), TranscriptPresentation::HexRowSize);
}

// One full row of bytes, where byte n is the hex digit for n, so the text column shows at once
// which offset a character came from. Adding "g" starts a second row with a single byte.
const QByteArray Sixteen = "0123456789abcdef";

// Short rows pad the byte columns so that the text still starts at column 60: "A" alone stands
// there, just as the first character of a full row does. Empty input keeps its offset and has no
// padding.
INSTANTIATE_TEST_SUITE_P(
    Table, HexRows,
    testing::Values(
        HexCase{"empty", "", {"00000000"}, 0},
        HexCase{"one", "A", {"00000000  41                                                A"}, 0},
        HexCase{"fifteen",
                "Hello, world!\r\n",
                {"00000000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0d 0a     Hello, world!.."},
                0},
        HexCase{"sixteen",
                Sixteen,
                {"00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef"},
                0},
        HexCase{"seventeen",
                Sixteen + "g",
                {"00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef",
                 "00000010  67                                                g"},
                0},
        HexCase{"every_byte",
                AllBytes(256),
                {"00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  ................",
                 "00000010  10 11 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f  ................",
                 "00000020  20 21 22 23 24 25 26 27  28 29 2a 2b 2c 2d 2e 2f   !\"#$%&'()*+,-./"},
                16},
        HexCase{"four_kibibytes",
                QByteArray(4096, 'z'),
                {"00000000  7a 7a 7a 7a 7a 7a 7a 7a  7a 7a 7a 7a 7a 7a 7a 7a  zzzzzzzzzzzzzzzz"},
                256}),
    [](const auto& info) { return std::string(info.param.name); });

// The text column has printable ASCII as it is, up to 0x7e, the tilde. 0x7f and the bytes from
// 0xf0 on become dots, so each byte takes one character whatever its value.
TEST(HexRows, LastRowsOfAllBytesShowHighBytesAsDots)
{
    const QList<QByteArray> rows = TranscriptPresentation::hexRows(AllBytes(256)).split('\n');
    EXPECT_EQ(rows[7],
              "00000070  70 71 72 73 74 75 76 77  78 79 7a 7b 7c 7d 7e 7f  pqrstuvwxyz{|}~.");
    EXPECT_EQ(rows[15],
              "000000f0  f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff  ................");
}

// The lead is 13 characters, so the second row begins with 13 spaces and its offset stands right
// under the first row's.
TEST(HexRows, TheLeadGoesBeforeTheFirstRowAndSpacesBeforeTheOthers)
{
    const QList<QByteArray> rows =
        TranscriptPresentation::hexRows(Sixteen + "g", "12:00:00.000 ").split('\n');
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("12:00:00.000 00000000  30 31"));
    EXPECT_TRUE(rows[1].startsWith("             00000010  67"));
}

struct NarrowCase {
    const char* name;
    int bytesPerRow;
    // The number the first row shows; later rows add bytesPerRow to it. From 0x1ffff0 the second
    // row of sixteen is at 0x200000, which carries through all the lower digits.
    qint64 offset;
    QList<QByteArray> rows;
};

class NarrowHexRows : public testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowHexRows, ShowFewerBytesPerRowInWholeGroupsFromTheEntrysOffset)
{
    const NarrowCase& c = GetParam();
    const QList<QByteArray> rows =
        TranscriptPresentation::hexRows(Sixteen + "g", {}, c.offset, c.bytesPerRow).split('\n');
    EXPECT_EQ(rows, c.rows);
    // Row length follows from the bytes per row: eight take 10 + 8 * 3 + 1 + 8 = 43 characters and
    // four take 10 + 4 * 3 + 1 + 4 = 27. With one group there is no gap in the middle. As before,
    // the last row is exempt.
    for (const QByteArray& row : rows.first(rows.size() - 1))
        EXPECT_EQ(row.size(), TranscriptPresentation::hexRowSize(c.bytesPerRow));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NarrowHexRows,
    testing::Values(
        NarrowCase{"sixteen_from_an_offset",
                   16,
                   0x1ffff0,
                   {"001ffff0  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef",
                    "00200000  67                                                g"}},
        NarrowCase{"eight",
                   8,
                   0,
                   {"00000000  30 31 32 33 34 35 36 37  01234567",
                    "00000008  38 39 61 62 63 64 65 66  89abcdef",
                    "00000010  67                       g"}},
        NarrowCase{"four",
                   4,
                   4,
                   {"00000004  30 31 32 33  0123", "00000008  34 35 36 37  4567",
                    "0000000c  38 39 61 62  89ab", "00000010  63 64 65 66  cdef",
                    "00000014  67           g"}}),
    [](const auto& info) { return std::string(info.param.name); });

class Presentation : public testing::Test {
protected:
    // 09:08:07.654 local time today.
    qint64 Time() const
    {
        // Times are in microseconds since the epoch. The extra 321 lie below the milliseconds
        // shown, so the text must read 09:08:07.654 with them dropped.
        const QDateTime at(QDate::currentDate(), QTime(9, 8, 7, 654));
        return at.toMSecsSinceEpoch() * 1000 + 321;
    }

    TranscriptStore store;
    // Built from the store, so it has to be declared after it: members are constructed in this
    // order and destroyed in reverse.
    TranscriptPresentation shown{store};
};

TEST_F(Presentation, ShowsEachEntryInTheChosenFormWithItsExactSize)
{
    // An empty entry, one with a line break and one of 33 bytes, which needs three hex rows. The
    // sizes of all three are checked in each mode, the text of the second alone.
    store.append("", Qt::black, Time());
    store.append("ab\r\n", Qt::black, Time());
    store.append(Sixteen + Sixteen + "x", Qt::black, Time());
    struct Mode {
        bool hex, timestamps;
        QByteArray entry1;
    };
    const Mode modes[] = {
        {false, false, "ab\r\n"},
        {false, true, "09:08:07.654 ab\r\n"},
        {true, false, "00000000  61 62 0d 0a                                       ab.."},
        {true, true,
         "09:08:07.654 00000000  61 62 0d 0a                                       ab.."},
    };
    for (const Mode& mode : modes) {
        shown.setHex(mode.hex);
        shown.setTimestamps(mode.timestamps);
        EXPECT_EQ(shown.bytes(1).view().toByteArray(), mode.entry1) << mode.hex << mode.timestamps;
        // "09:08:07.654" is 12 characters and the space after it makes 13.
        EXPECT_EQ(shown.timeBytes(), mode.timestamps ? 13 : 0);
        // size() has to agree with the text bytes() builds in the same mode, or places computed
        // from sizes would drift away from what is shown.
        for (qsizetype entry = 0; entry < store.count(); ++entry)
            EXPECT_EQ(shown.size(entry), shown.bytes(entry).size())
                << mode.hex << mode.timestamps << " entry " << entry;
    }
}

TEST_F(Presentation, TimesAreKeptFromTheStartAndShownWhenTurnedOn)
{
    store.append("before", Qt::black, Time());
    // No time is passed, so the entry gets one of its own, which the test can know just roughly.
    store.append("now", Qt::black);
    EXPECT_EQ(shown.bytes(0).view(), "before");
    shown.setTimestamps(true);
    EXPECT_EQ(shown.bytes(0).view(), "09:08:07.654 before");
    // The comparison below takes the first three characters, the hour and its colon, so a minute
    // that passes between the append and this line does not matter.
    const QByteArray now = QDateTime::currentDateTime().toString("hh:mm:").toLatin1();
    EXPECT_TRUE(shown.bytes(1).view().startsWith(now.first(3)))
        << shown.bytes(1).view().toByteArray().constData();
    EXPECT_EQ(shown.bytes(1).view().sliced(13), "now");
}

TEST_F(Presentation, ShownPlacesMapToTheEntryBytesTheyStandFor)
{
    store.append(Sixteen + "g", Qt::black);
    shown.setHex(true);
    const QByteArray text = shown.bytes(0).view().toByteArray();
    struct Place {
        qsizetype shown, entry;
    };
    // Worked from the row layout: the first group starts at 10 with three characters a byte, so it
    // ends at 10 + 8 * 3 = 34, the gap, and byte 8 starts at 35. Text runs from 60 to 75. The
    // newline at 76 puts the second row at 77, where byte 16 has its digits at 77 + 10 and its
    // text at 77 + 60. Places that stand for no byte give -1.
    const Place places[] = {
        {0, -1},                                 // offset digits
        {10, 0},       {11, 0},       {12, -1},  // first byte's digits, the space after
        {34, -1},      {35, 8},                  // the gap between the groups, the second group
        {60, 0},       {75, 15},                 // text column
        {77 + 10, 16}, {77 + 60, 16},
    };
    for (const Place& place : places)
        EXPECT_EQ(shown.entryOffset(0, place.shown), place.entry)
            << "at " << place.shown << " '" << text[place.shown] << "'";
}

TEST_F(Presentation, HexOffsetsRunOnThroughEachStreamAndTheProgramsLinesStayText)
{
    // Colour tells the streams apart. The first navy entry has 33 bytes, so the next navy one
    // starts at 33 = 0x21, although green and status entries lie between. Green starts at 0 on its
    // own.
    const QColor navy(0, 0, 128), green(0, 128, 0);
    store.append(Sixteen + Sixteen + "x", navy, Time());
    store.append("hi", green, Time());
    store.append("*** Connection terminated", Qt::black, Time(), TranscriptStore::Kind::Status);
    store.append("yz", navy, Time());
    shown.setHex(true);
    EXPECT_TRUE(shown.bytes(1).view().startsWith("00000000  68 69"));
    EXPECT_EQ(shown.bytes(2).view(), "*** Connection terminated");
    EXPECT_TRUE(shown.bytes(3).view().startsWith("00000021  79 7a"));
    // A status line is shown as it is even in hex view, so shown and entry offsets are equal in
    // both directions.
    EXPECT_EQ(shown.entryOffset(2, 4), 4);
    EXPECT_EQ(shown.shownOffset(2, 4), 4);
}

TEST_F(Presentation, SizesStayExactInEveryFormAndWidth)
{
    store.append("", Qt::black, Time());
    store.append("ab\r\n\xe2\x82", Qt::black, Time());
    store.append("\xac" + Sixteen + Sixteen + "x", Qt::black, Time());
    store.append("*** Not connected", Qt::black, Time(), TranscriptStore::Kind::Status);
    store.append("\xe2\x82" + Sixteen, Qt::black, Time(), TranscriptStore::Kind::Datagram);
    store.append("", Qt::black, Time(), TranscriptStore::Kind::Datagram);
    // The first two bytes of a three-byte character end entry 1 and its last byte begins entry 2,
    // so both bytes are carried over. Without this the loop below would not cover sizes that
    // differ from the stored ones.
    ASSERT_EQ(store.carried(2), 2);
    for (const bool hex : {false, true}) {
        for (const bool timestamps : {false, true}) {
            for (const int columns : {200, 60, 40, 20}) {
                shown.setHex(hex);
                shown.setTimestamps(timestamps);
                shown.setColumns(columns);
                SCOPED_TRACE(testing::Message() << "hex " << hex << ", times " << timestamps
                                                << ", columns " << columns);
                // Adds up the shown sizes of the entries before, so one wrong size or start shows
                // up at the entry where it happens.
                qint64 start = 0;
                for (qsizetype entry = 0; entry < store.count(); ++entry) {
                    EXPECT_EQ(shown.size(entry), shown.bytes(entry).size()) << "entry " << entry;
                    if (!hex) {
                        EXPECT_EQ(shown.start(entry), start) << "entry " << entry;
                    }
                    start += shown.size(entry);
                }
                const QList<QByteArray> rows = shown.bytes(2).view().toByteArray().split('\n');
                if (hex) {
                    // The row must fit the width down to 40 columns: four bytes take 27
                    // characters, and the time's 13 make exactly 40. At 20 columns not even that
                    // row fits, so the bound stays at 40 and the row wraps.
                    EXPECT_LE(rows.first().size(), std::max(columns, 40)) << rows.first().data();
                }
            }
        }
    }
}

// Hex rows' rows, found from their lengths, are where a walk through the rows made ends: empty
// entries, datagrams with their length rows, last rows short and full, times and the peer column,
// each width of hex row, and widths that wrap them.
TEST_F(Presentation, HexRowsEndWhereTheWalkThroughThemEnds)
{
    // Lengths on both sides of a group of 8 and a row of 16, where a last row turns from short to
    // full or a new one begins. 0 gives the row without bytes.
    for (const qsizetype bytes : {0, 1, 7, 8, 15, 16, 17, 33, 64, 1000}) {
        const QByteArray data(bytes, '\x9c');
        store.append(data, Qt::black, Time(), TranscriptStore::Kind::Data, 3);
        store.append(data, Qt::black, Time(), TranscriptStore::Kind::Datagram, 12);
    }
    shown.setHex(true);
    for (const bool timestamps : {false, true}) {
        for (const bool peers : {false, true}) {
            // 76 is exactly a row of sixteen without a lead. 90 holds it with the time, 89
            // characters, but not with the peer column as well, 93. The smallest widths wrap rows
            // many times.
            for (const int columns : {200, 90, 76, 60, 40, 33, 20, 7, 1}) {
                shown.setTimestamps(timestamps);
                shown.setPeers(peers);
                shown.setColumns(columns);
                for (qsizetype entry = 0; entry < store.count(); ++entry) {
                    const QByteArrayView text = shown.bytes(entry).view();
                    // The walk has no row to stop at and goes through the whole text, which makes
                    // it the slow but plain reference. Both sides need the same width and indent,
                    // since wrapped rows start after the indent.
                    EXPECT_EQ(shown.hexRowsEnd(entry, columns),
                              transcript::walk(text, columns, {}, transcript::NoRow, text.size(),
                                               shown.indent(entry, columns)))
                        << "entry " << entry << ", times " << timestamps << ", peers " << peers
                        << ", columns " << columns;
                }
            }
        }
    }
}

// The peer column leads each entry after the time, as wide as the largest number needs, blank
// without a peer: sizes, starts and the places of entry bytes stay exact in every form.
TEST_F(Presentation, ThePeerColumnKeepsSizesAndPlacesExact)
{
    store.append("none", Qt::black, Time());
    store.append("ab\r\n\xe2\x82", Qt::black, Time(), TranscriptStore::Kind::Data, 3);
    store.append("\xac" + Sixteen + "x", Qt::black, Time(), TranscriptStore::Kind::Data, 3);
    store.append("*** Peer #12", Qt::black, Time(), TranscriptStore::Kind::Status, 12);
    store.append(Sixteen, Qt::black, Time(), TranscriptStore::Kind::Datagram, 12);
    ASSERT_EQ(store.carried(2), 2);
    // Room for "#", the digits and a space: "#0 " is 3 and "#12 " is 4. Smaller numbers are padded
    // on the right to the same width.
    EXPECT_EQ(TranscriptPresentation::peerColumnSize(0), 3);
    EXPECT_EQ(TranscriptPresentation::peerColumnSize(12), 4);
    EXPECT_EQ(TranscriptPresentation::peerText(3, 4), "#3  ");
    EXPECT_EQ(TranscriptPresentation::peerText(0, 4), "    ");
    shown.setPeers(true);
    // Turning the column on already sized it for peer 12, the largest number in the store, so
    // fitting it again changes nothing and returns false.
    EXPECT_FALSE(shown.fitPeers()) << "the column fits the store's numbers from the start";
    EXPECT_EQ(shown.peerBytes(), 4);
    for (const bool hex : {false, true}) {
        for (const bool timestamps : {false, true}) {
            for (const int columns : {200, 40}) {
                shown.setHex(hex);
                shown.setTimestamps(timestamps);
                shown.setColumns(columns);
                SCOPED_TRACE(testing::Message() << "hex " << hex << ", times " << timestamps
                                                << ", columns " << columns);
                // The time's 13 characters come first and the column's 4 after them, so the column
                // is the last four of the lead in either case.
                const qsizetype lead = timestamps ? 17 : 4;
                EXPECT_EQ(shown.leadBytes(), lead);
                EXPECT_EQ(shown.bytes(1).view().sliced(lead - 4, 4), "#3  ");
                EXPECT_EQ(shown.bytes(0).view().sliced(lead - 4, 4), "    ");
                // In text form wrapped rows are indented to stay clear of the lead. Hex rows need
                // no indent, as they have spaces of the lead's width in their own text.
                EXPECT_EQ(shown.indent(1, columns), hex ? 0 : lead);
                qint64 start = 0;
                for (qsizetype entry = 0; entry < store.count(); ++entry) {
                    const QByteArray bytes = shown.bytes(entry).view().toByteArray();
                    EXPECT_EQ(shown.size(entry), bytes.size()) << "entry " << entry;
                    if (!hex) {
                        EXPECT_EQ(shown.start(entry), start) << "entry " << entry;
                    }
                    start += shown.size(entry);
                    // There and back: the place shown for an entry's first byte must map to byte 0
                    // again, whatever lead or offset digits stand before it. The lead's last
                    // character stands for no byte and gives -1.
                    const qsizetype first = shown.shownOffset(entry, 0);
                    EXPECT_EQ(shown.entryOffset(entry, first), 0) << "entry " << entry;
                    EXPECT_EQ(shown.entryOffset(entry, lead - 1), -1) << "entry " << entry;
                }
            }
        }
    }
}

// A datagram stands alone: its offsets start at 0 and no character runs into or out of it; its
// hex rows end with its length, and an empty one shows that row alone. The stream of the same
// colour goes on past it.
TEST_F(Presentation, DatagramsShowTheirOwnOffsetsAndLengthInHexView)
{
    const QColor navy(0, 0, 128);
    const auto datagram = TranscriptStore::Kind::Datagram;
    // The bytes of entries 0 and 1 together would make one whole character. The datagram boundary
    // keeps them apart, so nothing is carried.
    store.append("hello\xe2", navy, Time());
    store.append("\x82\xac", navy, Time(), datagram);
    store.append("", navy, Time(), datagram);
    store.append(Sixteen + "x", navy, Time(), datagram);
    store.append("ab", navy, Time());
    EXPECT_EQ(store.carried(1), 0);
    EXPECT_EQ(store.carried(4), 0);
    EXPECT_TRUE(store.isDatagram(2));
    EXPECT_FALSE(store.isDatagram(4));
    const QByteArray time = "09:08:07.654 ";
    struct Case {
        qsizetype entry;
        bool timestamps;
        QByteArray text;
    };
    // The closing row has the length twice, in hex in the offset column and in decimal after it:
    // 17 bytes give 00000011. Under a time it is set in by 13 spaces like other later rows. Entry
    // 4 starts at 6, the size of entry 0, because the datagrams between add nothing to the stream.
    const Case cases[] = {
        {1, false, TranscriptPresentation::hexRows("\x82\xac") + "\n00000002  2 bytes"},
        {2, false, "00000000  0 bytes"},
        {2, true, time + "00000000  0 bytes"},
        {3, true,
         TranscriptPresentation::hexRows(Sixteen + "x", time) + "\n" + QByteArray(13, ' ')
             + "00000011  17 bytes"},
        {4, false, TranscriptPresentation::hexRows("ab", {}, 6)},
    };
    shown.setHex(true);
    for (const Case& c : cases) {
        shown.setTimestamps(c.timestamps);
        EXPECT_EQ(shown.bytes(c.entry).view().toByteArray().toStdString(), c.text.toStdString());
        EXPECT_EQ(shown.size(c.entry), shown.bytes(c.entry).size()) << "entry " << c.entry;
        // The last shown character of a datagram belongs to its length row and stands for no byte.
        // In a stream entry it is the text of the last byte, so "ab" gives 1.
        EXPECT_EQ(shown.entryOffset(c.entry, shown.size(c.entry) - 1),
                  store.isDatagram(c.entry) ? -1 : store.size(c.entry) - 1)
            << "entry " << c.entry;
    }
    shown.setHex(false);
    shown.setTimestamps(false);
    // The unfinished character start stays where it arrived, at the end of entry 0, and the
    // datagram shows just its own two bytes.
    EXPECT_EQ(shown.bytes(0).view(), "hello\xe2") << "nothing carried into the datagram";
    EXPECT_EQ(shown.bytes(1).view(), "\x82\xac");
}

}  // namespace

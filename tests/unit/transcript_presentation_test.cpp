// How entries are shown: hex dump rows, times before entries, and which entry byte a shown place
// stands for.
#include "controls/TranscriptPresentation.h"

#include "controls/TranscriptStore.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

QByteArray AllBytes(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char(i);
    return bytes;
}

struct HexCase {
    const char* name;
    QByteArray bytes;
    QList<QByteArray> rows;  // the first rows; every row when `rowCount` is 0
    int rowCount;
};

class HexRows : public testing::TestWithParam<HexCase> {};

TEST_P(HexRows, ShowOffsetSixteenBytesAndTheirTextPerRow)
{
    const HexCase& c = GetParam();
    const QList<QByteArray> rows = TranscriptPresentation::hexRows(c.bytes).split('\n');
    ASSERT_EQ(rows.size(), c.rowCount ? c.rowCount : c.rows.size());
    for (qsizetype i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(rows[i], c.rows[i]) << "row " << i;
    for (const QByteArray& row : rows.first(rows.size() - 1))
        EXPECT_EQ(row.size(), TranscriptPresentation::HexRowSize);
}

const QByteArray Sixteen = "0123456789abcdef";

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

TEST(HexRows, LastRowsOfAllBytesShowHighBytesAsDots)
{
    const QList<QByteArray> rows = TranscriptPresentation::hexRows(AllBytes(256)).split('\n');
    EXPECT_EQ(rows[7],
              "00000070  70 71 72 73 74 75 76 77  78 79 7a 7b 7c 7d 7e 7f  pqrstuvwxyz{|}~.");
    EXPECT_EQ(rows[15],
              "000000f0  f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff  ................");
}

TEST(HexRows, TheLeadGoesBeforeTheFirstRowAndSpacesBeforeTheOthers)
{
    const QList<QByteArray> rows =
        TranscriptPresentation::hexRows(Sixteen + "g", "12:00:00.000 ").split('\n');
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("12:00:00.000 00000000  30 31"));
    EXPECT_TRUE(rows[1].startsWith("             00000010  67"));
}

class Presentation : public testing::Test {
protected:
    // 09:08:07.654 local time today.
    qint64 Time() const
    {
        const QDateTime at(QDate::currentDate(), QTime(9, 8, 7, 654));
        return at.toMSecsSinceEpoch() * 1000 + 321;
    }

    TranscriptStore store;
    TranscriptPresentation shown{store};
};

TEST_F(Presentation, ShowsEachEntryInTheChosenFormWithItsExactSize)
{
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
        EXPECT_EQ(shown.timeBytes(), mode.timestamps ? 13 : 0);
        for (qsizetype entry = 0; entry < store.count(); ++entry)
            EXPECT_EQ(shown.size(entry), shown.bytes(entry).size())
                << mode.hex << mode.timestamps << " entry " << entry;
    }
}

TEST_F(Presentation, TimesAreKeptFromTheStartAndShownWhenTurnedOn)
{
    store.append("before", Qt::black, Time());
    store.append("now", Qt::black);
    EXPECT_EQ(shown.bytes(0).view(), "before");
    shown.setTimestamps(true);
    EXPECT_EQ(shown.bytes(0).view(), "09:08:07.654 before");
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

// A datagram's hex rows end with its length; lines between datagrams and entries added as lines
// stay as they were.
TEST_F(Presentation, DatagramsShowTheirLengthInHexView)
{
    store.append("", Qt::black, Time());
    store.append("ab", Qt::black, Time());
    store.append("a line", Qt::black, Time());
    store.append(Sixteen + "x", Qt::black, Time());
    for (const qsizetype datagram : {0, 1, 3})
        shown.addDatagram(datagram);
    struct Case {
        qsizetype entry;
        bool timestamps;
        QByteArray text;
    };
    const QByteArray time = "09:08:07.654 ";
    const QByteArray under(13, ' ');
    const Case cases[] = {
        {0, false, "00000000  0 bytes"},
        {1, false, TranscriptPresentation::hexRows("ab") + "\n00000002  2 bytes"},
        {2, false, TranscriptPresentation::hexRows("a line")},
        {0, true, time + "00000000  0 bytes"},
        {3, true,
         TranscriptPresentation::hexRows(Sixteen + "x", time) + "\n" + under
             + "00000011  17 bytes"},
    };
    shown.setHex(true);
    for (const Case& c : cases) {
        shown.setTimestamps(c.timestamps);
        EXPECT_EQ(shown.bytes(c.entry).view().toByteArray().toStdString(), c.text.toStdString());
        EXPECT_EQ(shown.size(c.entry), shown.bytes(c.entry).size()) << "entry " << c.entry;
        if (shown.isDatagram(c.entry)) {
            EXPECT_EQ(shown.entryOffset(c.entry, shown.size(c.entry) - 1), -1)
                << "entry " << c.entry;
        }
    }
    shown.setHex(false);
    EXPECT_EQ(shown.bytes(1).view(), "09:08:07.654 ab") << "text view shows the bytes alone";
}

TEST_F(Presentation, DatagramsKeepTheirPlaceWhenEntriesBeforeThemAreDropped)
{
    for (qsizetype entry = 0; entry < 10; ++entry)
        shown.addDatagram(entry);
    // Entry 2 stands for itself and entries 3 and 4: 5 to 9 become 3 to 7.
    shown.datagramsDropped(2, 2);
    for (qsizetype entry = 0; entry < 9; ++entry)
        EXPECT_EQ(shown.isDatagram(entry), entry != 2 && entry < 8) << "entry " << entry;
    shown.forgetDatagrams();
    EXPECT_FALSE(shown.isDatagram(0));
}

}  // namespace

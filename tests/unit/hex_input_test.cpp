// The hex input line's reading, and the history of sent lines walked with Up and Down.
#include "app/HexInput.h"
#include "app/InputHistory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct HexLineCase {
    const char* name;
    QString line;
    QByteArray bytes;  // when valid
    QString error;     // when not
};

class HexLine : public testing::TestWithParam<HexLineCase> {};

TEST_P(HexLine, ReadsBytesOrSaysWhereItIsNotHex)
{
    const HexLineCase& c = GetParam();
    const auto parsed = parseHexLine(c.line);
    if (c.error.isEmpty()) {
        ASSERT_TRUE(std::holds_alternative<QByteArray>(parsed))
            << std::get<HexLineError>(parsed).reason.toStdString();
        EXPECT_EQ(std::get<QByteArray>(parsed), c.bytes);
    } else {
        ASSERT_TRUE(std::holds_alternative<HexLineError>(parsed));
        EXPECT_EQ(std::get<HexLineError>(parsed).reason, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexLine,
    testing::Values(
        HexLineCase{"spaced", "48 65 6c 6c 6f 0d 0a", "Hello\r\n", {}},
        HexLineCase{"unspaced_upper", "48656C6C6F0D0A", "Hello\r\n", {}},
        HexLineCase{"mixed_spacing", "  00ff 7F\t80 ", QByteArray("\x00\xff\x7f\x80", 4), {}},
        HexLineCase{"empty", "", "", {}}, HexLineCase{"only_spaces", "   ", "", {}},
        HexLineCase{"odd_count", "48 65 6", {}, "the digit at position 7 has no second digit"},
        HexLineCase{"split_pair", "4 8", "H", {}},
        HexLineCase{"bad_letter", "48 6g", {}, "\"g\" at position 5 is not a hex digit"},
        HexLineCase{"prefix", "0x48", {}, "\"x\" at position 2 is not a hex digit"},
        HexLineCase{"non_ascii",
                    QString::fromUtf8("48 é"),
                    {},
                    QString::fromUtf8("\"é\" at position 4 is not a hex digit")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(History, WalksBackAndForthAndGivesBackTheDraftAfterTheNewest)
{
    InputHistory history;
    EXPECT_EQ(history.older("draft"), std::nullopt);
    for (const char* line : {"one", "two", "three"})
        history.add(line);
    EXPECT_EQ(history.newer(), std::nullopt);  // not walking
    EXPECT_EQ(history.older("typed"), "three");
    EXPECT_EQ(history.older("three"), "two");
    EXPECT_EQ(history.older("two"), "one");
    EXPECT_EQ(history.older("one"), std::nullopt);  // the oldest stays
    EXPECT_EQ(history.newer(), "two");
    EXPECT_EQ(history.newer(), "three");
    EXPECT_EQ(history.newer(), "typed");
    EXPECT_EQ(history.newer(), std::nullopt);
    history.older("x");
    history.add("four");  // sending ends the walk
    EXPECT_EQ(history.older(""), "four");
}

// What a walk back from the newest line gives after the lines sent: an empty line and a repeat of
// the newest are not kept; a repeat of an older one is.
TEST(History, KeepsNeitherEmptyLinesNorARepeatOfTheNewest)
{
    const struct {
        const char* name;
        std::vector<QByteArray> sent;
        std::vector<QByteArray> walked;  // newest first
    } cases[] = {
        {"empty", {"one", "", "two", ""}, {"two", "one"}},
        {"repeat", {"one", "one", "two", "two", "two"}, {"two", "one"}},
        {"older repeat", {"one", "two", "one"}, {"one", "two", "one"}},
        {"only empty", {"", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputHistory history;
        for (const QByteArray& line : c.sent)
            history.add(line);
        std::vector<QByteArray> walked;
        while (const auto line = history.older("draft"))
            walked.push_back(*line);
        EXPECT_EQ(walked, c.walked);
    }
    // A line sent with its CR LF is the same line as one sent without.
    InputHistory history;
    history.add("ping\r\n", 4);
    history.add("ping");
    EXPECT_EQ(history.older(""), "ping");
    EXPECT_EQ(history.older("ping"), std::nullopt);
}

TEST(History, KeepsTheLastFiveHundredLines)
{
    InputHistory history;
    for (int i = 0; i < 600; ++i)
        history.add(QByteArray::number(i));
    QByteArray oldest;
    int steps = 0;
    while (const auto line = history.older(""))
        oldest = *line, ++steps;
    EXPECT_EQ(steps, 500);
    EXPECT_EQ(oldest, "100");
}

}  // namespace

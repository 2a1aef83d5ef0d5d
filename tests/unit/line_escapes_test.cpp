// The input line's escapes and the converted paste's inverse mapping.
#include "app/LineEscapes.h"

#include <gtest/gtest.h>

namespace {

struct EscapeCase {
    const char* typed;
    const char* sent;
};

class LineEscapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(LineEscapes, ExpandsOnlyBackslashNAndBackslashR)
{
    EXPECT_EQ(expandLineEscapes(GetParam().typed), QByteArray(GetParam().sent));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineEscapes,
    testing::Values(EscapeCase{"a\\nb", "a\rb"}, EscapeCase{"a\\r\\n", "a\n\r"},
                    EscapeCase{"a\\n\\r", "a\r\n"}, EscapeCase{"a\\N", "a\\N"},
                    EscapeCase{"a\\R\\t", "a\\R\\t"}, EscapeCase{"a\\\\n", "a\\\r"},
                    EscapeCase{"\\n\\n\\r", "\r\r\n"}, EscapeCase{"tail\\", "tail\\"},
                    EscapeCase{"gr\xc3\xb6\\n\xe2\x80\xa6\\r", "gr\xc3\xb6\r\xe2\x80\xa6\n"},
                    EscapeCase{"", ""}));

TEST(ConvertedPaste, EscapingThenExpandingGivesBackTheLineBreaks)
{
    const QByteArray texts[] = {"one\r\ntwo", "lf\nonly", "cr\ronly",
                                "\r\n\r\n",   "plain",    "back\\slash"};
    for (const QByteArray& text : texts) {
        const QByteArray escaped = escapeLineBreaks(text);
        EXPECT_FALSE(escaped.contains('\r') || escaped.contains('\n')) << escaped.toStdString();
        if (!text.contains('\\')) {
            EXPECT_EQ(expandLineEscapes(escaped), text);
        }
    }
    EXPECT_EQ(escapeLineBreaks("one\r\ntwo"), "one\\n\\rtwo");
    EXPECT_EQ(escapeLineBreaks("plain"), "plain");
}

}  // namespace

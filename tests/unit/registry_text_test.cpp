// Tests of the .reg text form: hand-written files read as typed values, bad text refused with its
// line, canonical output.
#include "platform/registry/RegistryText.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One line per key and per value: [path], then name|type|data in hex and the value's trailing
// comment after a space; each comment line before the line it stands above, after a #. The
// comments after the last key have no [path] line.
std::string Dump(const RegistryKeys& keys)
{
    std::string dump;
    const auto comments = [&](const QByteArrayList& lines) {
        for (const QByteArray& line : lines)
            dump += "#" + line.toStdString() + "\n";
    };
    for (const RegistryKey& key : keys) {
        comments(key.comments);
        if (!key.path.isEmpty())
            dump += "[" + key.path.toStdString() + "]\n";
        for (const RegistryValue& value : key.values) {
            comments(value.comments);
            dump += value.name.toStdString() + "|" + std::to_string(value.type) + "|"
                    + value.data.toHex(' ').toStdString();
            if (!value.trailingComment.isEmpty())
                dump += " " + value.trailingComment.toStdString();
            dump += "\n";
        }
    }
    return dump;
}

// Text as regedit writes it: UTF-16LE after a byte-order mark, with CRLF line ends.
QByteArray Regedit(const char* utf8)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8).replace('\n', QStringLiteral("\r\n")));
}

struct ParseCase {
    const char* label;
    QByteArray text;
    std::string keys;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

class ParsesText : public testing::TestWithParam<ParseCase> {};

// Each text reads as the keys given, and the keys written out and read again are the same keys.
TEST_P(ParsesText, ReadsKeysAndWritesThemBack)
{
    RegistryDocument read;
    RegistryTextError error;
    ASSERT_TRUE(parseRegistryText(GetParam().text, read, error))
        << "line " << error.line << ": " << error.reason.toStdString();
    const RegistryKeys& keys = read.keys;
    EXPECT_EQ(Dump(keys), GetParam().keys);

    RegistryDocument again;
    ASSERT_TRUE(parseRegistryText(registryText(keys), again, error))
        << registryText(keys).constData();
    EXPECT_EQ(Dump(again.keys), GetParam().keys);
    EXPECT_EQ(registryText(again.keys), registryText(keys));
}

INSTANTIATE_TEST_SUITE_P(
    HandWritten, ParsesText,
    testing::Values(
        ParseCase{"DesignExample",
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n"
                  "\"IP_port\"=\"6379\"\n"
                  "\"IP_addres\"=\"127.0.0.1\"\n"
                  "\"Add_1310_chars\"=dword:00000001\n"
                  "\"Save_data\"=dword:00000000\n"
                  "\"Filename\"=\"/home/me/capture.txt\"\n",
                  "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n"
                  "IP_port|1|36 33 37 39 00\n"
                  "IP_addres|1|31 32 37 2e 30 2e 30 2e 31 00\n"
                  "Add_1310_chars|4|01 00 00 00\n"
                  "Save_data|4|00 00 00 00\n"
                  "Filename|1|2f 68 6f 6d 65 2f 6d 65 2f 63 61 70 74 75 72 65 2e 74 78 74 00\n"},
        ParseCase{"CrLfAndByteOrderMark",
                  "\xEF\xBB\xBFWindows Registry Editor Version "
                  "5.00\r\n\r\n[HKEY_USERS\\A]\r\n\"v\"=\"x\"\r\n",
                  "[HKEY_USERS\\A]\nv|1|78 00\n"},
        ParseCase{
            "EscapesInNameAndText",
            "Windows Registry Editor Version 5.00\n[K]\n\"a\\\"b\\\\c\"=\"C:\\\\dir \\\"q\\\"\"\n",
            "[K]\na\"b\\c|1|43 3a 5c 64 69 72 20 22 71 22 00\n"},
        ParseCase{"DefaultValueAndEmptyText",
                  "Windows Registry Editor Version 5.00\n[K]\n@=\"d\"\n\"e\"=\"\"\n",
                  "[K]\n|1|64 00\ne|1|00\n"},
        ParseCase{
            "ShortAndUpperCaseDword",
            "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:5\n\"b\"=DWORD:FFFFFFFE\n",
            "[K]\na|4|05 00 00 00\nb|4|fe ff ff ff\n"},
        ParseCase{"HexOverSeveralLines",
                  "Windows Registry Editor Version 5.00\n[K]\n\"b\"=hex:01, 02,\\\n  ff,\\\r\n  "
                  "0\n\"n\"=hex:\n",
                  "[K]\nb|3|01 02 ff 00\nn|3|\n"},
        ParseCase{"TypedHex",
                  "Windows Registry Editor Version "
                  "5.00\n[K]\n\"x\"=hex(2):25,00\n\"q\"=hex(b):01,02\n\"s\"=hex(1):61,62\n",
                  "[K]\nx|2|25 00\nq|11|01 02\ns|1|61 62\n"},
        ParseCase{"SpacesAroundEqualsAndNoLastLineEnd",
                  "Windows Registry Editor Version 5.00\n[K]\n  \"a\" = \"b\"  ",
                  "[K]\na|1|62 00\n"},
        ParseCase{
            "SeveralKeysAndARepeatedSection",
            "Windows Registry Editor Version 5.00\n\n[A]\n\"1\"=\"x\"\n\n[B]\n\n[a]\n\"2\"=\"y\"\n",
            "[A]\n1|1|78 00\n2|1|79 00\n[B]\n"},
        ParseCase{"KeepsBytesThatAreNotUtf8",
                  "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"\xff\xfe\"\n",
                  "[K]\na|1|ff fe 00\n"},
        ParseCase{"CommentLinesStayWhereTheyStand",
                  "Windows Registry Editor Version 5.00\r\n; top\r\n\r\n[K]\r\n  ;above v  "
                  "\r\n\"v\"=\"x\"\r\n; before L\r\n\r\n"
                  "[L]\r\n\"w\"=dword:1\r\n;\r\n; at the end\r\n",
                  "#; top\n[K]\n#;above v\nv|1|78 00\n#; before L\n[L]\nw|4|01 00 00 00\n#;\n#; at "
                  "the end\n"},
        ParseCase{"OnlyComments", "Windows Registry Editor Version 5.00\n; a note\n; another\n",
                  "#; a note\n#; another\n"},
        ParseCase{"CommentBeforeARepeatedSection",
                  "Windows Registry Editor Version 5.00\n[A]\n\"1\"=\"x\"\n[B]\n; for "
                  "2\n[a]\n\"2\"=\"y\"\n",
                  "[A]\n1|1|78 00\n#; for 2\n2|1|79 00\n[B]\n"},
        ParseCase{"KeyAndNamesThatAreNotUtf8",
                  "Windows Registry Editor Version "
                  "5.00\n[HKEY_CURRENT_USER\\Software\\Caf\xE9]\n\"n\xE9me\"=\"x\"\n"
                  "\"n\xE8me\"=\"y\"\n\"\xC3\"=hex:01\n",
                  "[HKEY_CURRENT_USER\\Software\\Caf\xE9]\nn\xE9me|1|78 00\nn\xE8me|1|79 "
                  "00\n\xC3|3|01\n"},
        ParseCase{"ByteOrderMarksInKeyAndName",
                  "\xEF\xBB\xBFWindows Registry Editor Version "
                  "5.00\n[\xEF\xBB\xBF]\n\"\xEF\xBB\xBF\"=\"\xEF\xBB\xBFv\"\n[\xEF\xBB\xBFK]\n",
                  "[\xEF\xBB\xBF]\n\xEF\xBB\xBF|1|ef bb bf 76 00\n[\xEF\xBB\xBFK]\n"},
        // A value given twice takes the last data, where it was first given, under its first name.
        ParseCase{"ValueTwiceInOtherCase",
                  "Windows Registry Editor Version "
                  "5.00\n[K]\n\"IP_port\"=\"1\"\n\"x\"=\"\"\n; again\n\"ip_PORT\"=\"2\" ; last\n",
                  "[K]\n#; again\n#; last\nIP_port|1|32 00\nx|1|00\n"},
        ParseCase{"NotUtf8NameTwiceInOtherCase",
                  "Windows Registry Editor Version 5.00\n[K]\n\"N\xE9\"=\"1\"\n\"n\xE9\"=\"2\"\n",
                  "[K]\nN\xE9|1|32 00\n"},
        ParseCase{"ByteOrderMarkNameTwice",
                  "Windows Registry Editor Version 5.00\n[K]\n\"\xEF\xBB\xBF"
                  "a\"=\"1\"\n\"\xEF\xBB\xBF\x41\"=\"2\"\n",
                  "[K]\n\xEF\xBB\xBF"
                  "a|1|32 00\n"},
        ParseCase{
            "ValueTwiceInARepeatedSection",
            "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:1\n[L]\n[k]\n\"A\"=dword:2\n",
            "[K]\na|4|02 00 00 00\n[L]\n"},
        ParseCase{
            "HashCommentLines",
            "Windows Registry Editor Version 5.00\n# mine\n[K]\n  # about v\n\"v\"=\"x\"\n#\n",
            "## mine\n[K]\n## about v\nv|1|78 00\n##\n"},
        // A ; in a quoted text is text; after the data it starts a comment.
        ParseCase{
            "TrailingComments",
            "Windows Registry Editor Version 5.00\n[K]\n\"a;b\"=\"x;y\" ; why\n"
            "\"q\"=\"\\\"; no\\\"\"\t;yes\n\"d\"=dword:1;c\n\"h\"=hex:01 ;\n"
            "\"m\"=hex(2):61,\\ ; one\n  00 ; two\n\"n\"=\"\";\n@=\"\" ;; two marks\n",
            "[K]\na;b|1|78 3b 79 00 ; why\nq|1|22 3b 20 6e 6f 22 00 ;yes\nd|4|01 00 00 00 ;c\n"
            "h|3|01 ;\nm|2|61 00 ; one ; two\nn|1|00 ;\n|1|00 ;; two marks\n"},
        ParseCase{"Utf16LittleEndianAsRegeditWrites",
                  Regedit("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Caf\xC3\xA9]\n"
                          "\"N\xC3\xA4me\"=\"\xE2\x82\xAC \xF0\x9F\x98\x80\"\n"
                          "\"n\"=dword:00000002\n\n"),
                  "[HKEY_CURRENT_USER\\Software\\Caf\xC3\xA9]\n"
                  "N\xC3\xA4me|1|e2 82 ac 20 f0 9f 98 80 00\nn|4|02 00 00 00\n"},
        ParseCase{"EmptyFile", "", ""}, ParseCase{"BlankFile", "\xEF\xBB\xBF \r\n\n", ""},
        ParseCase{"HeaderOnly", "Windows Registry Editor Version 5.00\r\n", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// A UTF-16LE text is written back in UTF-16LE, with its byte-order mark and CRLF line ends; UTF-8
// text with CRLF line ends and a byte-order mark is written as plain UTF-8.
TEST(TextEncoding, IsKeptOnWrite)
{
    const char* canonical =
        "Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\Caf\xC3\xA9]\n"
        "\"\xE2\x82\xAC\"=\"\xF0\x9F\x98\x80\"\n";
    RegistryDocument document;
    RegistryTextError error;
    ASSERT_TRUE(parseRegistryText(Regedit(canonical) + Regedit("\n").mid(2), document, error))
        << error.reason.toStdString();
    EXPECT_EQ(document.encoding, TextEncoding::Utf16LE);
    EXPECT_EQ(registryText(document.keys, document.encoding), Regedit(canonical));

    QByteArray utf8 = "\xEF\xBB\xBF" + QByteArray(canonical);
    ASSERT_TRUE(parseRegistryText(utf8.replace("\n", "\r\n"), document, error));
    EXPECT_EQ(document.encoding, TextEncoding::Utf8);
    EXPECT_EQ(registryText(document.keys, document.encoding), canonical);
}

struct BadCase {
    const char* label;
    QByteArray text;
    int line;
    const char* reasonHas = "";  // words the reason must hold
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

class RefusesText : public testing::TestWithParam<BadCase> {};

TEST_P(RefusesText, NamesTheLine)
{
    RegistryDocument read;
    RegistryTextError error;
    EXPECT_FALSE(parseRegistryText(GetParam().text, read, error));
    EXPECT_EQ(error.line, GetParam().line) << error.reason.toStdString();
    EXPECT_FALSE(error.reason.isEmpty());
    EXPECT_TRUE(error.reason.contains(GetParam().reasonHas)) << error.reason.toStdString();
    EXPECT_TRUE(read.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusesText,
    testing::Values(
        BadCase{"NoHeader", "[K]\n\"a\"=\"b\"\n", 1},
        BadCase{"OtherHeader", "REGEDIT4\n\n[K]\n", 1},
        BadCase{"BlankBeforeHeader", "\nWindows Registry Editor Version 5.00\n", 1},
        BadCase{"ValueBeforeKey", "Windows Registry Editor Version 5.00\n\n\"a\"=\"b\"\n", 3},
        BadCase{
            "TruncatedText",
            "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"b\"\n\"Filename\"=\"/home/me/cap",
            4},
        BadCase{"TruncatedKey", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Soft",
                2},
        BadCase{"UnknownEscape", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"C:\\temp\"\n",
                3},
        BadCase{"TextAfterQuote", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"b\"c\n", 3},
        BadCase{"NineDigitDword",
                "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:000000001\n", 3},
        BadCase{"DwordNotHex", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:0000000g\n",
                3},
        BadCase{"EmptyDword", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:\n", 3},
        BadCase{"LongHexByte", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex:100\n", 3},
        BadCase{"HexTrailingComma", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex:01,\n",
                3},
        BadCase{"ContinuationAtEnd", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex:01,\\",
                3},
        BadCase{"BadContinuation",
                "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex:01,\\\n  zz\n", 3},
        BadCase{"HexTypeWithoutColon",
                "Windows Registry Editor Version 5.00\n[K]\n\"a\"=hex(2)01\n", 3},
        BadCase{"UnknownType", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=qword:1\n", 3},
        BadCase{"BareText", "Windows Registry Editor Version 5.00\n[K]\n\"a\"=b\n", 3},
        BadCase{"NoEquals", "Windows Registry Editor Version 5.00\n[K]\n\"a\" \"b\"\n", 3},
        BadCase{"CommentBeforeHeader", "; a note\nWindows Registry Editor Version 5.00\n", 1},
        BadCase{"EmptyKey", "Windows Registry Editor Version 5.00\n[]\n", 2},
        BadCase{"CommentAfterAKey", "Windows Registry Editor Version 5.00\n[K] ; c\n", 2},
        BadCase{"TextAfterQuoteBeforeAComment",
                "Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"b\"c ; d\n", 3},
        BadCase{"CommentInsideDwordDigits",
                "Windows Registry Editor Version 5.00\n[K]\n\"a\"=dword:;1\n", 3},
        // UTF-16 that is not read says which encoding it is in.
        BadCase{"Utf16BigEndian", QByteArray("\xFE\xFF\0W\0i\0n\0d\0o\0w\0s", 14), 1,
                "UTF-16 big-endian"},
        BadCase{"Utf16WithoutByteOrderMark", QByteArray("W\0i\0n\0d\0o\0w\0s\0", 14), 1,
                "UTF-16 text without a byte-order mark"},
        BadCase{"Utf16HalfASurrogatePair",
                Regedit("Windows Registry Editor Version 5.00\n[K]\n\"a\"=\"")
                    + QByteArray("\x3D\xD8\"\0\r\0\n\0", 8),
                3, "UTF-16LE"},
        BadCase{"Utf16OddByte", Regedit("Windows Registry Editor Version 5.00\n[K]\n") + "x", 3,
                "UTF-16LE"},
        BadCase{"Utf16OtherHeader", Regedit("REGEDIT4\n\n[K]\n"), 1, "the first line is not"},
        BadCase{"Binary", QByteArray("Windows Registry Editor Version 5.00\n\x01\x02\x00\x7f", 41),
                2}),
    [](const auto& info) { return std::string(info.param.label); });

RegistryKeys OneValue(const QByteArray& name, quint32 type, const QByteArray& data)
{
    return {RegistryKey{"HKEY_LOCAL_MACHINE\\K", {RegistryValue{name, type, data, {}}}, {}}};
}

struct WriteCase {
    const char* label;
    RegistryKeys keys;
    QByteArray text;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

class WritesText : public testing::TestWithParam<WriteCase> {};

TEST_P(WritesText, InItsPlainestForm) { EXPECT_EQ(registryText(GetParam().keys), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Canonical, WritesText,
    testing::Values(
        WriteCase{"String", OneValue("IP_port", REG_SZ, QByteArray("6379", 5)),
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"IP_port\"=\"6379\"\n"},
        WriteCase{"Escapes", OneValue("a\"b\\", REG_SZ, QByteArray("\\\"", 3)),
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"a\\\"b\\\\\"=\"\\\\\\\"\"\n"},
        WriteCase{"DefaultValue", OneValue("", REG_SZ, QByteArray("", 1)),
                  "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n@=\"\"\n"},
        WriteCase{"StringWithLineBreak", OneValue("h", REG_SZ, QByteArray("a\nb", 4)),
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"h\"=hex(1):61,0a,62,00\n"},
        WriteCase{"StringWithoutClosingZero", OneValue("h", REG_SZ, "ab"),
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"h\"=hex(1):61,62\n"},
        WriteCase{"Dword", OneValue("d", REG_DWORD, QByteArray("\x05\x00\x00\xa0", 4)),
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"d\"=dword:a0000005\n"},
        WriteCase{
            "ShortDword", OneValue("d", REG_DWORD, "\x05"),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"d\"=hex(4):05\n"},
        WriteCase{
            "Binary", OneValue("b", REG_BINARY, QByteArray("\x00\xff", 2)),
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"b\"=hex:00,ff\n"},
        WriteCase{"ExpandString", OneValue("x", REG_EXPAND_SZ, QByteArray("%", 2)),
                  "Windows Registry Editor Version "
                  "5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n\"x\"=hex(2):25,00\n"},
        WriteCase{"TwoKeys",
                  {RegistryKey{"A", {}, {}},
                   RegistryKey{"B", {RegistryValue{"v", REG_DWORD, QByteArray(4, '\0'), {}}}, {}}},
                  "Windows Registry Editor Version 5.00\n\n[A]\n\n[B]\n\"v\"=dword:00000000\n"},
        WriteCase{"NoKeys", {}, "Windows Registry Editor Version 5.00\n"},
        WriteCase{
            "CommentsAndBytesAsTheyWere",
            {RegistryKey{"K\xE9",
                         {RegistryValue{"\xEF\xBB\xBFn", REG_SZ, QByteArray("x", 2), {"; c"}}},
                         {"; k", ";"}},
             RegistryKey{"", {}, {"; end"}}},
            "Windows Registry Editor Version 5.00\n\n; k\n;\n[K\xE9]\n; "
            "c\n\"\xEF\xBB\xBFn\"=\"x\"\n\n; end\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

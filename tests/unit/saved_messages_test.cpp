// Tests of the saved messages and reply rules in a real settings store: byte-exact round trips,
// a large store, hand-edited and broken blocks, the rest of the file kept.
#include "platform/registry/Registry.h"
#include "settings/SavedMessages.h"
#include "settings/SessionSettings.h"
#include "tests/support/QtPrinters.h"
#include "tests/unit/registry_store_folder.h"

#include <QFileInfo>

#include <ostream>
#include <string>

// Found by argument lookup beside the struct's own namespace.
void PrintTo(const SavedMessage& m, std::ostream* os)
{
    *os << "{" << m.name.toStdString() << (m.hex ? ", hex, " : ", text, ") << m.bytes.size()
        << " bytes}";
}

namespace {

// Runs loadMessageStore; the text it threw, or empty.
QString Load(MessageStore& store)
{
    try {
        loadMessageStore(store);
    } catch (const Exception& error) {
        return error.Message();
    }
    return {};
}

QByteArray Megabyte()
{
    QByteArray bytes;
    for (int i = 0; i < (1 << 20); ++i)
        bytes += char(i * 7 % 256);
    return bytes;
}

struct RoundTripCase {
    const char* label;
    SavedMessage message;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class MessageRoundTrip : public StoreFolder, public testing::WithParamInterface<RoundTripCase> {};

// Whatever the bytes, a message loads back as it was saved, beside the session settings.
TEST_P(MessageRoundTrip, LoadsBackByteForByte)
{
    sessionSettings.captureFileName = "/tmp/capture.txt";
    saveSettings("6379", "127.0.0.1");
    const SavedMessage message = GetParam().message;
    saveMessages({{"first", false, "PING\\n"}, message, {"last", true, "\x01"}});
    MessageStore store;
    EXPECT_EQ(Load(store), "");
    ASSERT_EQ(store.messages.size(), 3u);
    EXPECT_EQ(store.messages[1], message);
    EXPECT_EQ(store.messages[0].bytes, "PING\\n");
    // The session settings are untouched by the messages' key.
    loadSettings();
    EXPECT_EQ(sessionSettings.portText, "6379");
    EXPECT_EQ(sessionSettings.captureFileName, "/tmp/capture.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageRoundTrip,
    testing::Values(RoundTripCase{"Text", {"get", false, "GET key\\n"}},
                    RoundTripCase{"TextWithQuotesAndBackslashes", {"q \"x\"", false, "a\\\\\"b\""}},
                    RoundTripCase{"ZeroByte", {"zero", true, QByteArray("a\0b", 3)}},
                    RoundTripCase{"ZeroByteInText", {"zero text", false, QByteArray("a\0b", 3)}},
                    RoundTripCase{"NotUtf8", {"latin", false, "caf\xE9\xFF\xC3"}},
                    RoundTripCase{"LineBreaks", {"crlf", false, "a\r\nb\n"}},
                    RoundTripCase{"Empty", {"", false, ""}},
                    RoundTripCase{"EmptyHex", {"nothing", true, ""}},
                    RoundTripCase{"OneMegabyte", {"big", true, Megabyte()}},
                    RoundTripCase{"OneMegabyteText",
                                  {"big text", false, QByteArray(1 << 20, 'a')}}),
    [](const auto& info) { return std::string(info.param.label); });

using MessagesStore = StoreFolder;

// Text is written for a person to read; bytes that are not text are written in hex.
TEST_F(MessagesStore, IsReadableInTheFile)
{
    saveMessages({{"get", false, "GET k\\n"}, {"bin", true, QByteArray("\0\xff", 2)}});
    saveReplies(false, {{true, ReplyMatch::Contains, "PING", false, "PONG\\n"}});
    EXPECT_EQ(ReadStore(),
              RegHeader + "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings\\Messages]\n"
                          "\"Count\"=dword:00000002\n"
                          "\"1_Name\"=\"get\"\n\"1_Hex\"=dword:00000000\n\"1_Data\"=\"GET k\\\\n\"\n"
                          "\"2_Name\"=\"bin\"\n\"2_Hex\"=dword:00000001\n\"2_Data\"=hex:00,ff\n"
                          "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings\\Replies]\n"
                          "\"On\"=dword:00000000\n\"Count\"=dword:00000001\n"
                          "\"1_On\"=dword:00000001\n\"1_Match\"=\"contains\"\n"
                          "\"1_Pattern\"=\"PING\"\n\"1_Reply_hex\"=dword:00000000\n"
                          "\"1_Reply\"=\"PONG\\\\n\"\n");
}

// A shorter list leaves nothing of the longer one; the rules and the switch load back.
TEST_F(MessagesStore, SavesReplaceTheWholeList)
{
    saveMessages({{"a", false, "1"}, {"b", false, "2"}, {"c", false, "3"}});
    saveMessages({{"c", false, "3"}});
    const std::vector<ReplyRule> rules{{true, ReplyMatch::Expression, "^PI.G$", false, "PONG"},
                                       {false, ReplyMatch::HexBytes, "00 ff", true, "\x01\x02"}};
    saveReplies(true, rules);
    MessageStore store;
    EXPECT_EQ(Load(store), "");
    EXPECT_EQ(store.messages, (std::vector<SavedMessage>{{"c", false, "3"}}));
    EXPECT_FALSE(ReadStore().contains("2_Name"));
    EXPECT_TRUE(store.repliesOn);
    EXPECT_EQ(store.rules, rules);
}

TEST_F(MessagesStore, NoKeysHoldNothingAndRepliesAreOff)
{
    sessionSettings.captureFileName.clear();
    saveSettings("1", "h");
    MessageStore store;
    store.repliesOn = true;
    EXPECT_EQ(Load(store), "");
    EXPECT_TRUE(store.messages.empty());
    EXPECT_TRUE(store.rules.empty());
    EXPECT_FALSE(store.repliesOn);
}

// Ten thousand messages are read through the store's index: every one comes back, in order.
TEST_F(MessagesStore, TenThousandMessagesLoadInOrder)
{
    std::vector<SavedMessage> messages;
    for (int i = 0; i < 10000; ++i)
        messages.push_back({QString("m%1").arg(i), i % 2 == 0, QByteArray::number(i)});
    saveMessages(messages);
    MessageStore store;
    EXPECT_EQ(Load(store), "");
    EXPECT_EQ(store.messages, messages);
}

struct BrokenCase {
    const char* label;
    QByteArray block;  // the messages key's values as a person left them
    std::vector<SavedMessage> loaded;
    QString told;  // a part of the text thrown
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }

class BrokenBlock : public StoreFolder, public testing::WithParamInterface<BrokenCase> {};

// A block edited by hand that cannot be read whole: the person is told, the file as it stood is
// kept beside it, and what could be read goes on.
TEST_P(BrokenBlock, IsKeptAsideAndTold)
{
    const QByteArray file = RegHeader + "\n" + SettingsSection + "\"IP_port\"=\"7\"\n"
                            + "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings\\Messages]\n"
                            + GetParam().block;
    WriteStore(file);
    MessageStore store;
    const QString told = Load(store);
    EXPECT_TRUE(told.contains(GetParam().told)) << told.toStdString();
    EXPECT_EQ(store.messages, GetParam().loaded);
    ASSERT_EQ(Backups().size(), 1);
    EXPECT_TRUE(told.contains(Backups().front())) << told.toStdString();
    EXPECT_EQ(ReadFile(Folder() + "/" + Backups().front()), file);
    // The next load finds the block as it was written anew: nothing more to tell.
    EXPECT_EQ(Load(store), "");
    EXPECT_EQ(store.messages, GetParam().loaded);
    EXPECT_TRUE(ReadStore().contains("\"IP_port\"=\"7\""));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BrokenBlock,
    testing::Values(
        BrokenCase{"DataMissing",
                   "\"Count\"=dword:00000002\n\"1_Name\"=\"a\"\n\"1_Hex\"=dword:00000000\n"
                   "\"2_Name\"=\"b\"\n\"2_Hex\"=dword:00000000\n\"2_Data\"=\"B\"\n",
                   {{"b", false, "B"}},
                   "message 1: Failed to get data for '1_Data'"},
        BrokenCase{"HexOfAnotherType",
                   "\"Count\"=dword:00000001\n\"1_Name\"=\"a\"\n\"1_Hex\"=\"yes\"\n"
                   "\"1_Data\"=\"A\"\n",
                   {},
                   "message 1: Invalid data type for '1_Hex'"},
        BrokenCase{"CountOfAnotherType",
                   "\"Count\"=\"two\"\n\"1_Name\"=\"a\"\n",
                   {},
                   "the message count: Invalid data type for 'Count'"},
        BrokenCase{"NameNotUtf8",
                   "\"Count\"=dword:00000001\n\"1_Name\"=\"caf\xE9\"\n\"1_Hex\"=dword:00000000\n"
                   "\"1_Data\"=\"A\"\n",
                   {},
                   "message 1: The value '1_Name' in the settings file is not UTF-8 text"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MessagesStore, BrokenRuleIsKeptAsideAndTold)
{
    WriteStore(RegHeader + "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings\\Replies]\n"
               + "\"On\"=dword:00000001\n\"Count\"=dword:00000001\n\"1_On\"=dword:00000001\n"
               + "\"1_Match\"=\"sounds like\"\n\"1_Pattern\"=\"x\"\n"
               + "\"1_Reply_hex\"=dword:00000000\n\"1_Reply\"=\"y\"\n");
    MessageStore store;
    const QString told = Load(store);
    EXPECT_TRUE(told.contains("rule 1: '1_Match' is not contains, regex or hex"))
        << told.toStdString();
    EXPECT_TRUE(store.rules.empty());
    EXPECT_TRUE(store.repliesOn);
    EXPECT_EQ(Backups().size(), 1);
}

}  // namespace

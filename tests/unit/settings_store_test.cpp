// Tests of loadSettings and saveSettings against real store files: stored outcomes, wrong types,
// round trips, bad or unusable files.
#include "platform/registry/Registry.h"
#include "settings/SessionSettings.h"
#include "tests/support/FileFaults.h"
#include "tests/unit/registry_store_folder.h"

#include <QFileInfo>
#include <QStringEncoder>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Settings {
    QString port;
    QString host;
    bool addCrLf;
    bool saveReceived;
    QString fileName;
};

void PrintTo(const Settings& s, std::ostream* os)
{
    *os << "{port \"" << s.port.toStdString() << "\", host \"" << s.host.toStdString()
        << "\", crlf " << s.addCrLf << ", save " << s.saveReceived << ", file \""
        << s.fileName.toStdString() << "\"}";
}

bool operator==(const Settings& a, const Settings& b)
{
    return a.port == b.port && a.host == b.host && a.addCrLf == b.addCrLf
           && a.saveReceived == b.saveReceived && a.fileName == b.fileName;
}

Settings Current()
{
    return {sessionSettings.portText, sessionSettings.hostAddress, sessionSettings.addCrLf,
            sessionSettings.saveReceived, sessionSettings.captureFileName};
}

void Set(const Settings& s)
{
    sessionSettings.portText = s.port;
    sessionSettings.hostAddress = s.host;
    sessionSettings.addCrLf = s.addCrLf;
    sessionSettings.saveReceived = s.saveReceived;
    sessionSettings.captureFileName = s.fileName;
}

// Values that no load gives, set before each load so that a value the load did not read shows.
// sessionSettings.addCrLf starts false here: the load itself must make it true first.
const Settings Before{"before-port", "before-host", false, true, "before-file"};

// Runs loadSettings; the text it threw, or empty.
QString Load()
{
    try {
        loadSettings();
    } catch (const Exception& error) {
        return error.Message();
    }
    return {};
}

enum class Store { None, Text, BlockedFolder };

struct LoadCase {
    const char* label;
    Store store;
    QByteArray text;  // the whole file, for Store::Text
    Settings loaded;
    QString error;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

QByteArray SettingsFile(const QByteArray& values)
{
    return RegHeader + "\n" + SettingsSection + values;
}

class LoadOutcomes : public StoreFolder, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadOutcomes, GiveTheStoredValuesUpToTheFirstFailure)
{
    if (GetParam().store == Store::Text)
        WriteStore(GetParam().text);
    if (GetParam().store == Store::BlockedFolder)
        BlockFolder();
    Set(Before);
    EXPECT_EQ(Load(), GetParam().error);
    EXPECT_EQ(Current(), GetParam().loaded);
}

const QByteArray HostAndPort = "\"IP_port\"=\"6379\"\n\"IP_addres\"=\"127.0.0.1\"\n";

INSTANTIATE_TEST_SUITE_P(
    Store, LoadOutcomes,
    testing::Values(
        // The key holds nothing: the strings read empty, the first boolean stops the load.
        LoadCase{"FirstRun", Store::None, "", {"", "", true, true, "before-file"}, ""},
        LoadCase{"EmptyFile", Store::Text, "", {"", "", true, true, "before-file"}, ""},
        LoadCase{
            "EmptyKey", Store::Text, SettingsFile(""), {"", "", true, true, "before-file"}, ""},
        LoadCase{
            "OnlyOtherKeys",
            Store::Text,
            RegHeader
                + "\n[HKEY_CURRENT_USER\\Software\\Ardo\\Vastel\\Settings]\n\"IP_port\"=\"1\"\n",
            {"", "", true, true, "before-file"},
            ""},
        LoadCase{"FolderCannotBeMade",
                 Store::BlockedFolder,
                 "",
                 {"", "", true, true, "before-file"},
                 ""},
        // The rows of stored values.
        LoadCase{"AddCrLfMissing",
                 Store::Text,
                 SettingsFile(HostAndPort + "\"Save_data\"=dword:00000000\n\"Filename\"=\"/x\"\n"),
                 {"6379", "127.0.0.1", true, true, "before-file"},
                 ""},
        LoadCase{
            "SaveDataMissing",
            Store::Text,
            SettingsFile(HostAndPort + "\"Add_1310_chars\"=dword:00000000\n\"Filename\"=\"/x\"\n"),
            {"6379", "127.0.0.1", false, true, "before-file"},
            ""},
        LoadCase{"AllStored",
                 Store::Text,
                 SettingsFile(HostAndPort
                              + "\"Add_1310_chars\"=dword:00000005\n\"Save_data\"=dword:00000000\n"
                                "\"Filename\"=\"/home/me/capture.txt\"\n"),
                 {"6379", "127.0.0.1", true, false, "/home/me/capture.txt"},
                 ""},
        LoadCase{
            "FilenameMissing",
            Store::Text,
            SettingsFile(HostAndPort
                         + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=dword:00000001\n"),
            {"6379", "127.0.0.1", false, true, ""},
            ""},
        LoadCase{"HostMissing",
                 Store::Text,
                 SettingsFile("\"IP_port\"=\"telnet\"\n\"Add_1310_chars\"=dword:00000001\n\"Save_"
                              "data\"=dword:00000001\n"),
                 {"telnet", "", true, true, ""},
                 ""},
        LoadCase{
            "NamesInOtherCaseAndOrder",
            Store::Text,
            SettingsFile("\"FILENAME\"=\"/"
                         "f\"\n\"save_data\"=dword:00000000\n\"add_1310_CHARS\"=dword:00000000\n"
                         "\"ip_addres\"=\"h\"\n\"Ip_Port\"=\"p\"\n"),
            {"p", "h", false, false, "/f"},
            ""},
        // Values of the wrong type.
        LoadCase{"PortAsDword",
                 Store::Text,
                 SettingsFile("\"IP_port\"=dword:00000017\n\"IP_addres\"=\"h\"\n"),
                 {"before-port", "before-host", true, true, "before-file"},
                 "Invalid data type for 'IP_port'"},
        LoadCase{"HostAsBinary",
                 Store::Text,
                 SettingsFile("\"IP_port\"=\"23\"\n\"IP_addres\"=hex:68,00\n"),
                 {"23", "before-host", true, true, "before-file"},
                 "Invalid data type for 'IP_addres'"},
        LoadCase{
            "AddCrLfAsShortString",
            Store::Text,
            SettingsFile(HostAndPort + "\"Add_1310_chars\"=\"1\"\n\"Save_data\"=dword:00000000\n"),
            {"6379", "127.0.0.1", true, true, "before-file"},
            "Invalid data type for 'Add_1310_chars'"},
        LoadCase{"AddCrLfAsLongString",
                 Store::Text,
                 SettingsFile(HostAndPort
                              + "\"Add_1310_chars\"=\"true\"\n\"Save_data\"=dword:00000000\n"),
                 {"6379", "127.0.0.1", true, true, "before-file"},
                 ""},
        LoadCase{"SaveDataTooLong",
                 Store::Text,
                 SettingsFile(
                     HostAndPort
                     + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=hex(4):01,00,00,00,00\n"),
                 {"6379", "127.0.0.1", false, true, "before-file"},
                 ""},
        LoadCase{
            "SaveDataAsBinary",
            Store::Text,
            SettingsFile(
                HostAndPort
                + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=hex:00\n\"Filename\"=\"/x\"\n"),
            {"6379", "127.0.0.1", false, true, "before-file"},
            "Invalid data type for 'Save_data'"},
        // A name that is not UTF-8 could only be used as another name: the load says so instead.
        LoadCase{"FilenameNotUtf8",
                 Store::Text,
                 SettingsFile(HostAndPort
                              + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=dword:00000001\n"
                                "\"Filename\"=\"/home/me/caf\xE9.txt\"\n"),
                 {"6379", "127.0.0.1", false, true, "before-file"},
                 "The value 'Filename' in the settings file is not UTF-8 text and cannot be used"},
        LoadCase{"FilenameAsDword",
                 Store::Text,
                 SettingsFile(HostAndPort
                              + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=dword:00000000\n"
                                "\"Filename\"=dword:00000001\n"),
                 {"6379", "127.0.0.1", false, false, "before-file"},
                 "Invalid data type for 'Filename'"}),
    [](const auto& info) { return std::string(info.param.label); });

struct RoundTripCase {
    const char* label;
    QString portEdit;
    QString hostEdit;
    Settings session;   // port and host here are the session's, which the save must not take
    QByteArray values;  // the settings key's lines in the file
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class SaveRoundTrip : public StoreFolder, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(SaveRoundTrip, WritesTheEditsAndSettingsAndLoadsThemBack)
{
    const RoundTripCase& c = GetParam();
    Set(c.session);
    saveSettings(c.portEdit, c.hostEdit);
    EXPECT_EQ(ReadStore(), SettingsFile(c.values));

    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), (Settings{c.portEdit, c.hostEdit, c.session.addCrLf,
                                   c.session.saveReceived, c.session.fileName}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SaveRoundTrip,
    testing::Values(
        RoundTripCase{
            "Typical",
            "6379",
            "127.0.0.1",
            {"7", "session-host", true, false, "/home/me/capture.txt"},
            "\"IP_port\"=\"6379\"\n\"IP_addres\"=\"127.0.0.1\"\n\"Add_1310_chars\"=dword:00000001\n"
            "\"Save_data\"=dword:00000000\n\"Filename\"=\"/home/me/capture.txt\"\n"},
        RoundTripCase{"Empty",
                      "",
                      "",
                      {"", "", false, true, ""},
                      "\"IP_port\"=\"\"\n\"IP_addres\"=\"\"\n\"Add_1310_chars\"=dword:00000000\n"
                      "\"Save_data\"=dword:00000001\n\"Filename\"=\"\"\n"},
        RoundTripCase{
            "QuotesBackslashesAndUnicode",
            "tel\"net",
            "a\\b",
            {"", "", true, true, QString::fromUtf8("/tmp/\xc3\xbc \"x\".txt")},
            "\"IP_port\"=\"tel\\\"net\"\n\"IP_addres\"=\"a\\\\b\"\n\"Add_1310_chars\"=dword:"
            "00000001\n"
            "\"Save_data\"=dword:00000001\n\"Filename\"=\"/tmp/\xc3\xbc \\\"x\\\".txt\"\n"},
        RoundTripCase{"LineBreakInAnEdit",
                      "1\n2",
                      "h",
                      {"", "", true, false, ""},
                      "\"IP_port\"=hex(1):31,0a,32,00\n\"IP_addres\"=\"h\"\n\"Add_1310_chars\"="
                      "dword:00000001\n"
                      "\"Save_data\"=dword:00000000\n\"Filename\"=\"\"\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct ListenAddressOnlyCase {
    const char* label;
    QByteArray values;  // the settings key's values
    bool listenAddressOnly;
    Settings loaded;
    QString error;
};

void PrintTo(const ListenAddressOnlyCase& c, std::ostream* os) { *os << c.label; }

class ListenAddressOnly : public StoreFolder,
                          public testing::WithParamInterface<ListenAddressOnlyCase> {};

// Listen_address_only is read beside the five: whether it is there, and where, changes none of
// them.
TEST_P(ListenAddressOnly, IsReadOnItsOwn)
{
    WriteStore(SettingsFile(GetParam().values));
    Set(Before);
    sessionSettings.listenAddressOnly = !GetParam().listenAddressOnly;
    EXPECT_EQ(Load(), GetParam().error);
    EXPECT_EQ(sessionSettings.listenAddressOnly, GetParam().listenAddressOnly);
    EXPECT_EQ(Current(), GetParam().loaded);
}

const QByteArray AllFive =
    HostAndPort
    + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=dword:00000001\n\"Filename\"=\"/f\"\n";

INSTANTIATE_TEST_SUITE_P(
    Values, ListenAddressOnly,
    testing::Values(
        ListenAddressOnlyCase{
            "Missing", AllFive, false, {"6379", "127.0.0.1", false, true, "/f"}, ""},
        ListenAddressOnlyCase{"On",
                              AllFive + "\"Listen_address_only\"=dword:00000001\n",
                              true,
                              {"6379", "127.0.0.1", false, true, "/f"},
                              ""},
        ListenAddressOnlyCase{"Off",
                              AllFive + "\"Listen_address_only\"=dword:00000000\n",
                              false,
                              {"6379", "127.0.0.1", false, true, "/f"},
                              ""},
        ListenAddressOnlyCase{
            "FirstAndOnAfterAMissingBoolean",
            "\"Listen_address_only\"=dword:00000001\n" + HostAndPort + "\"Filename\"=\"/f\"\n",
            true,
            {"6379", "127.0.0.1", true, true, "before-file"},
            ""},
        ListenAddressOnlyCase{"Text",
                              AllFive + "\"Listen_address_only\"=\"1\"\n",
                              false,
                              {"6379", "127.0.0.1", false, true, "/f"},
                              "Invalid data type for 'Listen_address_only'"}),
    [](const auto& info) { return std::string(info.param.label); });

using SettingsStore = StoreFolder;

// A file written by hand (CRLF, byte-order mark, other keys, other values, escapes, names in
// another case) loads, and a save replaces the five values where they stand and keeps the rest.
TEST_F(SettingsStore, HandWrittenFileKeepsEverythingOnSave)
{
    WriteStore(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "; Someone's settings\r\n"
        "[HKEY_CURRENT_USER\\Software\\Someone]\r\n\"path\"=\"C:\\\\x "
        "\\\"y\\\"\"\r\n\"bytes\"=hex:00,01,\\\r\n  02\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\r\n"
        "@=\"not ours\"\r\n"
        "\"ip_addres\"=\"example.org\"\r\n"
        "\"IP_port\"=\"smtp\"\r\n"
        "\"Note\"=\"kept\"\r\n"
        ";Add_1310_chars\r\n"
        "\"Add_1310_chars\"=dword:00000005\r\n"
        "\"Save_data\"=dword:1\r\n"
        "\"Filename\"=\"/home/me/a \\\"b\\\".txt\"\r\n");
    Set(Before);
    ASSERT_EQ(Load(), "");
    EXPECT_EQ(Current(), (Settings{"smtp", "example.org", true, true, "/home/me/a \"b\".txt"}));

    sessionSettings.saveReceived = false;
    saveSettings("25", "mail.example.org");
    EXPECT_EQ(ReadStore(), RegHeader +
                               "\n; Someone's settings\n[HKEY_CURRENT_USER\\Software\\Someone]\n\"path\"=\"C:\\\\x \\\"y\\\"\"\n\"bytes\"=hex:00,01,02\n"
                               "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n"
                               "@=\"not ours\"\n"
                               "\"ip_addres\"=\"mail.example.org\"\n"
                               "\"IP_port\"=\"25\"\n"
                               "\"Note\"=\"kept\"\n"
                               ";Add_1310_chars\n"
                               "\"Add_1310_chars\"=dword:00000001\n"
                               "\"Save_data\"=dword:00000000\n"
                               "\"Filename\"=\"/home/me/a \\\"b\\\".txt\"\n");
}

struct BadFileCase {
    const char* label;
    QByteArray text;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.label; }

class UnparseableFile : public StoreFolder, public testing::WithParamInterface<BadFileCase> {};

// The load says which file could not be read and where it was kept, starts from the defaults,
// and the next save writes a fresh file beside the untouched backup.
TEST_P(UnparseableFile, IsKeptAsideAndReported)
{
    WriteStore(GetParam().text);
    Set(Before);
    const QString error = Load();
    ASSERT_EQ(Backups().size(), 1);
    const QString backup = Folder() + "/" + Backups()[0];
    EXPECT_TRUE(error.contains("\"" + StoreFile() + "\"")) << error.toStdString();
    EXPECT_TRUE(error.contains("\"" + backup + "\"")) << error.toStdString();
    EXPECT_EQ(Current(), (Settings{"", "", true, true, "before-file"}));
    EXPECT_EQ(ReadFile(backup), GetParam().text);

    saveSettings("23", "h");
    EXPECT_EQ(ReadFile(backup), GetParam().text);
    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(sessionSettings.portText, "23");
    EXPECT_EQ(Backups().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnparseableFile,
    testing::Values(BadFileCase{"TruncatedInAValue",
                                SettingsFile("\"IP_port\"=\"6379\"\n\"IP_addres\"=\"127.0")},
                    BadFileCase{"NoHeader", SettingsSection + "\"IP_port\"=\"6379\"\n"},
                    BadFileCase{"SomethingElse", "[General]\nport=6379\nhost=127.0.0.1\n"},
                    BadFileCase{"Binary", QByteArray("\x7f"
                                                     "ELF\x02\x01\x01\x00\x00\x00",
                                                     10)}),
    [](const auto& info) { return std::string(info.param.label); });

// Where the store cannot be written, the load gives the defaults without a word and every save
// fails at its first value.
TEST_F(SettingsStore, UnwritableLocationFailsEverySaveAtThePort)
{
    BlockFolder();
    Set(Before);
    EXPECT_EQ(Load(), "");
    for (int save = 0; save < 2; ++save) {
        try {
            saveSettings("6379", "127.0.0.1");
            ADD_FAILURE() << "the save went through";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Failed to set data for 'IP_port'");
        }
    }
    EXPECT_EQ(ReadFile(Folder()), "not a folder\n");
}

// Runs saveSettings; the text it threw, or empty.
QString Save(const QString& portEdit, const QString& hostEdit)
{
    try {
        saveSettings(portEdit, hostEdit);
    } catch (const Exception& error) {
        return error.Message();
    }
    return {};
}

const Settings First{"1111", "first.example", true, false, "/first/capture"};
const Settings Second{"2222", "second.example", false, true, "/second/capture"};

// A save writes the value when it is on; off, the file keeps what it held (or nothing).
TEST_F(SettingsStore, ListenAddressOnlyIsSavedWhenOnAndLoadsBack)
{
    Set(First);
    sessionSettings.listenAddressOnly = true;
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_TRUE(ReadStore().endsWith("\"Listen_address_only\"=dword:00000001\n"))
        << ReadStore().toStdString();
    sessionSettings.listenAddressOnly = false;
    EXPECT_EQ(Load(), "");
    EXPECT_TRUE(sessionSettings.listenAddressOnly);
    EXPECT_EQ(Current(), First);
    sessionSettings.listenAddressOnly = false;
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_EQ(Load(), "");
    EXPECT_TRUE(sessionSettings.listenAddressOnly) << "the person's 1 stays in the file";
}

// Use_TLS is read beside the others and written only once it was on: with TLS never turned on
// the file holds what it always held, and turning it off again is stored.
TEST_F(SettingsStore, UseTlsIsReadBesideTheOthersAndWrittenOnceItWasOn)
{
    WriteStore(SettingsFile(AllFive + "\"Use_TLS\"=dword:00000001\n"));
    sessionSettings.useTls = false;
    EXPECT_EQ(Load(), "");
    EXPECT_TRUE(sessionSettings.useTls);
    EXPECT_EQ(Current(), (Settings{"6379", "127.0.0.1", false, true, "/f"}));
    WriteStore(SettingsFile(AllFive));
    EXPECT_EQ(Load(), "");
    EXPECT_FALSE(sessionSettings.useTls) << "a missing value reads as off";

    Set(First);
    sessionSettings.useTls = false;
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_FALSE(ReadStore().contains("Use_TLS")) << ReadStore().toStdString();
    sessionSettings.useTls = true;
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_TRUE(ReadStore().endsWith("\"Use_TLS\"=dword:00000001\n")) << ReadStore().toStdString();
    sessionSettings.useTls = false;
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_TRUE(ReadStore().endsWith("\"Use_TLS\"=dword:00000000\n")) << ReadStore().toStdString();
    sessionSettings.useTls = true;
    EXPECT_EQ(Load(), "");
    EXPECT_FALSE(sessionSettings.useTls);
    EXPECT_EQ(Current(), First);
}

struct ProtocolCase {
    const char* label;
    QByteArray stored;  // the Protocol line in the file; empty: none
    bool udp;
    QString failure;  // what the load throws; empty: nothing
    bool kept;        // a save with TCP leaves the line as it stands
};

class ProtocolValue : public SettingsStore, public testing::WithParamInterface<ProtocolCase> {};

// Protocol is read on its own: absent or any text but UDP is TCP, and a value of another type is
// told and left as it stands in the file, as are the values beside it.
TEST_P(ProtocolValue, IsReadOnItsOwnAndKeptUntilTheSessionSetsIt)
{
    const QByteArray line = GetParam().stored.isEmpty() ? QByteArray() : GetParam().stored + "\n";
    WriteStore(SettingsFile(AllFive + "\"Use_TLS\"=dword:00000001\n" + line));
    sessionSettings.useUdp = !GetParam().udp;
    EXPECT_EQ(Load(), GetParam().failure);
    EXPECT_EQ(sessionSettings.useUdp, GetParam().udp);
    EXPECT_TRUE(sessionSettings.useTls);
    EXPECT_EQ(Current(), (Settings{"6379", "127.0.0.1", false, true, "/f"}));
    ASSERT_EQ(Save("6379", "127.0.0.1"), "");
    EXPECT_TRUE(ReadStore().contains("\"Use_TLS\"=dword:00000001\n")) << ReadStore().toStdString();
    if (GetParam().stored.isEmpty()) {
        EXPECT_FALSE(ReadStore().contains("Protocol")) << "TCP never chosen is not written";
    } else if (GetParam().kept) {
        EXPECT_TRUE(ReadStore().contains(GetParam().stored + "\n")) << ReadStore().toStdString();
    } else {
        EXPECT_TRUE(ReadStore().contains(GetParam().udp ? "\"Protocol\"=\"UDP\"\n"
                                                        : "\"Protocol\"=\"TCP\"\n"))
            << ReadStore().toStdString();
    }
    sessionSettings.useUdp = true;
    ASSERT_EQ(Save("6379", "127.0.0.1"), "");
    EXPECT_TRUE(ReadStore().contains("\"Protocol\"=\"UDP\"\n")) << ReadStore().toStdString();
    sessionSettings.useUdp = false;
    ASSERT_EQ(Save("6379", "127.0.0.1"), "");
    EXPECT_TRUE(ReadStore().contains("\"Protocol\"=\"TCP\"\n")) << ReadStore().toStdString();
    EXPECT_EQ(Load(), "");
    EXPECT_FALSE(sessionSettings.useUdp);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProtocolValue,
    testing::Values(ProtocolCase{"Absent", "", false, "", false},
                    ProtocolCase{"Udp", "\"Protocol\"=\"UDP\"", true, "", false},
                    ProtocolCase{"UdpInLowerCase", "\"Protocol\"=\"udp\"", true, "", false},
                    ProtocolCase{"Tcp", "\"Protocol\"=\"TCP\"", false, "", false},
                    ProtocolCase{"UnknownText", "\"Protocol\"=\"SCTP\"", false, "", true},
                    ProtocolCase{"Dword", "\"Protocol\"=dword:00000001", false,
                                 "Invalid data type for 'Protocol'", true}),
    [](const auto& info) { return std::string(info.param.label); });

struct HeldValueCase {
    const char* label;
    QByteArray stored;  // the Use_TLS line in the file before the save; empty: none
    QByteArray saved;   // the line after a save with TLS off; empty: none
};

void PrintTo(const HeldValueCase& c, std::ostream* os) { *os << c.label; }

class UseTlsHeld : public StoreFolder, public testing::WithParamInterface<HeldValueCase> {};

// With TLS off, a save writes Use_TLS over a value the file holds, as the load sees it: a value
// the load reads as missing (absent, or too long for a 32-bit value) stays as it stands.
TEST_P(UseTlsHeld, DecidesWhetherASaveWithTlsOffWritesIt)
{
    const QByteArray stored = GetParam().stored.isEmpty() ? "" : GetParam().stored + "\n";
    WriteStore(SettingsFile(AllFive + stored));
    Set(First);
    sessionSettings.useTls = false;
    ASSERT_EQ(Save(First.port, First.host), "");
    const QByteArray saved = GetParam().saved.isEmpty() ? "" : GetParam().saved + "\n";
    EXPECT_TRUE(ReadStore().endsWith("\"Filename\"=\"" + First.fileName.toUtf8() + "\"\n" + saved))
        << ReadStore().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Values, UseTlsHeld,
    testing::Values(HeldValueCase{"Absent", "", ""},
                    HeldValueCase{"On", "\"Use_TLS\"=dword:00000001", "\"Use_TLS\"=dword:00000000"},
                    HeldValueCase{"ShortText", "\"Use_TLS\"=\"1\"", "\"Use_TLS\"=dword:00000000"},
                    HeldValueCase{"TooLongForADword", "\"Use_TLS\"=\"true\"",
                                  "\"Use_TLS\"=\"true\""}),
    [](const auto& info) { return std::string(info.param.label); });

// The listener's certificate and key files are read beside the others (missing: empty, and the
// rest unchanged) and written once set; clearing one that was set is stored.
TEST_F(SettingsStore, TlsFilesAreReadBesideTheOthersAndWrittenOnceSet)
{
    WriteStore(SettingsFile(AllFive + "\"TLS_certificate\"=\"/c.pem\"\n\"TLS_key\"=\"/k.pem\"\n"));
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(sessionSettings.tlsCertificateFile, "/c.pem");
    EXPECT_EQ(sessionSettings.tlsKeyFile, "/k.pem");
    WriteStore(SettingsFile(AllFive));
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(sessionSettings.tlsCertificateFile, "");
    EXPECT_EQ(sessionSettings.tlsKeyFile, "");
    EXPECT_EQ(Current(), (Settings{"6379", "127.0.0.1", false, true, "/f"}));

    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_FALSE(ReadStore().contains("TLS_")) << ReadStore().toStdString();
    sessionSettings.tlsCertificateFile = "/home/me/cert.pem";
    sessionSettings.tlsKeyFile = "/home/me/key.pem";
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_TRUE(ReadStore().endsWith(
        "\"TLS_certificate\"=\"/home/me/cert.pem\"\n\"TLS_key\"=\"/home/me/key.pem\"\n"))
        << ReadStore().toStdString();
    sessionSettings.tlsCertificateFile.clear();
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(sessionSettings.tlsCertificateFile, "");
    EXPECT_EQ(sessionSettings.tlsKeyFile, "/home/me/key.pem");
    EXPECT_EQ(Current(), First);
}

// A value refused in the middle of a save stores none of the save's values.
TEST_F(SettingsStore, RefusedValueStoresNothing)
{
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    const QByteArray before = ReadStore();
    Set(Second);
    sessionSettings.captureFileName = QString("/tmp/") + QChar(0xDC00);  // no UTF-8 form
    EXPECT_EQ(Save(Second.port, Second.host), "Failed to set data for 'Filename'");
    EXPECT_EQ(ReadStore(), before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), First);
}

struct UnreadCase {
    const char* label;
    QByteArray values;  // the settings key's values
    QString error;      // what the load says
    // What the load gives of the three values beyond the design's that it could read.
    bool useTls;
    QString certificate;
    QString key;
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.label; }

class UnreadValues : public StoreFolder, public testing::WithParamInterface<UnreadCase> {
protected:
    void TearDown() override
    {
        sessionSettings.useTls = false;
        sessionSettings.tlsCertificateFile.clear();
        sessionSettings.tlsKeyFile.clear();
        StoreFolder::TearDown();
    }
};

// Use_TLS and the TLS files are read each on its own: a bad value before them or among them does
// not keep the others from being read. One whose read failed stays in the file as it stands at
// the next save, until the session sets it.
TEST_P(UnreadValues, StayInTheFileAsTheyStand)
{
    WriteStore(SettingsFile(GetParam().values));
    EXPECT_EQ(Load(), GetParam().error);
    EXPECT_EQ(sessionSettings.useTls, GetParam().useTls);
    EXPECT_EQ(sessionSettings.tlsCertificateFile, GetParam().certificate);
    EXPECT_EQ(sessionSettings.tlsKeyFile, GetParam().key);
    ASSERT_EQ(Save(sessionSettings.portText, sessionSettings.hostAddress), "");
    for (const QByteArray& line : GetParam().values.split('\n')) {
        if (line.startsWith("\"Use_TLS\"") || line.startsWith("\"TLS_")) {
            EXPECT_TRUE(ReadStore().contains(line + "\n"))
                << line.toStdString() << " is gone from\n"
                << ReadStore().toStdString();
        }
    }

    sessionSettings.useTls = true;
    sessionSettings.tlsCertificateFile = "/new/cert.pem";
    sessionSettings.tlsKeyFile = "/new/key.pem";
    ASSERT_EQ(Save(sessionSettings.portText, sessionSettings.hostAddress), "");
    for (const char* line :
         {"\"Use_TLS\"=dword:00000001\n", "\"TLS_certificate\"=\"/new/cert.pem\"\n",
          "\"TLS_key\"=\"/new/key.pem\"\n"})
        EXPECT_TRUE(ReadStore().contains(line)) << ReadStore().toStdString();
}

const QByteArray TlsValues =
    "\"Use_TLS\"=dword:00000001\n\"TLS_certificate\"=\"/c.pem\"\n\"TLS_key\"=\"/k.pem\"\n";

INSTANTIATE_TEST_SUITE_P(
    Values, UnreadValues,
    testing::Values(
        UnreadCase{"SaveDataAsBinary",
                   HostAndPort
                       + "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=hex:01\n"
                         "\"Filename\"=\"/f\"\n"
                       + TlsValues,
                   "Invalid data type for 'Save_data'", true, "/c.pem", "/k.pem"},
        UnreadCase{"PortAsDword", "\"IP_port\"=dword:00000017\n" + TlsValues,
                   "Invalid data type for 'IP_port'", true, "/c.pem", "/k.pem"},
        UnreadCase{
            "UseTlsAsText",
            AllFive + "\"Use_TLS\"=\"1\"\n\"TLS_certificate\"=\"/c.pem\"\n\"TLS_key\"=\"/k.pem\"\n",
            "Invalid data type for 'Use_TLS'", false, "/c.pem", "/k.pem"},
        UnreadCase{
            "UseTlsAsBinary",
            AllFive
                + "\"Use_TLS\"=hex:01\n\"TLS_certificate\"=\"/c.pem\"\n\"TLS_key\"=\"/k.pem\"\n",
            "Invalid data type for 'Use_TLS'", false, "/c.pem", "/k.pem"},
        UnreadCase{"CertificateAsDword",
                   AllFive
                       + "\"Use_TLS\"=dword:00000001\n\"TLS_certificate\"=dword:00000001\n"
                         "\"TLS_key\"=\"/k.pem\"\n",
                   "Invalid data type for 'TLS_certificate'", true, "", "/k.pem"},
        UnreadCase{"KeyNotUtf8",
                   AllFive
                       + "\"Use_TLS\"=dword:00000001\n\"TLS_certificate\"=\"/c.pem\"\n"
                         "\"TLS_key\"=\"/home/me/cl\xE9.pem\"\n",
                   "The value 'TLS_key' in the settings file is not UTF-8 text and cannot be used",
                   true, "/c.pem", ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct HandEditCase {
    const char* label;
    QByteArray text;   // the file as a person left it
    Settings loaded;   // what the load gives
    QByteArray saved;  // the file after a save of what was loaded
};

void PrintTo(const HandEditCase& c, std::ostream* os) { *os << c.label; }

class HandEditedFile : public StoreFolder, public testing::WithParamInterface<HandEditCase> {};

// Forms a person or regedit may leave in the file load, and a save keeps them where it can.
TEST_P(HandEditedFile, LoadsAndKeepsItsFormOnSave)
{
    WriteStore(GetParam().text);
    Set(Before);
    ASSERT_EQ(Load(), "");
    EXPECT_EQ(Current(), GetParam().loaded);
    EXPECT_TRUE(Backups().isEmpty());
    ASSERT_EQ(Save(sessionSettings.portText, sessionSettings.hostAddress), "");
    EXPECT_EQ(ReadStore(), GetParam().saved);
}

// The text as regedit writes it: UTF-16LE after a byte-order mark, CRLF line ends.
QByteArray Regedit(const QByteArray& utf8)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(QString::fromUtf8(utf8).replace('\n', QStringLiteral("\r\n")));
}

const QByteArray AllFiveSaved =
    "\"IP_port\"=\"6379\"\n\"IP_addres\"=\"127.0.0.1\"\n\"Add_1310_chars\"=dword:00000000\n"
    "\"Save_data\"=dword:00000001\n\"Filename\"=\"/f\"\n";

INSTANTIATE_TEST_SUITE_P(
    Forms, HandEditedFile,
    testing::Values(
        HandEditCase{
            "HashComments",
            RegHeader + "# my settings\n" + SettingsSection + "# the port\n" + AllFive,
            {"6379", "127.0.0.1", false, true, "/f"},
            RegHeader + "\n# my settings\n" + SettingsSection + "# the port\n" + AllFiveSaved},
        HandEditCase{
            "TrailingComments",
            SettingsFile("\"IP_port\"=\"6379\" ; redis\n\"IP_addres\"=\"127.0.0.1\";here\n"
                         "\"Add_1310_chars\"=dword:00000000 ; off\n"
                         "\"Save_data\"=dword:1 ; on\n\"Filename\"=\"/a;b\" ; c\n"),
            {"6379", "127.0.0.1", false, true, "/a;b"},
            SettingsFile("\"IP_port\"=\"6379\" ; redis\n\"IP_addres\"=\"127.0.0.1\" ;here\n"
                         "\"Add_1310_chars\"=dword:00000000 ; off\n"
                         "\"Save_data\"=dword:00000001 ; on\n\"Filename\"=\"/a;b\" ; c\n")},
        HandEditCase{
            "RepeatedValue",
            SettingsFile(AllFive + "\"ip_port\"=\"23\"\n\"Save_data\"=dword:00000000\n"),
            {"23", "127.0.0.1", false, false, "/f"},
            SettingsFile("\"IP_port\"=\"23\"\n\"IP_addres\"=\"127.0.0.1\"\n"
                         "\"Add_1310_chars\"=dword:00000000\n\"Save_data\"=dword:00000000\n"
                         "\"Filename\"=\"/f\"\n")},
        HandEditCase{
            "Utf16LittleEndian",
            Regedit(SettingsFile(HostAndPort
                                 + "\"Add_1310_chars\"=dword:00000000\n"
                                   "\"Save_data\"=dword:00000001\n"
                                   "\"Filename\"=\"/home/me/\xC3\xA9t\xC3\xA9.txt\"\n")
                    + "\n"),
            {"6379", "127.0.0.1", false, true, QString::fromUtf8("/home/me/\xC3\xA9t\xC3\xA9.txt")},
            Regedit(SettingsFile(HostAndPort
                                 + "\"Add_1310_chars\"=dword:00000000\n"
                                   "\"Save_data\"=dword:00000001\n"
                                   "\"Filename\"=\"/home/me/\xC3\xA9t\xC3\xA9.txt\"\n"))}),
    [](const auto& info) { return std::string(info.param.label); });

// What the store's folder is made of, for the links below: a folder beside it holds the files
// that links point to.
QString Elsewhere(const QString& folder) { return QFileInfo(folder).absolutePath() + "/elsewhere"; }

struct LinkCase {
    const char* label;
    QString target;  // what registry.reg links to; "E/" is the folder beside, "V/" the store's
    QString middle;  // a link between, vastel/middle.reg, when set: registry.reg points to it
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

// What a symbolic link holds, as it was made.
QByteArray LinkText(const QString& path)
{
    char text[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return size < 0 ? QByteArray() : QByteArray(text, size);
}

class LinkedStore : public StoreFolder, public testing::WithParamInterface<LinkCase> {
protected:
    QString Expand(const QString& path) const
    {
        // Only a leading "E/" or "V/": the folders' own names may hold those letters too.
        if (path.startsWith("E/"))
            return Elsewhere(Folder()) + path.mid(1);
        if (path.startsWith("V/"))
            return Folder() + path.mid(1);
        return path;
    }
};

// A store file that is a symbolic link is saved through the link: the file it names is replaced
// (its temporary file beside it), and the link stays as it was.
TEST_P(LinkedStore, IsSavedThroughTheLink)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    ASSERT_TRUE(QDir().mkpath(Elsewhere(Folder())));
    const QString real = Elsewhere(Folder()) + "/real.reg";
    if (GetParam().targetExists)
        WriteFile(real, SettingsFile(AllFive));
    QString first = GetParam().target;
    if (!GetParam().middle.isEmpty()) {
        ASSERT_EQ(::symlink(QFile::encodeName(Expand(GetParam().target)).constData(),
                            QFile::encodeName(Folder() + "/middle.reg").constData()),
                  0);
        first = GetParam().middle;
    }
    const QByteArray link = QFile::encodeName(Expand(first));
    ASSERT_EQ(::symlink(link.constData(), QFile::encodeName(StoreFile()).constData()), 0);

    Set(Before);
    EXPECT_EQ(Load(), "");
    if (GetParam().targetExists) {
        EXPECT_EQ(Current(), (Settings{"6379", "127.0.0.1", false, true, "/f"}));
    }
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");

    EXPECT_TRUE(QFileInfo(StoreFile()).isSymLink());
    EXPECT_EQ(LinkText(StoreFile()), link);
    EXPECT_FALSE(QFileInfo(real).isSymLink());
    EXPECT_TRUE(ReadFile(real).contains("\"IP_port\"=\"1111\"\n")) << ReadFile(real).toStdString();
    EXPECT_EQ(QDir(Elsewhere(Folder())).entryList(QDir::Files | QDir::Hidden),
              QStringList{"real.reg"});
    QStringList inFolder{"registry.reg"};
    if (!GetParam().middle.isEmpty())
        inFolder.prepend("middle.reg");
    EXPECT_EQ(FolderEntries(), inFolder);
    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), First);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedStore,
                         testing::Values(LinkCase{"Relative", "../elsewhere/real.reg", "", true},
                                         LinkCase{"Absolute", "E/real.reg", "", true},
                                         LinkCase{"ToALink", "../elsewhere/real.reg", "middle.reg",
                                                  true},
                                         LinkCase{"ToAMissingFile", "E/real.reg", "", false}),
                         [](const auto& info) { return std::string(info.param.label); });

class ReadOnlyStore : public StoreFolder, public testing::WithParamInterface<bool> {};

// A store file that nobody may write (directly, or at the end of a link) is left as it is: every
// save fails at its first value, as in a folder that cannot be written.
TEST_P(ReadOnlyStore, FailsEverySaveAtThePort)
{
    const bool linked = GetParam();
    WriteStore(SettingsFile(AllFive));
    QString file = StoreFile();
    if (linked) {
        file = Folder() + "/real.reg";
        ASSERT_TRUE(QFile::rename(StoreFile(), file));
        ASSERT_EQ(::symlink("real.reg", QFile::encodeName(StoreFile()).constData()), 0);
    }
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QFile::Permissions mode = QFile::permissions(file);
    const QByteArray before = ReadFile(file);
    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), (Settings{"6379", "127.0.0.1", false, true, "/f"}));
    Set(First);
    for (int save = 0; save < 2; ++save)
        EXPECT_EQ(Save(First.port, First.host), "Failed to set data for 'IP_port'");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(QFile::permissions(file), mode);
    EXPECT_EQ(QFileInfo(StoreFile()).isSymLink(), linked);
    EXPECT_EQ(FolderEntries(),
              linked ? (QStringList{"real.reg", "registry.reg"}) : QStringList{"registry.reg"});
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyStore, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Linked" : "Plain"; });

// A file made unparseable while the program runs is set aside at the next save, which writes a
// new one and tells what it did, in the words of the load at start.
TEST_F(SettingsStore, FileBrokenWhileRunningIsSetAsideAtTheNextSave)
{
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    ASSERT_EQ(Load(), "");
    const QByteArray broken = "[General]\nport=6379\n";
    WriteStore(broken);
    Set(Second);
    const QString error = Save(Second.port, Second.host);
    ASSERT_EQ(Backups().size(), 1);
    const QString backup = Folder() + "/" + Backups()[0];
    EXPECT_EQ(error,
              QString("The settings file \"%1\" could not be read (line 1: the first line is "
                      "not \"Windows Registry Editor Version 5.00\"). It was kept as \"%2\"; "
                      "the settings start from their defaults.")
                  .arg(StoreFile(), backup));
    EXPECT_EQ(ReadFile(backup), broken);
    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), Second);
    EXPECT_EQ(Backups().size(), 1);
}

// Temporary files that killed saves left beside the store go with the next save; backups and
// other files stay.
TEST_F(SettingsStore, NextSaveRemovesTemporariesOfKilledSaves)
{
    ASSERT_TRUE(QDir().mkpath(Folder()));
    for (const char* name : {"registry.reg.AbC123", "registry.reg.zzzzzz", "registry.reg.000000"})
        WriteFile(Folder() + "/" + name,
                  "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Sof");
    const QStringList kept{"notes.txt", "registry.reg.bad-20240101-120000", "registry.reg.1234567",
                           "registry.reg.ab-123"};
    for (const QString& name : kept)
        WriteFile(Folder() + "/" + name, "kept\n");
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    QStringList expected = kept;
    expected << "registry.reg";
    expected.sort();
    EXPECT_EQ(FolderEntries(), expected);
}

// A save killed at any moment leaves the old file or the new one, each with all five values of
// one save, and never a mixture.
TEST_F(SettingsStore, KilledSaveLeavesOldOrNewWhole)
{
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    std::mt19937 random(20240601);
    int seenSecond = 0;
    for (int round = 0; round < 40; ++round) {
        // The child tells when its first save is done, so that however slow the disk is, every
        // kill falls in a later save, at a random moment of it.
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0) << std::strerror(errno);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0) {
            ::close(saved[0]);
            for (int save = 0;; ++save) {
                Set(save % 2 ? First : Second);
                try {
                    saveSettings(sessionSettings.portText, sessionSettings.hostAddress);
                } catch (...) {
                    ::_exit(3);
                }
                if (save == 0 && ::write(saved[1], "s", 1) != 1)
                    ::_exit(4);
            }
        }
        ::close(saved[1]);
        char told = 0;
        const ssize_t got = ::read(saved[0], &told, 1);
        ::close(saved[0]);
        ::usleep(got == 1 ? std::uniform_int_distribution<useconds_t>(200, 6000)(random) : 0);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

        Set(Before);
        ASSERT_EQ(Load(), "") << "round " << round;
        const Settings found = Current();
        EXPECT_TRUE(found == First || found == Second)
            << "round " << round << ": " << testing::PrintToString(found);
        seenSecond += found == Second;
        EXPECT_TRUE(Backups().isEmpty());
    }
    EXPECT_GT(seenSecond, 0) << "no kill fell after a save of the second values";
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    EXPECT_EQ(FolderEntries(), QStringList{"registry.reg"});
}

// The settings folder on a small filesystem that is full: the save fails at its first value and
// the file keeps what it held.
class FullFilesystem : public StoreFolder {
protected:
    void SetUp() override
    {
        StoreFolder::SetUp();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        mount_.emplace(Folder(), "size=64k");
        if (!mount_->mounted())
            GTEST_SKIP() << qPrintable(mount_->failure())
                         << " (needs root): the full-filesystem save is not tested";
    }
    void TearDown() override
    {
        mount_.reset();
        StoreFolder::TearDown();
    }

    // Takes every free block of the filesystem.
    void Fill() const
    {
        const int fd = ::open(QFile::encodeName(Folder() + "/filler").constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {}
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(error, ENOSPC);
    }

private:
    std::optional<ScratchMount> mount_;
};

TEST_F(FullFilesystem, SaveFailsAtTheFirstValueAndKeepsTheOldFile)
{
    Set(First);
    ASSERT_EQ(Save(First.port, First.host), "");
    const QByteArray before = ReadStore();
    Fill();
    Set(Second);
    for (int save = 0; save < 2; ++save) {
        EXPECT_EQ(Save(Second.port, Second.host), "Failed to set data for 'IP_port'");
        EXPECT_EQ(ReadStore(), before);
    }
    EXPECT_EQ(FolderEntries(), (QStringList{"filler", "registry.reg"}));
    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), First);

    // Room again: the same save goes through.
    ASSERT_TRUE(QFile::remove(Folder() + "/filler"));
    Set(Second);
    EXPECT_EQ(Save(Second.port, Second.host), "");
    Set(Before);
    EXPECT_EQ(Load(), "");
    EXPECT_EQ(Current(), Second);
}

}  // namespace

namespace {

struct LineEndingCase {
    const char* label;
    QByteArray stored;  // the "Line_ending" line; empty: none
    LineEnding loaded;
    QString error;     // the text the load throws, or empty
    QByteArray saved;  // the "Line_ending" line after a save; empty: none
};

void PrintTo(const LineEndingCase& c, std::ostream* os) { *os << c.label; }

class LineEndingValue : public StoreFolder, public testing::WithParamInterface<LineEndingCase> {};

// Read on its own beside the others; written once it is not CR LF or the file holds it, and one
// that could not be read stays in the file as it stands.
TEST_P(LineEndingValue, IsReadOnItsOwnAndWrittenWhenUsed)
{
    WriteStore(RegHeader + "\n" + SettingsSection + "\"IP_port\"=\"7\"\n\"IP_addres\"=\"h\"\n"
               + "\"Add_1310_chars\"=dword:00000001\n\"Save_data\"=dword:00000000\n"
               + "\"Filename\"=\"\"\n"
               + (GetParam().stored.isEmpty() ? "" : GetParam().stored + "\n"));
    sessionSettings.lineEnding = LineEnding::Cr;
    EXPECT_EQ(Load(), GetParam().error);
    EXPECT_EQ(sessionSettings.lineEnding, GetParam().loaded);
    EXPECT_EQ(sessionSettings.portText, "7");
    saveSettings("7", "h");
    const QByteArray after = ReadStore();
    if (GetParam().saved.isEmpty())
        EXPECT_FALSE(after.contains("Line_ending")) << after.toStdString();
    else
        EXPECT_TRUE(after.contains(GetParam().saved + "\n")) << after.toStdString();
    sessionSettings.lineEnding = LineEnding::Lf;
    saveSettings("7", "h");
    EXPECT_TRUE(ReadStore().contains("\"Line_ending\"=\"LF\"\n"));
    EXPECT_EQ(lineEndingBytes(LineEnding::Lf), "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, LineEndingValue,
    testing::Values(LineEndingCase{"Missing", "", LineEnding::CrLf, "", ""},
                    LineEndingCase{"Lf", "\"Line_ending\"=\"LF\"", LineEnding::Lf, "",
                                   "\"Line_ending\"=\"LF\""},
                    LineEndingCase{"Cr", "\"Line_ending\"=\"CR\"", LineEnding::Cr, "",
                                   "\"Line_ending\"=\"CR\""},
                    LineEndingCase{"CrLfHeld", "\"Line_ending\"=\"CRLF\"", LineEnding::CrLf, "",
                                   "\"Line_ending\"=\"CRLF\""},
                    LineEndingCase{"Unknown", "\"Line_ending\"=\"LFCR\"", LineEnding::CrLf,
                                   "'Line_ending' in the settings file is not CRLF, LF or CR",
                                   "\"Line_ending\"=\"LFCR\""},
                    LineEndingCase{"Dword", "\"Line_ending\"=dword:00000001", LineEnding::CrLf,
                                   "Invalid data type for 'Line_ending'",
                                   "\"Line_ending\"=dword:00000001"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

struct KeepListeningCase {
    const char* label;
    QByteArray stored;  // the file's lines beyond the design's five; empty: none
    bool keepListening;
    int peerLimit;
    QString error;     // the text the load throws, or empty
    QByteArray saved;  // lines the save keeps as they stand; empty: the two stay absent
};

void PrintTo(const KeepListeningCase& c, std::ostream* os) { *os << c.label; }

class KeepListeningValues : public StoreFolder,
                            public testing::WithParamInterface<KeepListeningCase> {};

// Each read on its own; written once used or held, and one that could not be read stays as it
// stands until the session sets it.
TEST_P(KeepListeningValues, AreReadOnTheirOwnAndWrittenWhenUsed)
{
    WriteStore(SettingsFile(AllFive + GetParam().stored));
    sessionSettings.keepListening = true;
    sessionSettings.peerLimit = 3;
    EXPECT_EQ(Load(), GetParam().error);
    EXPECT_EQ(sessionSettings.keepListening, GetParam().keepListening);
    EXPECT_EQ(sessionSettings.peerLimit, GetParam().peerLimit);
    saveSettings("7", "h");
    const QByteArray after = ReadStore();
    if (GetParam().saved.isEmpty()) {
        EXPECT_FALSE(after.contains("Keep_listening")) << after.toStdString();
        EXPECT_FALSE(after.contains("Peer_limit")) << after.toStdString();
    } else {
        EXPECT_TRUE(after.contains(GetParam().saved)) << after.toStdString();
    }
    sessionSettings.keepListening = true;
    sessionSettings.peerLimit = 200;
    saveSettings("7", "h");
    EXPECT_TRUE(ReadStore().contains("\"Keep_listening\"=dword:00000001\n"));
    EXPECT_TRUE(ReadStore().contains("\"Peer_limit\"=dword:000000c8\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Values, KeepListeningValues,
    testing::Values(KeepListeningCase{"Absent", "", false, 64, "", ""},
                    KeepListeningCase{"On", "\"Keep_listening\"=dword:00000001\n", true, 64, "",
                                      "\"Keep_listening\"=dword:00000001\n"},
                    KeepListeningCase{"Limit", "\"Peer_limit\"=dword:00000005\n", false, 5, "",
                                      "\"Peer_limit\"=dword:00000005\n"},
                    KeepListeningCase{"LimitZero", "\"Peer_limit\"=dword:00000000\n", false, 64, "",
                                      "\"Peer_limit\"=dword:00000040\n"},
                    KeepListeningCase{"TextLimit", "\"Peer_limit\"=\"ten\"\n", false, 64,
                                      "Invalid data type for 'Peer_limit'",
                                      "\"Peer_limit\"=\"ten\"\n"},
                    KeepListeningCase{"TextKeep", "\"Keep_listening\"=\"yes\"\n", false, 64,
                                      "Invalid data type for 'Keep_listening'",
                                      "\"Keep_listening\"=\"yes\"\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

// Tests of the registry accessor on a real store file: the read and write rules, keys of others, an
// unusable file or folder.
#include "platform/registry/Registry.h"
#include "tests/unit/registry_store_folder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

enum class Read { String, Integer, Binary };

struct ReadCase {
    const char* label;
    QByteArray valueLine;  // stored in [HKEY_CURRENT_USER\T]; empty: no value
    Read read;
    QString result;  // the string read, the integer as text, or the bytes in hex
    QString error;   // the text thrown, when the read fails
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

// The text a failed read of "Value" carries for each kind: callers decide by the kind alone.
QString KindText(ERegistryException::Kind kind)
{
    using Kind = ERegistryException::Kind;
    switch (kind) {
    case Kind::GetDataFailed:
        return "Failed to get data for 'Value'";
    case Kind::InvalidDataType:
        return "Invalid data type for 'Value'";
    case Kind::NotUtf8:
        return "The value 'Value' in the settings file is not UTF-8 text and cannot be used";
    case Kind::SetDataFailed:
    case Kind::FileKeptAside:
        break;
    }
    return "not a kind a read gives";
}

class ReadRules : public StoreFolder, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRules, GiveValueOrError)
{
    WriteStore(RegHeader + "\n[HKEY_CURRENT_USER\\T]\n" + GetParam().valueLine + "\n");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\T", false));
    QString result;
    QString error;
    try {
        switch (GetParam().read) {
        case Read::String:
            result = registry.ReadString("Value");
            break;
        case Read::Integer:
            result = QString::number(registry.ReadInteger("Value"));
            break;
        case Read::Binary:
            result = QString::fromLatin1(registry.ReadBinaryData("Value").toHex(' '));
            break;
        }
    } catch (const ERegistryException& e) {
        error = e.Message();
        EXPECT_EQ(KindText(e.kind()), error);
    }
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadRules,
    testing::Values(
        ReadCase{"String", "\"Value\"=\"a b\"", Read::String, "a b", ""},
        ReadCase{"StringNameInOtherCase", "\"vALUE\"=\"x\"", Read::String, "x", ""},
        ReadCase{"Utf8String", "\"Value\"=\"/tmp/\xc3\xbc\"", Read::String,
                 QString::fromUtf8("/tmp/\xc3\xbc"), ""},
        ReadCase{"ByteOrderMarkKept", "\"Value\"=\"\xEF\xBB\xBFx\"", Read::String,
                 QString(QChar(0xFEFF)) + "x", ""},
        ReadCase{"Latin1String", "\"Value\"=\"/tmp/caf\xE9.txt\"", Read::String, "",
                 "The value 'Value' in the settings file is not UTF-8 text and cannot be used"},
        ReadCase{"CutUtf8String", "\"Value\"=\"\xc3\"", Read::String, "",
                 "The value 'Value' in the settings file is not UTF-8 text and cannot be used"},
        ReadCase{"AbsentString", "", Read::String, "", ""},
        ReadCase{"EmptyString", "\"Value\"=\"\"", Read::String, "", ""},
        ReadCase{"ExpandStringUpToItsZero", "\"Value\"=hex(2):61,00,62,00", Read::String, "a", ""},
        ReadCase{"StringWithoutZero", "\"Value\"=hex(1):61,62", Read::String, "ab", ""},
        ReadCase{"EmptyDataOfAnotherType", "\"Value\"=hex:", Read::String, "", ""},
        ReadCase{"DwordAsString", "\"Value\"=dword:00000001", Read::String, "",
                 "Invalid data type for 'Value'"},
        ReadCase{"BinaryAsString", "\"Value\"=hex:61,00", Read::String, "",
                 "Invalid data type for 'Value'"},
        ReadCase{"Dword", "\"Value\"=dword:00000005", Read::Integer, "5", ""},
        ReadCase{"DwordAllOnes", "\"Value\"=dword:ffffffff", Read::Integer, "-1", ""},
        ReadCase{"DwordNameInOtherCase", "\"value\"=dword:00000007", Read::Integer, "7", ""},
        ReadCase{"ShortDword", "\"Value\"=hex(4):02", Read::Integer, "2", ""},
        ReadCase{"AbsentDword", "", Read::Integer, "", "Failed to get data for 'Value'"},
        ReadCase{"DwordOfFiveBytes", "\"Value\"=hex(4):01,00,00,00,00", Read::Integer, "",
                 "Failed to get data for 'Value'"},
        ReadCase{"ShortStringAsDword", "\"Value\"=\"1\"", Read::Integer, "",
                 "Invalid data type for 'Value'"},
        ReadCase{"FourByteStringAsDword", "\"Value\"=\"abc\"", Read::Integer, "",
                 "Invalid data type for 'Value'"},
        ReadCase{"LongStringAsDword", "\"Value\"=\"abcd\"", Read::Integer, "",
                 "Failed to get data for 'Value'"},
        ReadCase{"FourBytesOfBinaryAsDword", "\"Value\"=hex:01,00,00,00", Read::Integer, "",
                 "Invalid data type for 'Value'"},
        ReadCase{"BinaryWithZeroAndNonUtf8", "\"Value\"=hex:00,ff,e9,0d,0a", Read::Binary,
                 "00 ff e9 0d 0a", ""},
        ReadCase{"BinaryOverLines", "\"Value\"=hex:61,\\\n  62", Read::Binary, "61 62", ""},
        ReadCase{"EmptyBinary", "\"Value\"=hex:", Read::Binary, "", ""},
        ReadCase{"AbsentBinary", "", Read::Binary, "", "Failed to get data for 'Value'"},
        ReadCase{"StringAsBinary", "\"Value\"=\"ab\"", Read::Binary, "",
                 "Invalid data type for 'Value'"}),
    [](const auto& info) { return std::string(info.param.label); });

using Accessor = StoreFolder;

TEST_F(Accessor, WithoutAnOpenKeyReadsNothingAndWritesNothing)
{
    WriteStore(RegHeader + "\n[HKEY_CURRENT_USER\\T]\n\"s\"=\"x\"\n\"d\"=dword:00000001\n");
    const QByteArray before = ReadStore();
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("\\Missing", false));
    EXPECT_EQ(registry.ReadString("s"), "");
    try {
        registry.ReadInteger("d");
        ADD_FAILURE() << "read without a key";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to get data for 'd'");
    }
    try {
        registry.WriteString("s", "y");
        ADD_FAILURE() << "wrote without a key";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 's'");
    }

    ASSERT_TRUE(registry.OpenKey("T", false));
    registry.CloseKey();
    EXPECT_THROW(registry.WriteBool("d", true), ERegistryException);
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(Accessor, CreatesTheKeyInANewFile)
{
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ardo\\Vastel\\Settings", true));
    EXPECT_EQ(ReadStore(), RegHeader + "\n" + SettingsSection);
    registry.WriteInteger("n", 0x12345678);
    registry.WriteBool("b", true);
    registry.WriteString("s", "x");
    // The writes are read back at once, and reach the file together at the flush.
    EXPECT_EQ(registry.ReadInteger("N"), 0x12345678);
    EXPECT_EQ(ReadStore(), RegHeader + "\n" + SettingsSection);
    registry.FlushKey();
    EXPECT_EQ(ReadStore(), RegHeader + "\n" + SettingsSection
                               + "\"n\"=dword:12345678\n\"b\"=dword:00000001\n\"s\"=\"x\"\n");
    EXPECT_EQ(FolderEntries(), QStringList{"registry.reg"});  // no temporary file left behind
}

// Writes that were never flushed are dropped with the key: a batch is stored whole or not at all.
TEST_F(Accessor, CloseKeyDropsWritesNotFlushed)
{
    WriteStore(RegHeader + "\n[HKEY_CURRENT_USER\\T]\n\"s\"=\"old\"\n");
    const QByteArray before = ReadStore();
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("T", false));
    registry.WriteString("s", "new");
    registry.WriteString("t", "added");
    registry.CloseKey();
    registry.FlushKey();  // nothing left to write
    EXPECT_EQ(ReadStore(), before);
    ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_EQ(registry.ReadString("s"), "old");
    EXPECT_EQ(registry.ReadString("t"), "");
}

// A key of the program's own is written anew: its old values go, in the same atomic replace as
// the new ones; dropped before the flush, the key is as it was, found by every name again.
TEST_F(Accessor, ClearKeyWritesTheKeyAnew)
{
    WriteStore(RegHeader + "\n[HKEY_CURRENT_USER\\T]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\"c\"=\"3\"\n"
               + "\n[HKEY_CURRENT_USER\\U]\n\"keep\"=\"x\"\n");
    const QByteArray before = ReadStore();
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("T", false));
    registry.ClearKey();
    registry.WriteString("c", "new");
    EXPECT_EQ(registry.ReadString("a"), "");
    registry.CloseKey();
    EXPECT_EQ(ReadStore(), before);
    ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_EQ(registry.ReadString("a") + registry.ReadString("b") + registry.ReadString("c"),
              "123");
    registry.ClearKey();
    registry.WriteBinaryData("d", QByteArray("\0\xff", 2));
    registry.WriteString("a", "one");
    registry.FlushKey();
    EXPECT_EQ(ReadStore(), RegHeader + "\n[HKEY_CURRENT_USER\\T]\n\"d\"=hex:00,ff\n\"a\"=\"one\"\n"
                               + "\n[HKEY_CURRENT_USER\\U]\n\"keep\"=\"x\"\n");
    EXPECT_EQ(registry.ReadBinaryData("D"), QByteArray("\0\xff", 2));
    EXPECT_THROW(registry.ReadBinaryData("b"), ERegistryException);
}

// Keys, names and comments of others come back byte for byte: bytes that are not UTF-8, byte-order
// marks inside a path or name, comment lines where they stood.
TEST_F(Accessor, KeysOfOthersComeBackByteForByte)
{
    const QByteArray others = RegHeader +
                              "\n; written by hand\n[HKEY_CURRENT_USER\\Software\\Caf\xE9]\n\"n\xE9me\"=\"\xE9t\xE9\"\n"
                              "; why\n\"\xEF\xBB\xBF" "bom\"=hex:01\n"
                              "\n[\xEF\xBB\xBF]\n@=\"x\"\n";
    const QByteArray tail = "\n; the end\n";
    WriteStore(others + tail);
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ardo\\Vastel\\Settings", true));
    registry.WriteString("IP_port", "7");
    registry.FlushKey();
    EXPECT_EQ(ReadStore(), others + tail + "\n" + SettingsSection + "\"IP_port\"=\"7\"\n");
}

// A text without a UTF-8 form could only be stored as another text.
TEST_F(Accessor, RefusesTextWithoutUtf8Form)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("T", true));
    const QByteArray before = ReadStore();
    try {
        registry.WriteString("s", QString("a") + QChar(0xD800));
        ADD_FAILURE() << "wrote a lone surrogate";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 's'");
    }
    registry.FlushKey();
    EXPECT_EQ(ReadStore(), before);
}

// Writes replace a value where it stands, add new ones at the end of their key, and leave every
// other key and value as it was written.
TEST_F(Accessor, WritesKeepOtherKeysAndTheOrder)
{
    WriteStore(
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Other]\r\n\"keep\"=hex(2):25,00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\r\n"
        "@=\"default\"\r\n\"ip_PORT\"=dword:00000009\r\n\"Extra\"=\"a \\\"b\\\"\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings\\Sub]\r\n\"x\"=\"y\"\r\n");
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey("\\software\\ardo\\vastel\\settings", true));
    registry.WriteString("IP_port", "7");
    registry.WriteString("New", "n");
    registry.FlushKey();
    EXPECT_EQ(ReadStore(), RegHeader +
                               "\n[HKEY_CURRENT_USER\\Other]\n\"keep\"=hex(2):25,00\n"
                               "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n"
                               "@=\"default\"\n\"ip_PORT\"=\"7\"\n\"Extra\"=\"a \\\"b\\\"\"\n\"New\"=\"n\"\n"
                               "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings\\Sub]\n\"x\"=\"y\"\n");
    EXPECT_EQ(registry.ReadString("ip_port"), "7");
}

// A name that holds a line break cannot be written into the text without splitting its line.
TEST_F(Accessor, RefusesANameWithALineBreak)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("T", true));
    const QByteArray before = ReadStore();
    EXPECT_THROW(registry.WriteString("a\nb", "x"), ERegistryException);
    EXPECT_EQ(ReadStore(), before);
}

TEST_F(Accessor, UnparseableFileIsMovedAsideWithItsContent)
{
    const QByteArray first = RegHeader + "[HKEY_CURRENT_USER\\T]\n\"a\"=\"cut in the mid";
    const QByteArray second = "; not a registry file at all\n";
    // Backups a person already has under the names this second and the next would give.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    QStringList earlier;
    for (int seconds : {0, 1}) {
        earlier << StoreFile() + ".bad-"
                       + QDateTime::currentDateTime().addSecs(seconds).toString("yyyyMMdd-HHmmss");
        WriteFile(earlier.last(), "earlier backup\n");
    }
    QStringList known;
    for (const QString& path : earlier)
        known << QFileInfo(path).fileName();
    for (const QByteArray& text : {first, second}) {
        WriteStore(text);
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("T", true));
        QStringList made = Backups();
        for (const QString& name : known)
            made.removeOne(name);
        ASSERT_EQ(made.size(), 1) << Backups().join(' ').toStdString();
        known << made;
        EXPECT_EQ(ReadFile(Folder() + "/" + made[0]), text);
        EXPECT_TRUE(registry.FileNotice().contains(StoreFile()))
            << registry.FileNotice().toStdString();
        EXPECT_TRUE(registry.FileNotice().contains(Folder() + "/" + made[0]))
            << registry.FileNotice().toStdString();
        EXPECT_FALSE(registry.FileNotice().toLower().contains("failed to get data"));
        registry.WriteString("a", "b");
        registry.FlushKey();
        EXPECT_EQ(ReadStore(), RegHeader + "\n[HKEY_CURRENT_USER\\T]\n\"a\"=\"b\"\n");
    }
    // No earlier backup was written over.
    for (const QString& path : earlier)
        EXPECT_EQ(ReadFile(path), "earlier backup\n");

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_EQ(registry.FileNotice(), "");
}

TEST_F(Accessor, FolderThatCannotBeMadeRefusesEveryWrite)
{
    BlockFolder();
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("\\Software\\Ardo\\Vastel\\Settings", true));
    EXPECT_EQ(registry.FileNotice(), "");
    try {
        registry.WriteString("IP_port", "7");
        ADD_FAILURE() << "wrote into a folder that cannot exist";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'IP_port'");
    }
    EXPECT_EQ(ReadFile(Folder()), "not a folder\n");
}

// A store path that is there but cannot be read as a file is left alone: no key opens, no write
// replaces it.
TEST_F(Accessor, StoreThatCannotBeReadIsNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(StoreFile() + "/inside"));
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("T", true));
    EXPECT_TRUE(registry.FileNotice().contains("could not be read"))
        << registry.FileNotice().toStdString();
    EXPECT_THROW(registry.WriteString("a", "b"), ERegistryException);
    EXPECT_TRUE(QFileInfo(StoreFile() + "/inside").isDir());
    EXPECT_TRUE(Backups().isEmpty());
}

// Key paths and value names match in any case, beyond ASCII too.
TEST_F(Accessor, FindsNamesInAnyCase)
{
    WriteStore(RegHeader + "\n[HKEY_CURRENT_USER\\Caf\xC3\xA9]\n\"\xC3\x89t\xC3\xA9\"=\"x\"\n"
               "\"\xE2\x84\xAA\"=dword:00000001\n");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(QString::fromUtf8("CAF\xC3\x89"), false));
    EXPECT_EQ(registry.ReadString(QString::fromUtf8("\xC3\xA9T\xC3\x89")), "x");
    EXPECT_EQ(registry.ReadInteger("k"), 1);  // the Kelvin sign folds to k
    registry.WriteString(QString::fromUtf8("\xC3\xA9t\xC3\xA9"), "y");
    registry.FlushKey();
    EXPECT_EQ(ReadStore(), RegHeader + "\n[HKEY_CURRENT_USER\\Caf\xC3\xA9]\n\"\xC3\x89t\xC3\xA9\"=\"y\"\n"
                           "\"\xE2\x84\xAA\"=dword:00000001\n");
}

// The bytes this process has read from files so far, as the kernel counts them.
qint64 BytesRead()
{
    QFile io("/proc/self/io");
    EXPECT_TRUE(io.open(QIODevice::ReadOnly));
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Until a tick of the clock that stamps files has surely passed since the store file was written,
// so that any later change gives it a new stamp.
void LetTheFileSettle() { QThread::msleep(200); }

// An OpenKey on a store file that has not changed since it was read neither parses it nor reads
// it again.
TEST_F(Accessor, UnchangedFileIsNotReadAgain)
{
    QByteArray text = RegHeader;
    for (int n = 0; text.size() < 1'000'000; ++n)
        text += "\n[HKEY_CURRENT_USER\\Software\\Other\\Key" + QByteArray::number(n)
                + "]\n\"Setting\"=\"value " + QByteArray::number(n) + "\"\n";
    WriteStore(text + "\n[HKEY_CURRENT_USER\\T]\n\"s\"=\"stored\"\n");
    LetTheFileSettle();
    TRegistry registry;
    qint64 before = BytesRead();
    ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_GE(BytesRead() - before, text.size());
    before = BytesRead();
    for (int open = 0; open < 20; ++open)
        ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_LT(BytesRead() - before, text.size() / 10);
    EXPECT_EQ(registry.ReadString("s"), "stored");
}

struct EditCase {
    const char* label;
    bool settled;    // the file settled before it was first read
    bool savedHere;  // the accessor wrote the file before the edit
    bool replaced;   // the edit renamed a new file over the store, else wrote into it
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }

class EditedByHand : public StoreFolder, public testing::WithParamInterface<EditCase> {};

// A store file edited while it is open in the program is read again at the next OpenKey, even
// an edit of the same size within the same tick of the file clock as the last read or save.
TEST_P(EditedByHand, IsReadAgain)
{
    const auto store = [](const char* value) {
        return RegHeader + "\n[HKEY_CURRENT_USER\\T]\n\"s\"=\"" + value + "\"\n";
    };
    WriteStore(store("aaaa"));
    if (GetParam().settled)
        LetTheFileSettle();
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_EQ(registry.ReadString("s"), "aaaa");
    if (GetParam().savedHere) {
        registry.WriteString("s", "cccc");
        registry.FlushKey();
        ASSERT_EQ(ReadStore(), store("cccc"));
    }
    if (GetParam().replaced) {
        WriteFile(StoreFile() + ".new", store("bbbb"));
        ASSERT_EQ(::rename(QFile::encodeName(StoreFile() + ".new").constData(),
                           QFile::encodeName(StoreFile()).constData()),
                  0);
    } else {
        WriteStore(store("bbbb"));
    }
    ASSERT_TRUE(registry.OpenKey("T", false));
    EXPECT_EQ(registry.ReadString("s"), "bbbb");
}

INSTANTIATE_TEST_SUITE_P(Edits, EditedByHand,
                         testing::Values(EditCase{"RightAfterTheRead", false, false, false},
                                         EditCase{"AfterTheFileSettled", true, false, false},
                                         EditCase{"RightAfterASave", false, true, false},
                                         EditCase{"AfterASaveOfASettledFile", true, true, false},
                                         EditCase{"ReplacedRightAfterTheRead", false, false, true},
                                         EditCase{"ReplacedAfterASave", true, true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

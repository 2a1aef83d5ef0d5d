// The settings store's text form: keys and typed values read from and written as .reg text.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>
#include <vector>

// Value types, by their registry numbers; a .reg file may name any other number as hex(N).
constexpr quint32 REG_NONE = 0;
constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_EXPAND_SZ = 2;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;

// Key paths and value names are kept as the bytes that stood in the file, so that keys of other
// programs are written back exactly, whatever their encoding. Comment lines (those starting with
// ';') are kept, each with the line that follows it.
struct RegistryValue {
    QByteArray name;  // empty for the key's default value, written @
    quint32 type = REG_NONE;
    QByteArray data;  // a string's UTF-8 bytes with its closing zero byte; a dword little-endian
    QByteArrayList comments{};  // the comment lines just above the value
};

// A key with an empty path holds only the comments that follow the file's last key (or stand in
// a file without keys); it is written as those lines and never found by FindKey.
struct RegistryKey {
    QByteArray path;  // the root spelled out, then the key's path: HKEY_LOCAL_MACHINE\Software\...
    std::vector<RegistryValue> values;  // in the order they were read or first written
    QByteArrayList comments{};          // the comment lines just above the [key] line
};

using RegistryKeys = std::vector<RegistryKey>;

struct RegistryTextError {
    int line = 0;
    QString reason;
};

// Reads .reg text (UTF-8, LF or CRLF line ends, an optional byte-order mark). Text that is empty
// or blank holds no keys. Returns false and fills error when the text is not in the format.
bool parseRegistryText(const QByteArray& text, RegistryKeys& keys, RegistryTextError& error);

// Writes keys as .reg text: the header, then each key after a blank line, UTF-8 with LF line ends.
QByteArray registryText(const RegistryKeys& keys);

// A 32-bit number as the 4 little-endian bytes of a dword value, and back (up to 4 bytes).
QByteArray dwordData(quint32 number);
quint32 dwordNumber(const QByteArray& data);

// The text that UTF-8 bytes spell, a leading byte-order mark kept as U+FEFF; nullopt when the
// bytes are not UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes);

// Key paths and value names compare case-insensitively, as in the registry: as Unicode text when
// both are UTF-8, else byte for byte with ASCII letters folded. nullptr when absent.
bool sameName(const QByteArray& a, const QByteArray& b);
RegistryKey* findKey(RegistryKeys& keys, const QByteArray& path);
const RegistryValue* findValue(const RegistryKey& key, const QByteArray& name);
RegistryValue* findValue(RegistryKey& key, const QByteArray& name);

// Whether a key path or value name can stand in the text: a line break would split its line.
bool fitsOnOneLine(const QByteArray& name);

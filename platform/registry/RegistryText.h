// The settings store's text form: keys and typed values read from and written as .reg text.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Value types, by their registry numbers; a .reg file may name any other number as hex(N).
constexpr quint32 REG_NONE = 0;
constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_EXPAND_SZ = 2;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;

struct RegistryValue {
    QString name;  // empty for the key's default value, written @
    quint32 type = REG_NONE;
    QByteArray data;  // a string's UTF-8 bytes with its closing zero byte; a dword little-endian
};

struct RegistryKey {
    QString path;  // the root spelled out, then the key's path: HKEY_LOCAL_MACHINE\Software\...
    std::vector<RegistryValue> values;  // in the order they were read or first written
};

using RegistryKeys = std::vector<RegistryKey>;

struct RegistryTextError {
    int line = 0;
    QString reason;
};

// Reads .reg text (UTF-8, LF or CRLF line ends, an optional byte-order mark). Text that is empty
// or blank holds no keys. Returns false and fills error when the text is not in the format.
bool ParseRegistryText(const QByteArray& text, RegistryKeys& keys, RegistryTextError& error);

// Writes keys as .reg text: the header, then each key after a blank line, UTF-8 with LF line ends.
QByteArray RegistryText(const RegistryKeys& keys);

// A 32-bit number as the 4 little-endian bytes of a dword value, and back (up to 4 bytes).
QByteArray DwordData(quint32 number);
quint32 DwordNumber(const QByteArray& data);

// Key paths and value names compare case-insensitively, as in the registry; nullptr when absent.
RegistryKey* FindKey(RegistryKeys& keys, const QString& path);
const RegistryValue* FindValue(const RegistryKey& key, const QString& name);
RegistryValue* FindValue(RegistryKey& key, const QString& name);

// Whether a key path or value name can stand in the text: a line break would split its line.
bool FitsOnOneLine(const QString& name);

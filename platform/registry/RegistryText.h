// The settings store's text form: keys and typed values read from and written as .reg text.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// Value types, by their registry numbers; a .reg file may name any other number as hex(N).
constexpr quint32 REG_NONE = 0;
constexpr quint32 REG_SZ = 1;
constexpr quint32 REG_EXPAND_SZ = 2;
constexpr quint32 REG_BINARY = 3;
constexpr quint32 REG_DWORD = 4;

// Key paths and value names are kept as the bytes that stood in the file, so that keys of other
// programs are written back exactly, whatever their encoding. Comment lines (those starting with
// ';' or '#') are kept, each with the line that follows it.
struct RegistryValue {
    QByteArray name;  // empty for the key's default value, written @
    quint32 type = REG_NONE;
    QByteArray data;  // a string's UTF-8 bytes with its closing zero byte; a dword little-endian
    QByteArrayList comments{};     // the comment lines just above the value
    QByteArray trailingComment{};  // "; ..." after the data on the value's line, or empty
};

// A key with an empty path holds only the comments that follow the file's last key (or stand in
// a file without keys); it is written as those lines and never found by a look-up.
struct RegistryKey {
    QByteArray path;  // the root spelled out, then the key's path: HKEY_LOCAL_MACHINE\Software\...
    std::vector<RegistryValue> values;  // in the order they were read or first written
    QByteArrayList comments{};          // the comment lines just above the [key] line
};

using RegistryKeys = std::vector<RegistryKey>;

// Key paths and value names compare case-insensitively, as in the registry: as Unicode text when
// they are UTF-8, else byte for byte with ASCII letters folded. Two names are the same name when
// their folded forms are equal.
QByteArray foldedName(const QByteArray& name);

// Where each key and value stands in its RegistryKeys, by folded name, so that a look-up takes the
// same time however many keys and values there are. It holds positions: it stays true while keys
// and values are only added at the end, and taken from the end again, each change told to it.
class RegistryIndex {
public:
    std::optional<std::size_t> key(const QByteArray& path) const;
    std::optional<std::size_t> value(std::size_t key, const QByteArray& name) const;

    // A key with an empty path is never found.
    void addKey(const QByteArray& path, std::size_t position);
    void removeKey(const QByteArray& path);
    void addValue(std::size_t key, const QByteArray& name, std::size_t position);
    void removeValue(std::size_t key, const QByteArray& name);

private:
    QHash<QByteArray, std::size_t> keys_;
    QHash<std::pair<std::size_t, QByteArray>, std::size_t> values_;
};

// How a store file's text is encoded; a file is written back in the encoding it was read in.
enum class TextEncoding {
    Utf8,     // LF line ends, as the program writes; read also with CRLF and a byte-order mark
    Utf16LE,  // with its byte-order mark and CRLF line ends, as regedit writes
};

// A store file's text as read: its keys, where they stand, how it was encoded.
struct RegistryDocument {
    RegistryKeys keys;
    RegistryIndex index;
    TextEncoding encoding = TextEncoding::Utf8;
};

struct RegistryTextError {
    int line = 0;
    QString reason;
};

// Reads .reg text, UTF-8 or UTF-16LE with its byte-order mark. Text that is empty or blank holds
// no keys. A value given twice in a key takes the last data given. Returns false and fills error
// (the document then empty) when the text is not in the format.
bool parseRegistryText(const QByteArray& text, RegistryDocument& document,
                       RegistryTextError& error);

// Writes keys as .reg text: the header, then each key after a blank line, in the encoding given.
QByteArray registryText(const RegistryKeys& keys, TextEncoding encoding = TextEncoding::Utf8);

// A 32-bit number as the 4 little-endian bytes of a dword value, and back (up to 4 bytes).
QByteArray dwordData(quint32 number);
quint32 dwordNumber(const QByteArray& data);

// The text that UTF-8 bytes spell, a leading byte-order mark kept as U+FEFF; nullopt when the
// bytes are not UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes);

// Whether a key path or value name can stand in the text: a line break would split its line.
bool fitsOnOneLine(const QByteArray& name);

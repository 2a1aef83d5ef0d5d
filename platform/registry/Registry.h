// A registry-like accessor over the settings store: a root, one open key at a time, typed values.
#pragma once

#include "platform/registry/RegistryFile.h"
#include "platform/rtl/Exception.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <utility>

// The roots of the key tree, by their registry numbers.
enum HKEY : quint32 {
    HKEY_CLASSES_ROOT = 0x80000000,
    HKEY_CURRENT_USER = 0x80000001,
    HKEY_LOCAL_MACHINE = 0x80000002,
    HKEY_USERS = 0x80000003,
    HKEY_CURRENT_CONFIG = 0x80000005,
};

// A read or write that the store refused: "Failed to get data for '%s'", "Invalid data type for
// '%s'", "Failed to set data for '%s'". The kind says which, so that a caller decides by it and
// never by the text, which is only for the person.
class ERegistryException : public Exception {
public:
    enum class Kind {
        GetDataFailed,    // absent, or too long for a 32-bit value
        InvalidDataType,  // there, of another type
        SetDataFailed,    // a write refused, or a file that could not be replaced
        NotUtf8,          // a string whose bytes are not UTF-8 text
        FileKeptAside,    // the store file could not be parsed and was kept beside the new one
    };

    ERegistryException(Kind kind, QString message) : Exception(std::move(message)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// Each OpenKey brings the store up to the file: one changed since it was last read or written (by
// hand, say) is read again, one that is as it was is not parsed again. Writes change the open key
// in memory until FlushKey writes them all in one atomic replace of the file, so a batch of writes
// is stored whole or not at all; CloseKey drops writes not yet flushed.
class TRegistry {
public:
    // Sets the root that key paths start from; closes the open key.
    void SetRootKey(HKEY root);

    // Opens the key at path below the root (a leading backslash is allowed). When it is missing
    // and create is set, the key is made and written to the store at once. False when the key is
    // neither there nor could be made; then no key is open.
    bool OpenKey(const QString& path, bool create);
    // Closes the open key, dropping the writes that were not flushed.
    void CloseKey();
    // Writes the changes since the last flush to the file. When the file cannot be replaced whole,
    // it stays as it was, the changes are dropped, and this fails with "Failed to set data" naming
    // the first value written since the last flush.
    void FlushKey();

    // A string (or expandable string) value up to its first zero byte. Absent, empty, or no key
    // open: empty text. Another type: "Invalid data type". Bytes that are not UTF-8 cannot become
    // text without turning into another name: an error that says so.
    QString ReadString(const QString& name) const;
    // A 32-bit value. Absent, larger than 4 bytes, or no key open: "Failed to get data". Another
    // type: "Invalid data type".
    int ReadInteger(const QString& name) const;
    // ReadInteger, any value other than 0 being true.
    bool ReadBool(const QString& name) const;
    // A binary value's bytes, exactly as stored. Absent or no key open: "Failed to get data".
    // Another type: "Invalid data type".
    QByteArray ReadBinaryData(const QString& name) const;

    // Each of these fails with "Failed to set data" when no key is open or the store refuses.
    // WriteString also refuses a text that has no UTF-8 form (a lone surrogate).
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    // Writes 1 or 0 as a 32-bit value.
    void WriteBool(const QString& name, bool value);
    // Writes any bytes (zero bytes, bytes that are not UTF-8) as a binary value.
    void WriteBinaryData(const QString& name, const QByteArray& value);
    // Removes every value of the open key, so that a key of the program's own can be written
    // anew; like a write, it reaches the file at FlushKey and CloseKey drops it.
    void ClearKey();

    // What the last OpenKey found wrong with the store file (one it could not parse, and where it
    // was kept), for the person to be told; empty when the file was fine, absent, or as before.
    const QString& FileNotice() const { return store_.notice; }

private:
    // The open key as the file holds it, kept from its first write since the last flush on.
    struct Pending {
        RegistryKey key;
        QString first;  // the first value written
    };

    const RegistryValue* findValue(const QString& name) const;
    void PutValue(const QString& name, quint32 type, const QByteArray& data);
    // Puts the open key back as the file holds it.
    void DropPending();

    HKEY root_ = HKEY_CURRENT_USER;
    RegistryStore store_;
    std::optional<Pending> pending_;
    std::optional<std::size_t> current_;  // index of the open key in store_.keys
};

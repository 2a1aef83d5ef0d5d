// The registry-like accessor: key look-up, the typed reads and writes and their error texts.
#include "platform/registry/Registry.h"

#include <utility>

namespace {

struct RootName {
    HKEY root;
    const char* name;
};

constexpr RootName RootNames[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},     {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},   {HKEY_USERS, "HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
};

QByteArray keyPath(HKEY root, const QString& path)
{
    QByteArray name;
    for (const RootName& entry : RootNames) {
        if (entry.root == root)
            name = entry.name;
    }
    QByteArray below = path.toUtf8();
    while (below.startsWith('\\'))
        below.remove(0, 1);
    return below.isEmpty() ? name : name + '\\' + below;
}

using Kind = ERegistryException::Kind;

struct FailureText {
    Kind kind;
    const char* text;
};

constexpr FailureText FailureTexts[] = {
    {Kind::GetDataFailed, "Failed to get data for '%1'"},
    {Kind::InvalidDataType, "Invalid data type for '%1'"},
    {Kind::SetDataFailed, "Failed to set data for '%1'"},
    {Kind::NotUtf8, "The value '%1' in the settings file is not UTF-8 text and cannot be used"},
};

[[noreturn]] void fail(Kind kind, const QString& name)
{
    const char* text = "%1";
    for (const FailureText& entry : FailureTexts) {
        if (entry.kind == kind)
            text = entry.text;
    }
    throw ERegistryException(kind, QString::fromLatin1(text).arg(name));
}

}  // namespace

void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    root_ = root;
}

bool TRegistry::OpenKey(const QString& path, bool create)
{
    CloseKey();
    readRegistryFile(store_, registryFileLocation());
    const QByteArray key = keyPath(root_, path);
    if (const std::optional<std::size_t> found = store_.index.key(key)) {
        current_ = found;
        return true;
    }
    if (!create || !store_.writable || !fitsOnOneLine(key))
        return false;
    store_.keys.push_back(RegistryKey{key, {}, {}});
    store_.index.addKey(key, store_.keys.size() - 1);
    if (!saveRegistryFile(store_)) {
        store_.keys.pop_back();
        store_.index.removeKey(key);
        return false;
    }
    current_ = store_.keys.size() - 1;
    return true;
}

void TRegistry::CloseKey()
{
    DropPending();
    current_.reset();
}

void TRegistry::DropPending()
{
    if (!pending_)
        return;
    // Positions changed when the key was cleared: its index is made again, in the key's size.
    for (const RegistryValue& value : store_.keys[*current_].values)
        store_.index.removeValue(*current_, value.name);
    store_.keys[*current_] = std::move(pending_->key);
    const std::vector<RegistryValue>& values = store_.keys[*current_].values;
    for (std::size_t at = 0; at < values.size(); ++at)
        store_.index.addValue(*current_, values[at].name, at);
    pending_.reset();
}

void TRegistry::FlushKey()
{
    if (!pending_)
        return;
    if (!saveRegistryFile(store_)) {
        const QString first = pending_->first;
        DropPending();
        fail(Kind::SetDataFailed, first);
    }
    pending_.reset();
}

const RegistryValue* TRegistry::findValue(const QString& name) const
{
    if (!current_)
        return nullptr;
    const std::optional<std::size_t> found = store_.index.value(*current_, name.toUtf8());
    return found ? &store_.keys[*current_].values[*found] : nullptr;
}

QString TRegistry::ReadString(const QString& name) const
{
    const RegistryValue* value = findValue(name);
    if (!value || value->data.isEmpty())
        return {};
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        fail(Kind::InvalidDataType, name);
    const qsizetype end = value->data.indexOf('\0');
    const std::optional<QString> text = utf8Text(end < 0 ? value->data : value->data.left(end));
    if (!text)
        fail(Kind::NotUtf8, name);
    return *text;
}

int TRegistry::ReadInteger(const QString& name) const
{
    const RegistryValue* value = findValue(name);
    if (!value || value->data.size() > 4)
        fail(Kind::GetDataFailed, name);
    if (value->type != REG_DWORD)
        fail(Kind::InvalidDataType, name);
    return static_cast<int>(dwordNumber(value->data));
}

bool TRegistry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }

QByteArray TRegistry::ReadBinaryData(const QString& name) const
{
    const RegistryValue* value = findValue(name);
    if (!value)
        fail(Kind::GetDataFailed, name);
    if (value->type != REG_BINARY)
        fail(Kind::InvalidDataType, name);
    return value->data;
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    QByteArray data = value.toUtf8();
    if (utf8Text(data) != value)
        fail(Kind::SetDataFailed, name);
    data.append('\0');
    PutValue(name, REG_SZ, data);
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    PutValue(name, REG_DWORD, dwordData(static_cast<quint32>(value)));
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& value)
{
    PutValue(name, REG_BINARY, value);
}

void TRegistry::ClearKey()
{
    if (!current_ || !store_.writable)
        return;  // the writes that follow are refused, each by its name
    RegistryKey& key = store_.keys[*current_];
    if (!pending_)
        pending_ = Pending{key, QString()};
    for (const RegistryValue& value : key.values)
        store_.index.removeValue(*current_, value.name);
    key.values.clear();
}

void TRegistry::PutValue(const QString& name, quint32 type, const QByteArray& data)
{
    const QByteArray bytes = name.toUtf8();
    if (!current_ || !store_.writable || !fitsOnOneLine(bytes) || utf8Text(bytes) != name)
        fail(Kind::SetDataFailed, name);
    RegistryKey& key = store_.keys[*current_];
    if (!pending_)
        pending_ = Pending{key, name};
    else if (pending_->first.isEmpty())  // after a ClearKey
        pending_->first = name;
    if (const std::optional<std::size_t> existing = store_.index.value(*current_, bytes)) {
        key.values[*existing].type = type;
        key.values[*existing].data = data;
    } else {
        store_.index.addValue(*current_, bytes, key.values.size());
        key.values.push_back(RegistryValue{bytes, type, data, {}});
    }
}

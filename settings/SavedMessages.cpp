// The saved messages and the automatic reply rules in the settings store: one numbered group of
// values per message or rule, below a count.
#include "settings/SavedMessages.h"

#include "platform/registry/RegistryFile.h"
#include "settings/SettingsRegistry.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace {

QString field(int number, const char* name) { return QString::number(number) + '_' + name; }

// Bytes are written as a quoted text when they are UTF-8 without a zero byte, so that a person
// reads them in the file; otherwise as hex. Either reads back byte for byte.
void writeBytes(TRegistry& registry, const QString& name, const QByteArray& bytes, bool asText)
{
    if (asText && !bytes.contains('\0') && utf8Text(bytes))
        registry.WriteString(name, QString::fromUtf8(bytes));
    else
        registry.WriteBinaryData(name, bytes);
}

QByteArray readBytes(const TRegistry& registry, const QString& name)
{
    try {
        return registry.ReadBinaryData(name);  // an absent value is told from here
    } catch (const ERegistryException& error) {
        if (error.kind() != ERegistryException::Kind::InvalidDataType)
            throw;
    }
    return registry.ReadString(name).toUtf8();
}

struct MatchName {
    ReplyMatch match;
    const char* name;
};
constexpr MatchName MatchNames[] = {
    {ReplyMatch::Contains, "contains"},
    {ReplyMatch::Expression, "regex"},
    {ReplyMatch::HexBytes, "hex"},
};

SavedMessage readMessage(const TRegistry& registry, int number)
{
    SavedMessage message;
    message.name = registry.ReadString(field(number, "Name"));
    message.hex = registry.ReadBool(field(number, "Hex"));
    message.bytes = readBytes(registry, field(number, "Data"));
    return message;
}

ReplyRule readRule(const TRegistry& registry, int number)
{
    ReplyRule rule;
    rule.enabled = registry.ReadBool(field(number, "On"));
    const QString match = registry.ReadString(field(number, "Match"));
    const MatchName* found = nullptr;
    for (const MatchName& entry : MatchNames) {
        if (match == QLatin1String(entry.name))
            found = &entry;
    }
    if (!found)
        throw ERegistryException(ERegistryException::Kind::InvalidDataType,
                                 "'" + field(number, "Match") + "' is not contains, regex or hex");
    rule.match = found->match;
    rule.pattern = registry.ReadString(field(number, "Pattern"));
    rule.replyHex = registry.ReadBool(field(number, "Reply_hex"));
    rule.reply = readBytes(registry, field(number, "Reply"));
    return rule;
}

// Reads the numbered records of one key; each one that fails is told in `problems`.
template <typename Record>
std::vector<Record> readRecords(const TRegistry& registry, const char* kind,
                                Record (*read)(const TRegistry&, int), QStringList& problems)
{
    std::vector<Record> records;
    int count = 0;
    try {
        count = registry.ReadInteger("Count");
    } catch (const ERegistryException& error) {
        if (error.kind() != ERegistryException::Kind::GetDataFailed)
            problems << QString("the %1 count: %2").arg(kind, error.Message());
        return records;
    }
    records.reserve(std::size_t(std::max(count, 0)));
    for (int number = 1; number <= count; ++number) {
        try {
            records.push_back(read(registry, number));
        } catch (const ERegistryException& error) {
            problems << QString("%1 %2: %3").arg(kind).arg(number).arg(error.Message());
        }
    }
    return records;
}

void writeMessages(TRegistry& registry, const std::vector<SavedMessage>& messages)
{
    registry.OpenKey(MessagesKey, true);
    registry.ClearKey();
    registry.WriteInteger("Count", int(messages.size()));
    int number = 0;
    for (const SavedMessage& message : messages) {
        ++number;
        registry.WriteString(field(number, "Name"), message.name);
        registry.WriteBool(field(number, "Hex"), message.hex);
        writeBytes(registry, field(number, "Data"), message.bytes, !message.hex);
    }
    registry.FlushKey();
}

void writeReplies(TRegistry& registry, bool repliesOn, const std::vector<ReplyRule>& rules)
{
    registry.OpenKey(RepliesKey, true);
    registry.ClearKey();
    registry.WriteBool("On", repliesOn);
    registry.WriteInteger("Count", int(rules.size()));
    int number = 0;
    for (const ReplyRule& rule : rules) {
        ++number;
        registry.WriteBool(field(number, "On"), rule.enabled);
        for (const MatchName& entry : MatchNames) {
            if (entry.match == rule.match)
                registry.WriteString(field(number, "Match"), entry.name);
        }
        registry.WriteString(field(number, "Pattern"), rule.pattern);
        registry.WriteBool(field(number, "Reply_hex"), rule.replyHex);
        writeBytes(registry, field(number, "Reply"), rule.reply, !rule.replyHex);
    }
    registry.FlushKey();
}

}  // namespace

void loadMessageStore(MessageStore& store)
{
    store = {};
    TRegistry& registry = settingsRegistry();
    QStringList messageProblems;
    QStringList ruleProblems;
    {
        const KeyCloser closer{registry};
        if (registry.OpenKey(MessagesKey, false))
            store.messages = readRecords(registry, "message", &readMessage, messageProblems);
        if (registry.OpenKey(RepliesKey, false)) {
            try {
                store.repliesOn = registry.ReadBool("On");
            } catch (const ERegistryException&) {
                // Off, as a store that never had it.
            }
            store.rules = readRecords(registry, "rule", &readRule, ruleProblems);
        }
    }
    throwFileNotice(registry);
    if (messageProblems.isEmpty() && ruleProblems.isEmpty())
        return;
    // What could not be read stays in a copy of the file; the keys go on with the rest.
    const QString copy = copyAside(registryFileLocation());
    QString notice = "Some saved messages or reply rules in " + registryFileLocation()
                     + " cannot be read and were left out ("
                     + (messageProblems + ruleProblems).join("; ") + ").";
    if (copy.isEmpty()) {
        notice += " The file could not be copied aside, so it stays as it is until they change";
    } else {
        notice += " The file as it was is kept in " + copy;
        const KeyCloser closer{registry};
        if (!messageProblems.isEmpty())
            writeMessages(registry, store.messages);
        if (!ruleProblems.isEmpty())
            writeReplies(registry, store.repliesOn, store.rules);
    }
    throw ERegistryException(ERegistryException::Kind::FileKeptAside, notice);
}

void saveMessages(const std::vector<SavedMessage>& messages)
{
    TRegistry& registry = settingsRegistry();
    {
        const KeyCloser closer{registry};
        writeMessages(registry, messages);
    }
    throwFileNotice(registry);
}

void saveReplies(bool repliesOn, const std::vector<ReplyRule>& rules)
{
    TRegistry& registry = settingsRegistry();
    {
        const KeyCloser closer{registry};
        writeReplies(registry, repliesOn, rules);
    }
    throwFileNotice(registry);
}

// The saved messages and the automatic reply rules, kept in keys of their own below the settings
// key.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A message the person saved: text with the input line's escapes, or bytes given in hex.
struct SavedMessage {
    QString name;
    // Hex: the bytes go out as they are. Text: the UTF-8 bytes as typed, their escapes expanded
    // and the line ending added when sent, as a typed line's are.
    bool hex = false;
    QByteArray bytes;
    bool operator==(const SavedMessage&) const = default;
};

// What a rule looks for in the received data.
enum class ReplyMatch {
    Contains,    // a text, with the input line's escapes
    Expression,  // a regular expression
    HexBytes,    // bytes given in hex
};

// "When the received data contains or matches the pattern, send the reply."
struct ReplyRule {
    bool enabled = true;
    ReplyMatch match = ReplyMatch::Contains;
    QString pattern;
    bool replyHex = false;  // as SavedMessage::hex
    QByteArray reply;
    bool operator==(const ReplyRule&) const = default;
};

struct MessageStore {
    std::vector<SavedMessage> messages;
    bool repliesOn = false;  // automatic replies as a whole; off until the person turns them on
    std::vector<ReplyRule> rules;
};

inline const QString MessagesKey = "\\Software\\Ardo\\Vastel\\Settings\\Messages";
inline const QString RepliesKey = "\\Software\\Ardo\\Vastel\\Settings\\Replies";

// Reads both keys into `store`; a key that is not there holds nothing. A message or rule that
// cannot be read (a value missing or of another type, a match kind unknown) is left out: the
// store file is then copied aside as it stood, the key written anew with what could be read, and
// an ERegistryException (FileKeptAside) thrown naming what was left out and where the copy is.
void loadMessageStore(MessageStore& store);

// Each writes its key anew in one atomic replace of the store file; the rest of the file is kept.
// A file that cannot be replaced throws an ERegistryException and stores nothing.
void saveMessages(const std::vector<SavedMessage>& messages);
void saveReplies(bool repliesOn, const std::vector<ReplyRule>& rules);

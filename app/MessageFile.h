// Saved messages as a plain text file, one block a message, to read and compare by hand:
//
//   name: GET key
//   text: GET key\n
//
//   name: two zero bytes
//   hex: 00 00
//
// "text:" holds a text message's bytes when they are UTF-8 without a line break or a zero byte;
// other text messages use "text-bytes:" with their bytes in hex. Lines starting with '#' are
// comments.
#pragma once

#include "settings/SavedMessages.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

QByteArray messageFileText(const std::vector<SavedMessage>& messages);

// The messages of a file's text, or what is wrong with it (with its line number); a file with a
// fault gives no messages at all.
std::variant<std::vector<SavedMessage>, QString> parseMessageFile(const QByteArray& text);

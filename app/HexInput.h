// The input line read as hex bytes: pairs of hex digits, spaces anywhere, either case.
#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

// What is wrong with a line that is not hex: the reason, with the 1-based character position.
struct HexLineError {
    QString reason;
};

// The bytes of "48 65 6c 6c 6f 0d 0a" or "48656C6C6F0D0A"; an empty line is no bytes.
std::variant<QByteArray, HexLineError> parseHexLine(const QString& line);

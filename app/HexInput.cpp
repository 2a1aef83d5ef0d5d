// The input line read as hex bytes: pairs of hex digits, spaces anywhere, either case.
#include "app/HexInput.h"

namespace {

int hexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::variant<QByteArray, HexLineError> parseHexLine(const QString& line)
{
    QByteArray bytes;
    int high = -1;  // the first digit of a pair, while its second is awaited
    qsizetype highAt = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c.isSpace())
            continue;
        const int digit = hexDigit(c.unicode());
        if (digit < 0)
            return HexLineError{
                QStringLiteral("\"%1\" at position %2 is not a hex digit").arg(c).arg(i + 1)};
        if (high < 0) {
            high = digit;
            highAt = i;
        } else {
            bytes += char(high << 4 | digit);
            high = -1;
        }
    }
    if (high >= 0)
        return HexLineError{
            QStringLiteral("the digit at position %1 has no second digit").arg(highAt + 1)};
    return bytes;
}

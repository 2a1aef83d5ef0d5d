// The port of a port text: a service name for "tcp" (or "udp"), else a strictly converted integer.
#include "net/PortResolution.h"

#include "platform/rtl/Exception.h"

#include <optional>

namespace {
int digitValue(QChar c, int base)
{
    if (c >= '0' && c <= '9')
        return c.unicode() - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c.unicode() - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> parseInteger(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;
    // Decimal values must fit a signed 32-bit integer; hexadecimal ones 32 bits of any sign.
    const std::uint64_t limit = base == 16 ? 0xffffffffu : negative ? 0x80000000u : 0x7fffffffu;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }
    const auto bits = std::uint32_t(value);
    return std::int32_t(negative ? 0u - bits : bits);
}
}  // namespace

std::int32_t toStrictInt(const QString& text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

namespace {
winsock::u_short resolvePortFor(const QString& port, const char* protocol)
{
    const QByteArray name = port.toUtf8();
    if (const winsock::servent* service = winsock::getservbyname(name.constData(), protocol))
        return winsock::u_short(service->s_port);
    return winsock::htons(winsock::u_short(toStrictInt(port)));
}
}  // namespace

winsock::u_short resolvePort(const QString& port) { return resolvePortFor(port, "tcp"); }

winsock::u_short resolveDatagramPort(const QString& port) { return resolvePortFor(port, "udp"); }

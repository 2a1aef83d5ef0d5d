// Fuzz target: the port text's strict integer conversion against a plain reading of its rules.
#include "net/PortResolution.h"
#include "platform/rtl/Exception.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// Blanks, an optional sign, then decimal digits, or hex digits after $, x, X, 0x or 0X; decimal
// must fit a signed 32-bit integer, hex 32 bits.
std::optional<std::int32_t> Reference(const QString& text)
{
    std::string ascii;
    for (QChar c : text) {
        if (c.unicode() >= 128)
            return std::nullopt;
        ascii += char(c.unicode());
    }
    std::size_t i = ascii.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    const bool negative = ascii[i] == '-';
    if (ascii[i] == '-' || ascii[i] == '+')
        ++i;
    int base = 10;
    for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
        if (ascii.compare(i, std::char_traits<char>::length(prefix), prefix) == 0 && base == 10) {
            base = 16;
            i += std::char_traits<char>::length(prefix);
        }
    }
    const std::string digits = ascii.substr(std::min(i, ascii.size()));
    const bool allDigits =
        !digits.empty()
        && digits.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789")
               == std::string::npos;
    if (!allDigits)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    const std::uint64_t limit = base == 16 ? 0xffffffffu : negative ? 0x80000000u : 0x7fffffffu;
    if (failure != std::errc() || end != digits.data() + digits.size() || value > limit)
        return std::nullopt;
    return std::int32_t(negative ? 0u - std::uint32_t(value) : std::uint32_t(value));
}

template <typename Convert>
std::optional<std::int64_t> Outcome(const QString& text, Convert convert)
{
    try {
        return std::int64_t(convert(text));
    } catch (const EConvertError& error) {
        FuzzCheck(error.Message() == QString("'%1' is not a valid integer value").arg(text),
                  "the conversion error quotes the text");
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<std::int32_t> expected = Reference(text);
    FuzzCheck(Outcome(text, toStrictInt)
                  == (expected ? std::optional<std::int64_t>(*expected) : std::nullopt),
              "toStrictInt gives what the rules give");

    // A service name wins; otherwise the integer's low 16 bits, or the same conversion error.
    const QByteArray name = text.toUtf8();
    const winsock::servent* service = winsock::getservbyname(name.constData(), "tcp");
    const std::optional<std::int64_t> port = Outcome(text, resolvePort);
    if (service)
        FuzzCheck(port == std::int64_t(winsock::u_short(service->s_port)),
                  "a service name gives its port");
    else if (expected)
        FuzzCheck(port == std::int64_t(winsock::htons(winsock::u_short(*expected))),
                  "an integer gives its low 16 bits");
    else
        FuzzCheck(!port, "a text that is neither is a conversion error");
    return 0;
}

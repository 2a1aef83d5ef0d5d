// Fuzz target: the port a picked services row gives, against the pick window's rule read another
// way.
#include "dialogs/ServicePick.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString row = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const int port = portInServiceRow(row);
    FuzzCheck(port >= 0 && port <= 999999, "a pick gives at most six digits' worth");
    // The same rule as a pattern over columns 16 to 21: blanks, an optional sign, digits. The
    // columns may cut a surrogate pair, and a pattern matches no text with half a pair in it; the
    // rule reads only ASCII, so every other code unit stands in as a character it does not read.
    QString columns = row.mid(15, 6);
    for (QChar& c : columns) {
        if (c.unicode() > 0x7F)
            c = u'#';
    }
    static const QRegularExpression rule("^ *[+-]?([0-9]*)");
    const QString digits = rule.match(columns).captured(1);
    FuzzCheck(port == (digits.isEmpty() ? 0 : digits.toInt()),
              "the pick reads the digits after blanks and a sign");
    return 0;
}

// Fuzz target: the input line's escapes and their inverse undo each other where they can.
#include "app/LineEscapes.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray expanded = expandLineEscapes(text);
    FuzzCheck(!expanded.contains("\\n") && !expanded.contains("\\r"),
              "no escape is left after expanding");
    FuzzCheck(expanded.size() <= text.size(), "expanding never lengthens the text");

    const bool hasEscapes = text.contains("\\n") || text.contains("\\r");
    if (!hasEscapes)
        FuzzCheck(expandLineEscapes(escapeLineBreaks(text)) == text, "expanding undoes escaping");
    const bool hasBreaks = text.contains('\r') || text.contains('\n');
    if (!hasBreaks)
        FuzzCheck(escapeLineBreaks(expanded) == text, "escaping undoes expanding");
    return 0;
}

// Fuzz target: .reg text that parses is written and parsed back to the same keys, byte for byte.
#include "platform/registry/RegistryText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

namespace {

bool SameValues(const std::vector<RegistryValue>& a, const std::vector<RegistryValue>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data
            || a[i].comments != b[i].comments || a[i].trailingComment != b[i].trailingComment)
            return false;
    }
    return true;
}

bool SameKeys(const RegistryKeys& a, const RegistryKeys& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].comments != b[i].comments
            || !SameValues(a[i].values, b[i].values))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    RegistryDocument document;
    RegistryTextError error;
    if (!parseRegistryText(text, document, error)) {
        FuzzCheck(document.keys.empty() && error.line >= 1 && !error.reason.isEmpty(),
                  "a refused text names its line and gives no keys");
        return 0;
    }
    // Key paths are taken from the text as they stand there (as UTF-8, in a UTF-16 text).
    const QByteArray utf8 = document.encoding == TextEncoding::Utf16LE
                                ? QString(QStringDecoder(QStringConverter::Utf16LE)(text)).toUtf8()
                                : text;
    for (const RegistryKey& key : document.keys)
        FuzzCheck(key.path.isEmpty() || utf8.contains('[' + key.path + ']'),
                  "a key path is the bytes between its brackets");
    for (std::size_t i = 0; i < document.keys.size(); ++i) {
        const RegistryKey& key = document.keys[i];
        FuzzCheck(key.path.isEmpty() || document.index.key(key.path) == i,
                  "the index finds each key where it stands");
        for (std::size_t v = 0; v < key.values.size(); ++v)
            FuzzCheck(document.index.value(i, key.values[v].name) == v,
                      "the index finds each value where it stands");
    }

    const QByteArray written = registryText(document.keys, document.encoding);
    RegistryDocument again;
    FuzzCheck(parseRegistryText(written, again, error), "the written text parses");
    FuzzCheck(again.encoding == document.encoding, "the written text keeps the encoding");
    FuzzCheck(SameKeys(document.keys, again.keys),
              "the written text gives the same keys, values and comments");
    FuzzCheck(registryText(again.keys, again.encoding) == written,
              "writing the keys read back gives the same text");
    return 0;
}

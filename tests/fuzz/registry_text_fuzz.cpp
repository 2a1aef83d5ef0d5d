// Fuzz target: .reg text that parses is written and parsed back to the same keys, byte for byte.
#include "platform/registry/RegistryText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

namespace {

bool SameValues(const std::vector<RegistryValue>& a, const std::vector<RegistryValue>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data
            || a[i].comments != b[i].comments)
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
    RegistryKeys keys;
    RegistryTextError error;
    if (!parseRegistryText(text, keys, error)) {
        FuzzCheck(keys.empty() && error.line >= 1 && !error.reason.isEmpty(),
                  "a refused text names its line and gives no keys");
        return 0;
    }
    // Key paths are taken from the text as they stand there.
    for (const RegistryKey& key : keys)
        FuzzCheck(key.path.isEmpty() || text.contains('[' + key.path + ']'),
                  "a key path is the bytes between its brackets");

    const QByteArray written = registryText(keys);
    RegistryKeys again;
    FuzzCheck(parseRegistryText(written, again, error), "the written text parses");
    FuzzCheck(SameKeys(keys, again), "the written text gives the same keys, values and comments");
    FuzzCheck(registryText(again) == written, "writing the keys read back gives the same text");
    return 0;
}

// Fuzz target: the row walk through vector-classified windows finds the portable walk's rows.
#include "controls/TranscriptText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace transcript;

namespace {

// Every set of instructions this processor has against the portable walk: the row count, the
// start of some rows, and walks stopped at some offsets and gone on from there.
void CheckWalks(QByteArrayView bytes, int columns, int indent)
{
    const auto same = [&](WalkInstructions set, WrapPos from, qint64 row, qsizetype stop) {
        const WrapPos fast = walkWith(set, bytes, columns, from, row, stop, indent);
        FuzzCheck(
            fast == walkWith(WalkInstructions::Portable, bytes, columns, from, row, stop, indent),
            "the windows' walk ends where the portable walk ends");
        return fast;
    };
    for (int set = int(WalkInstructions::Ssse3); set <= int(bestWalkInstructions()); ++set) {
        const auto instructions = WalkInstructions(set);
        const WrapPos end = same(instructions, {}, NoRow, bytes.size());
        for (qint64 row = 1; row <= end.row + 1; row += 1 + row / 8)
            same(instructions, {}, row, bytes.size());
        for (qsizetype stop = 0; stop <= bytes.size(); stop += 1 + stop / 4) {
            const WrapPos reached = same(instructions, {}, NoRow, stop);
            same(instructions, reached, NoRow, bytes.size());
            same(instructions, reached, reached.row + 1, bytes.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int columns = 1 + data[0] % 160;
    const int indent = data[1] % columns;
    CheckWalks(QByteArrayView(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2)),
               columns, indent);
    return 0;
}

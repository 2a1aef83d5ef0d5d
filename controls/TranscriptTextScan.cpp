// The row walk through windows of 64 bytes: the bytes' classes found by nibble table look-ups
// (SSSE3 or AVX2, whichever the processor has), then the rows by counting bits.
#include "controls/TranscriptTextScan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VASTEL_X86_WINDOWS 1
#endif

namespace transcript {

namespace {

constexpr int WindowSize = 64;
// A window's classes need the three bytes after it: the rest of a character its last bytes
// begin.
constexpr int Lookahead = 3;
constexpr int TabStop = 8;

// One bit a byte of the window, bit i for the byte at i.
struct WindowMasks {
    quint64 seconds = 0;      // a lead byte whose next byte continues its character
    quint64 thirds = 0;       // a three- or four-byte lead whose second and third bytes continue it
    quint64 fourths = 0;      // a four-byte character, whole
    quint64 wholeThrees = 0;  // a three-byte character, whole
    quint64 controls = 0;     // a control byte other than tab, CR and LF: two columns
    quint64 breaks = 0;       // a tab, CR or LF: no columns of its own
};

// The classes of a unit's first byte by its two nibbles: a byte is in a class when both of its
// nibbles' entries have the class's bit.
enum ByteBit : quint8 {
    LowControl = 0x01,   // 0x00-0x0F but tab, LF and CR
    HighControl = 0x02,  // 0x10-0x1F
    Delete = 0x04,       // 0x7F
    BreakOrTab = 0x08,   // tab, LF, CR
};
constexpr std::array<quint8, 16> ByteByHigh = {
    LowControl | BreakOrTab, HighControl, 0, 0, 0, 0, 0, Delete, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<quint8, 16> makeByteByLow()
{
    std::array<quint8, 16> table{};
    for (int low = 0; low < 16; ++low) {
        const bool breaks = low == '\t' || low == '\n' || low == '\r';
        table[low] = (breaks ? BreakOrTab : LowControl) | HighControl | (low == 0xF ? Delete : 0);
    }
    return table;
}
constexpr std::array<quint8, 16> ByteByLow = makeByteByLow();

// A lead byte and the byte after it, by the lead's two nibbles and the next byte's high nibble:
// each bit one lead range with the range its second byte must lie in (no overlong forms, no
// surrogates, nothing past U+10FFFF). A lead with its second byte is in a class when all three
// entries have the class's bit.
enum LeadBit : quint8 {
    LeadC2 = 0x01,  // C2-CF, then 80-BF
    LeadD0 = 0x02,  // D0-DF, then 80-BF
    LeadE1 = 0x04,  // E1-EC and EE-EF, then 80-BF
    LeadE0 = 0x08,  // E0, then A0-BF
    LeadED = 0x10,  // ED, then 80-9F
    LeadF1 = 0x20,  // F1-F3, then 80-BF
    LeadF0 = 0x40,  // F0, then 90-BF
    LeadF4 = 0x80,  // F4, then 80-8F
    ThreeBytes = LeadE1 | LeadE0 | LeadED,
    FourBytes = LeadF1 | LeadF0 | LeadF4,
};
constexpr std::array<quint8, 16> LeadByHigh = {0, 0, 0, 0, 0,      0,      0,          0,
                                               0, 0, 0, 0, LeadC2, LeadD0, ThreeBytes, FourBytes};
constexpr std::array<quint8, 16> makeLeadByLow()
{
    std::array<quint8, 16> table{};
    for (int low = 0; low < 16; ++low) {
        table[low] = LeadD0 | (low >= 2 ? LeadC2 : 0) | (low != 0 && low != 0xD ? LeadE1 : 0)
                     | (low == 0 ? LeadE0 | LeadF0 : 0) | (low == 0xD ? LeadED : 0)
                     | (low >= 1 && low <= 3 ? LeadF1 : 0) | (low == 4 ? LeadF4 : 0);
    }
    return table;
}
constexpr std::array<quint8, 16> LeadByLow = makeLeadByLow();
constexpr std::array<quint8, 16> makeSecondByHigh()
{
    std::array<quint8, 16> table{};
    constexpr quint8 Any = LeadC2 | LeadD0 | LeadE1 | LeadF1;
    table[0x8] = Any | LeadED | LeadF4;
    table[0x9] = Any | LeadED | LeadF0;
    table[0xA] = Any | LeadE0 | LeadF0;
    table[0xB] = Any | LeadE0 | LeadF0;
    return table;
}
constexpr std::array<quint8, 16> SecondByHigh = makeSecondByHigh();

#ifdef VASTEL_X86_WINDOWS

// Sixteen or 32 bytes' classes, one bit a byte, as the window's masks take them.
struct LaneMasks {
    quint32 seconds, thirds, fourths, wholeThrees, controls, breaks;
};

[[gnu::always_inline]] inline void addLanes(WindowMasks& masks, const LaneMasks& lanes, int at)
{
    masks.seconds |= quint64(lanes.seconds) << at;
    masks.thirds |= quint64(lanes.thirds) << at;
    masks.fourths |= quint64(lanes.fourths) << at;
    masks.wholeThrees |= quint64(lanes.wholeThrees) << at;
    masks.controls |= quint64(lanes.controls) << at;
    masks.breaks |= quint64(lanes.breaks) << at;
}

// The helpers are inlined into the functions of their own instructions, so that no vector
// crosses a call.
#define VASTEL_SSSE3 __attribute__((target("ssse3"), always_inline)) inline
#define VASTEL_AVX2 __attribute__((target("avx2"), always_inline)) inline

VASTEL_SSSE3 __m128i table128(const std::array<quint8, 16>& table)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
}
VASTEL_SSSE3 __m128i load128(const uchar* data)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}
VASTEL_SSSE3 __m128i highNibbles128(__m128i bytes)
{
    return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
}
// Lanes with any of `bits`.
VASTEL_SSSE3 quint32 anyOf128(__m128i v, quint8 bits)
{
    return ~quint32(_mm_movemask_epi8(
               _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(bits))), _mm_setzero_si128())))
           & 0xFFFF;
}
// Lanes of 80-BF, the bytes that continue a character: below -64 as signed bytes.
VASTEL_SSSE3 quint32 continuing128(const uchar* data)
{
    return quint32(_mm_movemask_epi8(_mm_cmplt_epi8(load128(data), _mm_set1_epi8(-64))));
}

VASTEL_SSSE3 LaneMasks classify16(const uchar* data)
{
    const __m128i bytes = load128(data);
    const __m128i high = highNibbles128(bytes);
    const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(0x0F));
    const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(table128(ByteByHigh), high),
                                          _mm_shuffle_epi8(table128(ByteByLow), low));
    LaneMasks lanes{};
    lanes.controls = anyOf128(classes, LowControl | HighControl | Delete);
    lanes.breaks = anyOf128(classes, BreakOrTab);
    if (_mm_movemask_epi8(bytes) == 0)
        return lanes;  // no byte past ASCII
    const __m128i leads =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(table128(LeadByHigh), high),
                                    _mm_shuffle_epi8(table128(LeadByLow), low)),
                      _mm_shuffle_epi8(table128(SecondByHigh), highNibbles128(load128(data + 1))));
    const quint32 third = continuing128(data + 2);
    const quint32 threes = anyOf128(leads, ThreeBytes) & third;
    const quint32 fours = anyOf128(leads, FourBytes) & third;
    lanes.seconds = anyOf128(leads, 0xFF);
    lanes.wholeThrees = threes;
    lanes.thirds = threes | fours;
    lanes.fourths = fours & continuing128(data + 3);
    return lanes;
}

// Lanes of the 16 bytes at `data` that are not printable ASCII (below 0x20 or above 0x7E): adding
// 0x60 takes 0x20-0x7E to -128..-34 as signed bytes, and every other byte above.
VASTEL_SSSE3 quint32 unprintable16(const uchar* data)
{
    const __m128i moved = _mm_add_epi8(load128(data), _mm_set1_epi8(0x60));
    return quint32(_mm_movemask_epi8(_mm_cmpgt_epi8(moved, _mm_set1_epi8(-34))));
}

__attribute__((target("ssse3"))) quint32 unprintableSsse3(const uchar* data)
{
    return unprintable16(data) | unprintable16(data + 16) << 16;
}

__attribute__((target("ssse3"))) WindowMasks classifySsse3(const uchar* data)
{
    WindowMasks masks;
    for (int at = 0; at < WindowSize; at += 16)
        addLanes(masks, classify16(data + at), at);
    return masks;
}

VASTEL_AVX2 __m256i table256(const std::array<quint8, 16>& table)
{
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}
VASTEL_AVX2 __m256i load256(const uchar* data)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
}
VASTEL_AVX2 __m256i highNibbles256(__m256i bytes)
{
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}
VASTEL_AVX2 quint32 anyOf256(__m256i v, quint8 bits)
{
    return ~quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
        _mm256_and_si256(v, _mm256_set1_epi8(char(bits))), _mm256_setzero_si256())));
}
VASTEL_AVX2 quint32 continuing256(const uchar* data)
{
    return quint32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), load256(data))));
}

VASTEL_AVX2 LaneMasks classify32(const uchar* data)
{
    const __m256i bytes = load256(data);
    const __m256i high = highNibbles256(bytes);
    const __m256i low = _mm256_and_si256(bytes, _mm256_set1_epi8(0x0F));
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(table256(ByteByHigh), high),
                                             _mm256_shuffle_epi8(table256(ByteByLow), low));
    LaneMasks lanes{};
    lanes.controls = anyOf256(classes, LowControl | HighControl | Delete);
    lanes.breaks = anyOf256(classes, BreakOrTab);
    if (_mm256_movemask_epi8(bytes) == 0)
        return lanes;  // no byte past ASCII
    const __m256i leads = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(table256(LeadByHigh), high),
                         _mm256_shuffle_epi8(table256(LeadByLow), low)),
        _mm256_shuffle_epi8(table256(SecondByHigh), highNibbles256(load256(data + 1))));
    const quint32 third = continuing256(data + 2);
    const quint32 threes = anyOf256(leads, ThreeBytes) & third;
    const quint32 fours = anyOf256(leads, FourBytes) & third;
    lanes.seconds = anyOf256(leads, 0xFF);
    lanes.wholeThrees = threes;
    lanes.thirds = threes | fours;
    lanes.fourths = fours & continuing256(data + 3);
    return lanes;
}

__attribute__((target("avx2"))) quint32 unprintableAvx2(const uchar* data)
{
    const __m256i moved = _mm256_add_epi8(load256(data), _mm256_set1_epi8(0x60));
    return quint32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(moved, _mm256_set1_epi8(-34))));
}

__attribute__((target("avx2"))) WindowMasks classifyAvx2(const uchar* data)
{
    WindowMasks masks;
    addLanes(masks, classify32(data), 0);
    addLanes(masks, classify32(data + 32), 32);
    return masks;
}

#undef VASTEL_SSSE3
#undef VASTEL_AVX2

#endif  // VASTEL_X86_WINDOWS

// The bits below bit n (n from 0 to 64).
[[gnu::always_inline]] inline quint64 below(int n)
{
    return n >= 64 ? ~quint64(0) : (quint64(1) << n) - 1;
}

constexpr quint64 Ones = 0x0101010101010101ULL;
constexpr quint64 Highs = 0x8080808080808080ULL;

// How many bits each byte of x has, in that byte.
[[gnu::always_inline]] inline quint64 bitsPerByte(quint64 x)
{
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

// How many bytes of `sums` (each 128 at most, none below the one before) are at most `limit`
// (below 128).
[[gnu::always_inline]] inline int sumsAtMost(quint64 sums, int limit)
{
    // Each byte of (128 + limit) - sum is 128 or more exactly when the sum is at most the limit,
    // and none borrows from the next.
    return std::popcount((Ones * quint64(0x80 + limit) - sums) & Highs);
}

// The eight bits of a byte spread to the low bits of eight bytes.
constexpr std::array<quint64, 256> makeSpread()
{
    std::array<quint64, 256> spread{};
    for (int bits = 0; bits < 256; ++bits)
        for (int i = 0; i < 8; ++i)
            if (bits & (1 << i))
                spread[bits] |= quint64(1) << (8 * i);
    return spread;
}
constexpr std::array<quint64, 256> Spread = makeSpread();

// The columns of a window's units, but for tabs and line breaks: a unit takes one column at its
// bit of `ones` and one more at its bit of `twos`.
struct WindowColumns {
    quint64 ones, twos;

    // Columns of the units before a lane.
    [[gnu::always_inline]] int before(int lane) const
    {
        return std::popcount(ones & below(lane)) + std::popcount(twos & below(lane));
    }
    // The first lane from `lane` on whose unit ends past `columns` columns from there (fewer
    // than the units from there to `end` take).
    [[gnu::always_inline]] int passing(int lane, int end, int columns) const
    {
        // Plain text: one column a byte.
        const quint64 span = ~below(lane) & below(end);
        if ((ones & span) == span && (twos & span) == 0)
            return lane + columns;
        // The columns summed up to the end of each byte of lanes: the unit is in the first byte
        // whose sum passes, and in it, at the first lane whose sum passes.
        const int passed = before(lane) + columns;
        const quint64 byteSums = (bitsPerByte(ones) + bitsPerByte(twos)) * Ones;
        const int byte = sumsAtMost(byteSums, passed);
        const int shift = 8 * byte;
        const int sumBefore = byte > 0 ? int(byteSums >> (shift - 8)) & 0xFF : 0;
        const quint64 laneSums =
            (Spread[(ones >> shift) & 0xFF] + Spread[(twos >> shift) & 0xFF]) * Ones;
        return shift + sumsAtMost(laneSums, passed - sumBefore);
    }
};

// A three- or four-byte character, whole, at `at`.
[[gnu::always_inline]] inline char32_t longCharacter(const uchar* at)
{
    if (at[0] >= 0xF0)
        return char32_t(at[0] & 0x07) << 18 | char32_t(at[1] & 0x3F) << 12
               | char32_t(at[2] & 0x3F) << 6 | (at[3] & 0x3F);
    return char32_t(at[0] & 0x0F) << 12 | char32_t(at[1] & 0x3F) << 6 | (at[2] & 0x3F);
}

// The walk through windows that `classify` takes, with the runs of printable ASCII that
// `unprintable` finds taken by arithmetic: inlined into a function of their instructions, whose bit
// counts are then single instructions too.
template <WindowMasks (*classify)(const uchar*), quint32 (*unprintable)(const uchar*)>
[[gnu::always_inline]] inline bool walkThroughWindows(QByteArrayView bytes, int columns,
                                                      WrapPos& from, qint64 row, qsizetype stop,
                                                      int indent)
{
    const uchar* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype at = from.offset;
    qint64 r = from.row;
    qint64 column = from.column;
    stop = std::min(stop, size);
    // A new row starts; true when it is the row sought.
    const auto newRow = [&] {
        ++r;
        column = indent;
        return r == row;
    };
    // A tab goes to the next multiple of eight columns, on the next row when this one is full; a
    // line break ends its row. No branch tells them apart: random bytes have both. True when the
    // row sought starts with it or after it (then `from` is that row's start); else `next` is the
    // offset after it.
    const auto breakOrTab = [&](qsizetype offset, qsizetype& next) {
        const uchar c = data[offset], after = data[std::min(offset + 1, size - 1)];
        const bool tab = c == '\t';
        const bool rowEnds = !tab | (column >= columns);
        const qint64 tabColumn = rowEnds ? indent : column;
        r += rowEnds;
        next = offset + (tab ? 1 : 1 + ((c == '\r') & (after == '\n')));
        if (rowEnds && r == row) {
            from = {tab ? offset : next, r, indent};
            return true;
        }
        column =
            tab ? tabColumn
                      + std::min<qint64>(TabStop - (tabColumn & (TabStop - 1)), columns - tabColumn)
                : indent;
        return false;
    };
    // A run of printable ASCII ends at the first byte of 32 that is not, or after them.
    const auto printableUntil = [&](qsizetype offset) {
        const quint32 others = unprintable(data + offset);
        return offset + (others ? std::countr_zero(others) : 32);
    };
    // The last window's bytes, with zeros after the end: no zero continues a character, so the
    // characters cut off by the end are seen as the full decoder sees them.
    std::array<uchar, WindowSize + Lookahead> last;
    while (at < stop) {
        // Text is mostly long runs of printable ASCII, one column a byte, between line breaks:
        // their rows are found by arithmetic, as the portable walk finds them, and the breaks
        // one by one. Windows take what else comes.
        qsizetype runStop = size - at >= 32 ? printableUntil(at) : at;
        if (runStop - at >= 16) {
            for (qsizetype passed = at;
                 runStop - passed == 32 && runStop < stop && size - runStop >= 32;) {
                passed = runStop;
                runStop = printableUntil(runStop);
            }
            runStop = std::min(runStop, stop);
            if (column >= columns && newRow()) {
                from = {at, r, column};
                return true;
            }
            const qint64 run = runStop - at, left = columns - column;
            if (run <= left) {
                column += run;
            } else {
                // What the row leaves of the run fills rows of `width` columns, the k-th starting
                // at run index left + (k - 1) * width.
                const qint64 width = columns - indent;
                const qint64 rest = run - left;
                const qint64 rowsAdded = (rest + width - 1) / width;
                if (row - r <= rowsAdded) {
                    from = {at + qsizetype(left + (row - r - 1) * width), row, indent};
                    return true;
                }
                r += rowsAdded;
                column = indent + (rest - 1) % width + 1;
            }
            at = runStop;
            continue;
        }
        if (const uchar c = data[at]; c == '\n' || c == '\r' || c == '\t') {
            qsizetype next;
            if (breakOrTab(at, next))
                return true;
            at = next;
            continue;
        }
        const uchar* window = data + at;
        if (size - at < WindowSize + Lookahead) {
            last.fill(0);
            std::memcpy(last.data(), window, size_t(size - at));
            window = last.data();
        }
        const WindowMasks masks = classify(window);
        // Bytes that continue the unit of a lead before them, and those past the window.
        const quint64 trails = masks.seconds << 1 | masks.thirds << 2 | masks.fourths << 3;
        const quint64 pastWindow = masks.seconds >> 63 | masks.thirds >> 62 | masks.fourths >> 61;
        const quint64 starts = ~trails;
        // Characters of three and four bytes take two columns when they are wide.
        quint64 wide = masks.controls;
        for (quint64 longs = masks.wholeThrees | masks.fourths; longs; longs &= longs - 1) {
            const int lane = std::countr_zero(longs);
            if (charWidth(longCharacter(data + at + lane)) == 2)
                wide |= quint64(1) << lane;
        }
        const WindowColumns units{starts & ~masks.breaks, wide};
        const int limit = int(std::min<qsizetype>(WindowSize, stop - at));
        int lane = 0;
        for (;;) {
            // The units up to the next tab or line break, or the end of the window.
            const quint64 next = masks.breaks & ~below(lane) & below(limit);
            const int end = next ? std::countr_zero(next) : limit;
            const int first = units.before(lane);
            const qint64 left = columns - column;
            if (units.before(end) - first > left) {
                lane = units.passing(lane, end, int(left));
                if (newRow()) {
                    from = {at + lane, r, column};
                    return true;
                }
                continue;
            }
            column += units.before(end) - first;
            if (end == limit) {
                // The first unit from the limit on.
                const quint64 ahead = limit < WindowSize ? starts & ~below(limit) : 0;
                lane = ahead ? std::countr_zero(ahead) : WindowSize + std::countr_one(pastWindow);
                break;
            }
            qsizetype after;
            if (breakOrTab(at + end, after))
                return true;
            lane = int(after - at);
            if (lane >= limit)
                break;
        }
        at += lane;
    }
    from = {at, r, column};
    return false;
}

#ifdef VASTEL_X86_WINDOWS
__attribute__((target("ssse3,popcnt"))) bool walkSsse3(QByteArrayView bytes, int columns,
                                                       WrapPos& from, qint64 row, qsizetype stop,
                                                       int indent)
{
    return walkThroughWindows<classifySsse3, unprintableSsse3>(bytes, columns, from, row, stop,
                                                               indent);
}

__attribute__((target("avx2,popcnt,bmi"))) bool walkAvx2(QByteArrayView bytes, int columns,
                                                         WrapPos& from, qint64 row, qsizetype stop,
                                                         int indent)
{
    return walkThroughWindows<classifyAvx2, unprintableAvx2>(bytes, columns, from, row, stop,
                                                             indent);
}
#endif

}  // namespace

bool walkWindows(WalkInstructions instructions, QByteArrayView bytes, int columns, WrapPos& from,
                 qint64 row, qsizetype stop, int indent)
{
    if (columns - indent < 2)
        return false;
    switch (instructions) {
#ifdef VASTEL_X86_WINDOWS
    case WalkInstructions::Avx2:
        return walkAvx2(bytes, columns, from, row, stop, indent);
    case WalkInstructions::Ssse3:
        return walkSsse3(bytes, columns, from, row, stop, indent);
#endif
    default:
        return false;
    }
}

}  // namespace transcript

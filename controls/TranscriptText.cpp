// How transcript bytes are shown: UTF-8 decoded into display units, wrapped into rows of
// fixed-pitch columns.
#include "controls/TranscriptText.h"

#include "controls/TranscriptTextScan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

namespace transcript {

namespace {

constexpr char32_t Replacement = 0xFFFD;
constexpr char32_t ControlPictures = 0x2400;  // U+2400 stands for NUL, U+2401 SOH, ...
constexpr char32_t DeletePicture = 0x2421;
constexpr int TabStop = 8;
constexpr int ControlWidth = 2;

// What a byte is as the first byte of a unit; one table look-up per byte keeps the paths of
// random bytes (malformed sequences, control bytes) as short as the one of plain text.
enum ByteClass : quint8 { Printable, Control, Tab, Cr, Lf, Invalid, Lead2, Lead3, Lead4 };

constexpr std::array<ByteClass, 256> makeClasses()
{
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c < 0x20 || c == 0x7F)
            classes[c] = Control;
        else if (c < 0x7F)
            classes[c] = Printable;
        else if (c >= 0xC2 && c <= 0xDF)
            classes[c] = Lead2;
        else if (c >= 0xE0 && c <= 0xEF)
            classes[c] = Lead3;
        else if (c >= 0xF0 && c <= 0xF4)
            classes[c] = Lead4;
        else
            classes[c] = Invalid;  // a continuation byte, or a lead no well-formed character has
    }
    classes['\t'] = Tab;
    classes['\r'] = Cr;
    classes['\n'] = Lf;
    return classes;
}
constexpr std::array<ByteClass, 256> Classes = makeClasses();

// What the quick paths need of a unit's first byte, with the second byte in [low, high] deciding
// the unit: a two-byte character (pair), or one the full decoder must take (slow). Otherwise the
// unit is this one byte, shown as `shown`. Random bytes pass through these
// paths without a branch that depends on the byte.
struct ByteInfo {
    quint8 low = 1, high = 0;  // an empty range: the second byte does not matter
    bool pair = false;
    bool slow = false;
    char16_t shown = 0xFFFD;
};

constexpr std::array<ByteInfo, 256> makeInfos()
{
    std::array<ByteInfo, 256> infos{};
    for (int c = 0; c < 256; ++c) {
        ByteInfo& info = infos[c];
        switch (Classes[c]) {
        case Printable:
            info.shown = char16_t(c);
            break;
        case Control:
            info.shown = char16_t(c == 0x7F ? 0x2421 : 0x2400 + c);
            break;
        case Tab:
        case Cr:
        case Lf:
            info.low = 0;
            info.high = 0xFF;
            info.slow = true;
            break;
        case Invalid:
            break;
        case Lead2:
            info.low = 0x80;
            info.high = 0xBF;
            info.pair = true;
            break;
        case Lead3:
        case Lead4:
            info.low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
            info.high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
            info.slow = true;
            break;
        }
    }
    return infos;
}
constexpr std::array<ByteInfo, 256> Infos = makeInfos();

// East Asian wide (W) and full-width (F) characters, emoji among them.
struct Range {
    char32_t first, last;
};
constexpr Range WideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1B2FB},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A},
    {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF},
    {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The wide characters below U+10000, one bit each: random bytes bring thousands of them into the
// row count.
constexpr std::array<quint64, 0x10000 / 64> makeWideBits()
{
    std::array<quint64, 0x10000 / 64> bits{};
    for (const Range& range : WideRanges)
        for (char32_t c = range.first; c <= range.last && c < 0x10000; ++c)
            bits[c / 64] |= quint64(1) << (c % 64);
    return bits;
}
constexpr std::array<quint64, 0x10000 / 64> WideBits = makeWideBits();

const uchar* bytesOf(QByteArrayView bytes) { return reinterpret_cast<const uchar*>(bytes.data()); }

bool isPrintableAscii(uchar c) { return c >= 0x20 && c < 0x7F; }

bool eightPrintable(const uchar* data)
{
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    quint64 word;
    std::memcpy(&word, data, sizeof word);
    const quint64 below = (word - Ones * 0x20) & ~word & Highs;
    const quint64 above = ((word + Ones * (0x7F - 0x7E)) | word) & Highs;
    return !(below | above);
}

// Sixteen bytes none of which is below 0x20 or above 0x7E: one add moves that range to the bottom
// of the signed bytes, so that one signed comparison tells it for every lane.
bool sixteenPrintable(const uchar* data)
{
    using Unsigned = unsigned char __attribute__((vector_size(16)));
    using Signed = signed char __attribute__((vector_size(16)));
    Unsigned bytes;
    std::memcpy(&bytes, data, sizeof bytes);
    // The add wraps in unsigned lanes (a signed overflow would be undefined), then the lanes are
    // read as signed for the comparison.
    const Unsigned moved = bytes + (unsigned char)(0x80 - 0x20);
    const Signed outside = Signed(moved) > (signed char)(0x7E - 0xA0);
    quint64 halves[2];
    std::memcpy(halves, &outside, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

qsizetype printableRunEnd(const uchar* data, qsizetype from, qsizetype to)
{
    // Sixteen bytes, then eight, at a time while none of them is below 0x20 or above 0x7E: a
    // received flood is mostly such runs, and this is on its path for every chunk.
    while (to - from >= 16 && sixteenPrintable(data + from))
        from += 16;
    while (to - from >= 8 && eightPrintable(data + from))
        from += 8;
    while (from < to && isPrintableAscii(data[from]))
        ++from;
    return from;
}

// Sixteen bytes looked at together, the lanes of a vector: what the walk through random bytes
// needs of them without a branch per byte.
constexpr int BlockSize = 16;
constexpr int MaxLeft = 127;  // columns left in the row, as far as a block can tell them apart
using Lanes = uchar __attribute__((vector_size(BlockSize)));

struct Block {
    int units = 0;     // bytes before the first unit that only the full decoder takes (a tab, a
                       // line break, a three- or four-byte character): BlockSize for none
    int width = 0;     // columns the units before it take
    int overflow = 0;  // the first of them that does not fit in the columns left, else `units`
    bool pairAtEnd = false;  // the last byte starts a two-byte character ending after the block
};

Lanes loadLanes(const uchar* data)
{
    Lanes lanes;
    std::memcpy(&lanes, data, sizeof lanes);
    return lanes;
}

int firstSetLane(quint64 low, quint64 high)
{
    if (low)
        return std::countr_zero(low) / 8;
    return high ? 8 + std::countr_zero(high) / 8 : BlockSize;
}

// The bytes at data[0, 16) and the one after them; `left` is at most MaxLeft.
Block scanBlock(const uchar* data, int left)
{
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    const Lanes bytes = loadLanes(data), next = loadLanes(data + 1);
    // A comparison sets every bit of the lanes where it holds.
    const Lanes nextContinues = Lanes((next >= 0x80) & (next < 0xC0));
    const Lanes control = Lanes((bytes < 0x20) | (bytes == 0x7F));
    const Lanes pairLead = Lanes((bytes >= 0xC2) & (bytes < 0xE0)) & nextContinues;
    const Lanes slow = Lanes((bytes == '\t') | (bytes == '\n') | (bytes == '\r'))
                       | (Lanes((bytes >= 0xE0) & (bytes < 0xF5)) & nextContinues);
    // The second byte of a pair: the lead's lane moved up one.
    // Lane indices count through the two vectors side by side (GCC 12 and clang both take it).
    const Lanes trail = __builtin_shufflevector(Lanes{}, pairLead, 15, 16, 17, 18, 19, 20, 21, 22,
                                                23, 24, 25, 26, 27, 28, 29, 30);
    const Lanes widths = 1 + (control & 1) - (trail & 1);

    quint64 halves[2], slowHalves[2];
    std::memcpy(halves, &widths, sizeof halves);
    std::memcpy(slowHalves, &slow, sizeof slowHalves);
    Block block;
    block.pairAtEnd = pairLead[BlockSize - 1] != 0;
    block.units = firstSetLane(slowHalves[0], slowHalves[1]);
    // Lanes from the slow unit on take no columns here.
    const auto keep = [](int lanes) {
        return lanes >= 8 ? ~quint64(0) : (quint64(1) << (8 * lanes)) - 1;
    };
    halves[0] &= keep(block.units);
    halves[1] &= keep(std::max(block.units - 8, 0));
    // Running sums of the widths, lane by lane (no lane passes 32), and the first above `left`.
    const quint64 low = halves[0] * Ones;
    const quint64 high = halves[1] * Ones + (low >> 56) * Ones;
    block.width = int(high >> 56);
    const quint64 margin = quint64(MaxLeft - left) * Ones;
    block.overflow =
        std::min(firstSetLane((low + margin) & Highs, (high + margin) & Highs), block.units);
    return block;
}

char32_t controlShown(uchar c) { return c == 0x7F ? DeletePicture : ControlPictures + c; }

// A unit that begins with a lead byte of a two- to four-byte sequence.
Unit decodeSequence(const uchar* data, qsizetype at, qsizetype size, ByteClass lead)
{
    // The well-formed ranges of the second byte narrow for some leads (no overlong forms,
    // no surrogates, nothing above U+10FFFF).
    const uchar first = data[at];
    int trail = 1;
    char32_t code = first & 0x1F;
    uchar low = 0x80, high = 0xBF;
    if (lead == Lead3) {
        trail = 2;
        code = first & 0x0F;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (lead == Lead4) {
        trail = 3;
        code = first & 0x07;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    }
    for (int i = 1; i <= trail; ++i) {
        if (at + i >= size || data[at + i] < low || data[at + i] > high)
            return {Replacement, i, Unit::Glyph, 1};
        code = code << 6 | (data[at + i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code, trail + 1, Unit::Glyph, charWidth(code)};
}

Unit decode(const uchar* data, qsizetype at, qsizetype size)
{
    const uchar c = data[at];
    switch (Classes[c]) {
    case Printable:
        return {char32_t(c), 1, Unit::Glyph, 1};
    case Control:
        return {controlShown(c), 1, Unit::Control, ControlWidth};
    case Tab:
        return {'\t', 1, Unit::Tab, 0};
    case Cr:
        return {'\r', at + 1 < size && data[at + 1] == '\n' ? 2 : 1, Unit::Break, 0};
    case Lf:
        return {'\n', 1, Unit::Break, 0};
    case Invalid:
        return {Replacement, 1, Unit::Glyph, 1};
    default:
        return decodeSequence(data, at, size, Classes[c]);
    }
}

int tabWidth(qint64 column, int columns)
{
    return int(std::min<qint64>(TabStop - column % TabStop, columns - column));
}

// Whether a unit placed at `column` must start the next row instead; the first unit of a row,
// at `rowStart`, never does.
bool wraps(const Unit& unit, qint64 column, int columns, qint64 rowStart)
{
    if (unit.kind == Unit::Tab)
        return column >= columns;
    return column > rowStart && column + unit.width > columns;
}

int charCount(const Unit& unit) { return unit.shown > 0xFFFF ? 2 : 1; }

char16_t* putChar(char16_t* out, char32_t c)
{
    if (c > 0xFFFF) {
        *out++ = QChar::highSurrogate(c);
        *out++ = QChar::lowSurrogate(c);
    } else {
        *out++ = char16_t(c);
    }
    return out;
}

void appendChar(QString& text, char32_t c)
{
    char16_t pair[2];
    text.append(reinterpret_cast<const QChar*>(pair), putChar(pair, c) - pair);
}

}  // namespace

uchar controlByte(char32_t shown)
{
    return shown == DeletePicture ? 0x7F : uchar(shown - ControlPictures);
}

int charWidth(char32_t c)
{
    if (c < 0x10000)
        return 1 + int(WideBits[c / 64] >> (c % 64) & 1);
    const auto range =
        std::upper_bound(std::begin(WideRanges), std::end(WideRanges), c,
                         [](char32_t code, const Range& r) { return code < r.first; });
    return range != std::begin(WideRanges) && c <= std::prev(range)->last ? 2 : 1;
}

Unit decodeUnit(QByteArrayView bytes, qsizetype at)
{
    return decode(bytesOf(bytes), at, bytes.size());
}

QString displayedText(QByteArrayView bytes, qsizetype from, qsizetype to)
{
    // No unit has more UTF-16 code units than bytes, so the text is written in place and cut to
    // size.
    const uchar* data = bytesOf(bytes);
    QString text(to - from, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    while (from < to) {
        const qsizetype run = printableRunEnd(data, from, to);
        for (; from < run; ++from)
            *out++ = data[from];
        // One-byte units and two-byte characters, until a unit the full decoder must take; each
        // byte in turn, as in Walk.
        bool trail = false;
        for (; from < to - 1; ++from) {
            const uchar c = data[from], next = data[from + 1];
            const ByteInfo& info = Infos[c];
            const bool inRange = (next >= info.low) & (next <= info.high);
            if (info.slow & inRange)
                break;
            const bool pair = !trail & info.pair & inRange;
            *out = pair ? char16_t((c & 0x1F) << 6 | (next & 0x3F)) : info.shown;
            out += !trail;
            trail = pair;
        }
        from += trail;
        if (from == to)
            break;
        const Unit unit = decode(data, from, bytes.size());
        out = putChar(out, unit.kind == Unit::Break ? '\n' : unit.shown);
        from += unit.size;
    }
    text.truncate(out - begin);
    return text;
}

qsizetype skipChars(QByteArrayView bytes, qsizetype from, qint64& chars)
{
    const uchar* data = bytesOf(bytes);
    const qsizetype size = bytes.size();
    while (from < size && chars > 0) {
        const qsizetype run =
            printableRunEnd(data, from, from + std::min<qint64>(chars, size - from));
        if (run > from) {
            chars -= run - from;
            from = run;
            continue;
        }
        const Unit unit = decode(data, from, size);
        if (charCount(unit) > chars)
            break;
        chars -= charCount(unit);
        from += unit.size;
    }
    return from;
}

WalkInstructions bestWalkInstructions()
{
#if defined(__x86_64__) || defined(__i386__)
    // The windows' bit counts take POPCNT (and BMI1 beside AVX2), which a few processors with
    // SSSE3 lack.
    if (!__builtin_cpu_supports("popcnt"))
        return WalkInstructions::Portable;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"))
        return WalkInstructions::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return WalkInstructions::Ssse3;
#endif
    return WalkInstructions::Portable;
}

WrapPos walk(QByteArrayView bytes, int columns, WrapPos from, qint64 row, qsizetype stop,
             int indent)
{
    static const WalkInstructions best = bestWalkInstructions();
    return walkWith(best, bytes, columns, from, row, stop, indent);
}

WrapPos walkWith(WalkInstructions instructions, QByteArrayView bytes, int columns, WrapPos from,
                 qint64 row, qsizetype stop, int indent)
{
    if (row > from.row && instructions != WalkInstructions::Portable
        && walkWindows(instructions, bytes, columns, from, row, stop, indent))
        return from;
    return walkPortable(bytes, columns, from, row, stop, indent);
}

WrapPos walkPortable(QByteArrayView bytes, int columns, WrapPos from, qint64 row, qsizetype stop,
                     int indent)
{
    const uchar* data = bytesOf(bytes);
    const qsizetype size = bytes.size();
    stop = std::min(stop, size);
    qsizetype at = from.offset;
    qint64 r = from.row;
    qint64 column = from.column;
    if (row <= r)
        return from;
    // Columns of the rows after the first.
    const qint64 width = columns - indent;
    // A block needs the byte after it, and its units must lie before `stop`. In a row of one
    // column a control byte overfills the row, which the blocks leave to the unit-by-unit path.
    const qsizetype blockEnd = width >= 2 ? stop - (BlockSize + 1) : -1;
    while (at < size) {
        // Sixteen bytes at a time while the units in them are one-byte units and two-byte
        // characters: the unit that overflows the row is where the prefix sum of their widths
        // passes the columns left. Plain text and the units only the full decoder takes are
        // left to the paths below.
        while (at <= blockEnd && !Infos[data[at]].slow && !eightPrintable(data + at)) {
            const Block block =
                scanBlock(data + at, int(std::min<qint64>(columns - column, MaxLeft)));
            if (const int overflow = block.overflow; overflow < block.units) {
                at += overflow;
                ++r;
                column = indent;
                if (r == row)
                    return {at, r, column};
                continue;
            }
            column += block.width;
            at += block.units + (block.units == BlockSize && block.pairAtEnd);
            if (block.units < BlockSize)
                break;  // a unit the full decoder takes
        }
        if (at >= size)
            break;
        if (at < stop && Classes[data[at]] == Printable) {
            if (column >= columns) {
                ++r;
                column = indent;
                if (r == row)
                    return {at, r, column};
            }
            // A run of one-column characters: what the row leaves of it fills rows of `width`
            // columns, the k-th starting at run index left + (k - 1) * width.
            const qsizetype runEnd = printableRunEnd(data, at, stop);
            const qint64 run = runEnd - at, left = columns - column;
            if (run <= left) {
                column += run;
                at = runEnd;
                continue;
            }
            const qint64 rest = run - left;
            const qint64 rowsAdded = (rest + width - 1) / width;
            if (row - r <= rowsAdded)
                return {at + qsizetype(left + (row - r - 1) * width), row, indent};
            r += rowsAdded;
            column = indent + (rest - 1) % width + 1;
            at = runEnd;
            continue;
        }
        const Unit unit = decode(data, at, size);
        if (unit.kind != Unit::Break && wraps(unit, column, columns, r > 0 ? indent : 0)) {
            ++r;
            column = indent;
            if (r == row)
                return {at, r, column};
        }
        if (at >= stop)
            return {at, r, column};
        at += unit.size;
        if (unit.kind == Unit::Break) {
            ++r;
            column = indent;
            if (r == row)
                return {at, r, column};
        } else {
            column += unit.kind == Unit::Tab ? tabWidth(column, columns) : unit.width;
        }
    }
    return {at, r, column};
}

Row layRow(QByteArrayView bytes, int columns, qsizetype start, int indent)
{
    const uchar* data = bytesOf(bytes);
    Row row;
    row.indent = start > 0 ? indent : 0;
    qsizetype at = start;
    qint64 column = row.indent;
    while (at < bytes.size()) {
        const Unit unit = decode(data, at, bytes.size());
        if (unit.kind == Unit::Break) {
            row.end = at;
            row.next = at + unit.size;
            row.broken = true;
            return row;
        }
        if (wraps(unit, column, columns, row.indent))
            break;
        const int width = unit.kind == Unit::Tab ? tabWidth(column, columns) : unit.width;
        row.cells.push_back({at, column, width, row.text.size(),
                             unit.kind == Unit::Tab ? U' ' : unit.shown, unit.kind});
        if (unit.kind == Unit::Tab)
            row.text.append(QString(width, QChar(' ')));
        else
            appendChar(row.text, unit.shown);
        column += width;
        at += unit.size;
    }
    row.end = row.next = at;
    return row;
}

}  // namespace transcript

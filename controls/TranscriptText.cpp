// How transcript bytes are shown: UTF-8 decoded into display units, wrapped into rows of fixed-pitch columns.
#include "controls/TranscriptText.h"

#include <cstring>

#include <algorithm>

namespace transcript {

namespace {

constexpr char32_t Replacement = 0xFFFD;
constexpr char32_t ControlPictures = 0x2400;  // U+2400 shows NUL, U+2401 SOH, ...
constexpr char32_t DeletePicture = 0x2421;
constexpr int TabStop = 8;

const uchar* Data(QByteArrayView bytes) { return reinterpret_cast<const uchar*>(bytes.data()); }

bool IsPrintableAscii(uchar c) { return c >= 0x20 && c < 0x7F; }

qsizetype PrintableRunEnd(const uchar* data, qsizetype from, qsizetype to)
{
    // Eight bytes at a time while none of them is below 0x20 or above 0x7E: a received flood is
    // mostly such runs, and this is on its path for every chunk.
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
    while (to - from >= 8) {
        quint64 word;
        std::memcpy(&word, data + from, sizeof word);
        const quint64 below = (word - Ones * 0x20) & ~word & Highs;
        const quint64 above = ((word + Ones * (0x7F - 0x7E)) | word) & Highs;
        if (below | above)
            break;
        from += 8;
    }
    while (from < to && IsPrintableAscii(data[from]))
        ++from;
    return from;
}

Unit DecodeAscii(const uchar* data, qsizetype at, qsizetype size)
{
    const uchar c = data[at];
    switch (c) {
    case '\r':
        return {'\r', at + 1 < size && data[at + 1] == '\n' ? 2 : 1, Unit::Break};
    case '\n':
        return {'\n', 1, Unit::Break};
    case '\t':
        return {'\t', 1, Unit::Tab};
    case 0x7F:
        return {DeletePicture, 1, Unit::Glyph};
    default:
        return {c < 0x20 ? ControlPictures + c : char32_t(c), 1, Unit::Glyph};
    }
}

int TabWidth(qint64 column, int columns)
{
    return int(std::min<qint64>(TabStop - column % TabStop, columns - column));
}

int CharCount(const Unit& unit) { return unit.shown > 0xFFFF ? 2 : 1; }

void AppendChar(QString& text, char32_t c)
{
    if (c > 0xFFFF) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(char16_t(c)));
    }
}

}  // namespace

Unit DecodeUnit(QByteArrayView bytes, qsizetype at)
{
    const uchar* data = Data(bytes);
    const qsizetype size = bytes.size();
    const uchar lead = data[at];
    if (lead < 0x80)
        return DecodeAscii(data, at, size);
    // The well-formed ranges of the second byte narrow for some leads (no overlong forms,
    // no surrogates, nothing above U+10FFFF).
    int trail = 0;
    char32_t code = 0;
    uchar low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Replacement, 1, Unit::Glyph};
    }
    for (int i = 1; i <= trail; ++i) {
        if (at + i >= size || data[at + i] < low || data[at + i] > high)
            return {Replacement, i, Unit::Glyph};
        code = code << 6 | (data[at + i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {code, trail + 1, Unit::Glyph};
}

QString DisplayedText(QByteArrayView bytes, qsizetype from, qsizetype to)
{
    const uchar* data = Data(bytes);
    QString text;
    text.reserve(to - from);
    while (from < to) {
        const qsizetype run = PrintableRunEnd(data, from, to);
        if (run > from) {
            text.append(QLatin1StringView(bytes.data() + from, run - from));
            from = run;
            continue;
        }
        const Unit unit = DecodeUnit(bytes, from);
        if (unit.kind == Unit::Break)
            text.append(QChar('\n'));
        else
            AppendChar(text, unit.shown);
        from += unit.size;
    }
    return text;
}

qsizetype SkipChars(QByteArrayView bytes, qsizetype from, qint64& chars)
{
    const uchar* data = Data(bytes);
    const qsizetype size = bytes.size();
    while (from < size && chars > 0) {
        const qsizetype run = PrintableRunEnd(data, from, from + std::min<qint64>(chars, size - from));
        if (run > from) {
            chars -= run - from;
            from = run;
            continue;
        }
        const Unit unit = DecodeUnit(bytes, from);
        if (CharCount(unit) > chars)
            break;
        chars -= CharCount(unit);
        from += unit.size;
    }
    return from;
}

WrapPos Walk(QByteArrayView bytes, int columns, WrapPos from, qint64 row, qsizetype stop)
{
    const uchar* data = Data(bytes);
    const qsizetype size = bytes.size();
    stop = std::min(stop, size);
    qsizetype at = from.offset;
    qint64 r = from.row;
    qint64 column = from.column;
    if (row <= r)
        return from;
    while (at < size) {
        if (at < stop && IsPrintableAscii(data[at])) {
            // A run of one-column characters: its k-th row boundary falls at run index
            // k * columns - column.
            const qsizetype runEnd = PrintableRunEnd(data, at, stop);
            const qint64 used = column + (runEnd - at);
            const qint64 rowsAdded = (used - 1) / columns;
            if (row - r <= rowsAdded)
                return {at + qsizetype((row - r) * columns - column), row, 0};
            r += rowsAdded;
            column = (used - 1) % columns + 1;
            at = runEnd;
            continue;
        }
        const Unit unit = DecodeUnit(bytes, at);
        if (unit.kind != Unit::Break && column >= columns) {
            ++r;
            column = 0;
            if (r == row)
                return {at, r, 0};
        }
        if (at >= stop)
            return {at, r, column};
        at += unit.size;
        if (unit.kind == Unit::Break) {
            ++r;
            column = 0;
            if (r == row)
                return {at, r, 0};
        } else {
            column += unit.kind == Unit::Tab ? TabWidth(column, columns) : 1;
        }
    }
    return {at, r, column};
}

Row LayRow(QByteArrayView bytes, int columns, qsizetype start)
{
    Row row;
    qsizetype at = start;
    qint64 column = 0;
    while (at < bytes.size()) {
        const Unit unit = DecodeUnit(bytes, at);
        if (unit.kind == Unit::Break) {
            row.end = at;
            row.next = at + unit.size;
            row.broken = true;
            return row;
        }
        if (column >= columns)
            break;
        const int width = unit.kind == Unit::Tab ? TabWidth(column, columns) : 1;
        row.cells.push_back({at, column, width, row.text.size()});
        if (unit.kind == Unit::Tab)
            row.text.append(QString(width, QChar(' ')));
        else
            AppendChar(row.text, unit.shown);
        column += width;
        at += unit.size;
    }
    row.end = row.next = at;
    return row;
}

}  // namespace transcript

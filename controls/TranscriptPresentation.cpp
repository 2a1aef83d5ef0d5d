// How the transcript's entries are shown: as their text or as hex dump rows, each with its time or
// without.
#include "controls/TranscriptPresentation.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr qsizetype BytesPerRow = 16;
constexpr qsizetype OffsetDigits = 8;
constexpr qsizetype HexStart = OffsetDigits + 2;  // after the offset and two spaces
constexpr qsizetype TextStart = HexStart + BytesPerRow * 3 + 2;
const char Digits[] = "0123456789abcdef";

qsizetype hexRowCount(qsizetype bytes)
{
    return std::max<qsizetype>(1, (bytes + BytesPerRow - 1) / BytesPerRow);
}

// Column of byte `index` (0..15) of a row: the second group of eight starts one space later.
qsizetype hexColumn(qsizetype index) { return HexStart + index * 3 + (index >= 8 ? 1 : 0); }

}  // namespace

QByteArray TranscriptPresentation::timeText(qint64 time)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(time / 1000);
    return at.toString(QStringLiteral("hh:mm:ss.zzz ")).toLatin1();
}

QByteArray TranscriptPresentation::hexRows(QByteArrayView bytes, QByteArrayView lead)
{
    const qsizetype rows = hexRowCount(bytes.size());
    QByteArray text;
    text.reserve(rows * (lead.size() + HexRowSize + 1));
    for (qsizetype row = 0; row < rows; ++row) {
        if (row > 0)
            text += '\n';
        if (row == 0)
            text += lead;
        else
            text += QByteArray(lead.size(), ' ');
        const qsizetype offset = row * BytesPerRow;
        for (int shift = 28; shift >= 0; shift -= 4)
            text += Digits[(quint64(offset) >> shift) & 0xF];
        if (bytes.isEmpty())
            break;
        const qsizetype count = std::min(BytesPerRow, bytes.size() - offset);
        const qsizetype rowStart = text.size() - OffsetDigits;
        text.resize(rowStart + HexRowSize, ' ');
        char* out = text.data() + rowStart;
        for (qsizetype i = 0; i < count; ++i) {
            const uchar byte = uchar(bytes[offset + i]);
            out[hexColumn(i)] = Digits[byte >> 4];
            out[hexColumn(i) + 1] = Digits[byte & 0xF];
            out[TextStart + i] = byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
        }
        if (count < BytesPerRow)
            text.truncate(rowStart + TextStart + count);  // no spaces after the last character
    }
    return text;
}

QByteArray TranscriptPresentation::lengthRow(qsizetype bytes)
{
    QByteArray row(OffsetDigits, '0');
    for (qsizetype i = 0; i < OffsetDigits; ++i)
        row[OffsetDigits - 1 - i] = Digits[(quint64(bytes) >> (4 * i)) & 0xF];
    return row + "  " + QByteArray::number(bytes) + (bytes == 1 ? " byte" : " bytes");
}

void TranscriptPresentation::addDatagram(qsizetype entry)
{
    if (!datagrams_.empty() && datagrams_.back().second == entry)
        datagrams_.back().second = entry + 1;
    else
        datagrams_.emplace_back(entry, entry + 1);
}

bool TranscriptPresentation::isDatagram(qsizetype entry) const
{
    const auto after = std::upper_bound(
        datagrams_.begin(), datagrams_.end(), entry,
        [](qsizetype e, const std::pair<qsizetype, qsizetype>& run) { return e < run.first; });
    return after != datagrams_.begin() && entry < std::prev(after)->second;
}

// Entry `entry` now stands for itself and the `removed` ones after it, and is no datagram.
void TranscriptPresentation::datagramsDropped(qsizetype entry, qsizetype removed)
{
    std::vector<std::pair<qsizetype, qsizetype>> kept;
    const qsizetype after = entry + removed + 1;
    for (const auto& [first, end] : datagrams_) {
        if (first < entry)
            kept.emplace_back(first, std::min(end, entry));
        if (end > after)
            kept.emplace_back(std::max(first, after) - removed, end - removed);
    }
    datagrams_ = std::move(kept);
}

QByteArray TranscriptPresentation::hexText(qsizetype entry, QByteArrayView bytes,
                                           QByteArrayView time) const
{
    if (!isDatagram(entry))
        return hexRows(bytes, time);
    if (bytes.isEmpty())
        return time.toByteArray() + lengthRow(0);
    return hexRows(bytes, time) + '\n' + QByteArray(time.size(), ' ') + lengthRow(bytes.size());
}

void TranscriptPresentation::setHex(bool on)
{
    hex_ = on;
    forget();
}

void TranscriptPresentation::setTimestamps(bool on)
{
    timestamps_ = on;
    forget();
}

void TranscriptPresentation::forget()
{
    cachedEntry_ = -1;
    cachedText_.reset();
}

TranscriptPresentation::Shown TranscriptPresentation::bytes(qsizetype entry) const
{
    Shown shown;
    if (!hex_ && !timestamps_) {
        shown.raw_ = store_.bytes(entry);
        shown.view_ = shown.raw_.view();
        return shown;
    }
    if (entry != cachedEntry_ || !cachedText_) {
        const TranscriptStore::Data raw = store_.bytes(entry);
        const QByteArray time = timestamps_ ? timeText(store_.time(entry)) : QByteArray();
        cachedText_ = std::make_shared<const QByteArray>(hex_ ? hexText(entry, raw.view(), time)
                                                              : time + raw.view().toByteArray());
        cachedEntry_ = entry;
    }
    shown.text_ = cachedText_;
    shown.view_ = QByteArrayView(*shown.text_);
    return shown;
}

qsizetype TranscriptPresentation::size(qsizetype entry) const
{
    const qsizetype bytes = store_.size(entry);
    if (!hex_)
        return timeBytes() + bytes;
    const bool datagram = isDatagram(entry);
    const qsizetype length = datagram ? 1 + timeBytes() + lengthRow(bytes).size() : 0;
    if (bytes == 0)
        return datagram ? length - 1 : timeBytes() + OffsetDigits;
    const qsizetype rows = hexRowCount(bytes), last = bytes - (rows - 1) * BytesPerRow;
    return rows * timeBytes() + (rows - 1) * (HexRowSize + 1) + TextStart + last + length;
}

qint64 TranscriptPresentation::start(qsizetype entry) const
{
    const qint64 bytes = store_.start(entry);
    if (!hex_)
        return bytes + entry * timeBytes();
    return bytes * (HexRowSize + timeBytes() + 1) / BytesPerRow
           + entry * (timeBytes() + OffsetDigits);
}

qsizetype TranscriptPresentation::entryOffset(qsizetype entry, qsizetype shownOffset) const
{
    if (!hex_) {
        const qsizetype offset = shownOffset - timeBytes();
        return offset >= 0 && offset < store_.size(entry) ? offset : -1;
    }
    const qsizetype rowSize = timeBytes() + HexRowSize + 1;
    const qsizetype row = shownOffset / rowSize, column = shownOffset % rowSize - timeBytes();
    qsizetype index = -1;
    if (column >= TextStart && column < TextStart + BytesPerRow)
        index = column - TextStart;
    for (qsizetype i = 0; i < BytesPerRow && index < 0; ++i)
        if (column == hexColumn(i) || column == hexColumn(i) + 1)
            index = i;
    const qsizetype offset = index < 0 ? -1 : row * BytesPerRow + index;
    return offset < store_.size(entry) ? offset : -1;
}

qsizetype TranscriptPresentation::shownOffset(qsizetype entryOffset) const
{
    if (!hex_)
        return timeBytes() + entryOffset;
    const qsizetype rowSize = timeBytes() + HexRowSize + 1;
    return entryOffset / BytesPerRow * rowSize + timeBytes() + hexColumn(entryOffset % BytesPerRow);
}

// How the transcript's entries are shown: as their text or as hex dump rows, each with its time and
// its peer's number or without.
#include "controls/TranscriptPresentation.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr qsizetype OffsetDigits = 8;
constexpr qsizetype HexStart = OffsetDigits + 2;  // after the offset and two spaces
constexpr int GroupSize = 8;
constexpr int RowSizes[] = {16, 8, 4};  // bytes per hex row, the widest that fits
const char Digits[] = "0123456789abcdef";

qsizetype hexRowCount(qsizetype bytes, int perRow)
{
    return std::max<qsizetype>(1, (bytes + perRow - 1) / perRow);
}

// Column of byte `index` of a row: each group of eight after the first starts one space later.
qsizetype hexColumn(qsizetype index) { return HexStart + index * 3 + index / GroupSize; }

// Where the text column starts: two spaces after the last hex digits.
qsizetype textStart(int perRow) { return hexColumn(perRow - 1) + 4; }

}  // namespace

qsizetype TranscriptPresentation::hexRowSize(int bytesPerRow)
{
    return textStart(bytesPerRow) + bytesPerRow;
}

QByteArray TranscriptPresentation::lengthRow(qsizetype bytes)
{
    QByteArray row(OffsetDigits, '0');
    for (qsizetype i = 0; i < OffsetDigits; ++i)
        row[OffsetDigits - 1 - i] = Digits[(quint64(bytes) >> (4 * i)) & 0xF];
    return row + "  " + QByteArray::number(bytes) + (bytes == 1 ? " byte" : " bytes");
}

QByteArray TranscriptPresentation::timeText(qint64 time)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(time / 1000);
    return at.toString(QStringLiteral("hh:mm:ss.zzz ")).toLatin1();
}

qsizetype TranscriptPresentation::peerColumnSize(quint32 largestPeer)
{
    return QByteArray::number(std::max(largestPeer, 1u)).size() + 2;
}

QByteArray TranscriptPresentation::peerText(quint32 peer, qsizetype size)
{
    QByteArray text = peer == 0 ? QByteArray() : '#' + QByteArray::number(peer);
    text.resize(size, ' ');
    return text;
}

QByteArray TranscriptPresentation::hexRows(QByteArrayView bytes, QByteArrayView lead, qint64 offset,
                                           int perRow)
{
    const qsizetype rows = hexRowCount(bytes.size(), perRow);
    const qsizetype rowSize = hexRowSize(perRow), text = textStart(perRow);
    QByteArray shown;
    shown.reserve(rows * (lead.size() + rowSize + 1));
    for (qsizetype row = 0; row < rows; ++row) {
        if (row > 0)
            shown += '\n';
        if (row == 0)
            shown += lead;
        else
            shown += QByteArray(lead.size(), ' ');
        const qsizetype first = row * perRow;
        for (int shift = 28; shift >= 0; shift -= 4)
            shown += Digits[(quint64(offset + first) >> shift) & 0xF];
        if (bytes.isEmpty())
            break;
        const qsizetype count = std::min<qsizetype>(perRow, bytes.size() - first);
        const qsizetype rowStart = shown.size() - OffsetDigits;
        shown.resize(rowStart + rowSize, ' ');
        char* out = shown.data() + rowStart;
        for (qsizetype i = 0; i < count; ++i) {
            const uchar byte = uchar(bytes[first + i]);
            out[hexColumn(i)] = Digits[byte >> 4];
            out[hexColumn(i) + 1] = Digits[byte & 0xF];
            out[text + i] = byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
        }
        if (count < perRow)
            shown.truncate(rowStart + text + count);  // no spaces after the last character
    }
    return shown;
}

QByteArray TranscriptPresentation::hexText(qsizetype entry, QByteArrayView bytes,
                                           QByteArrayView lead) const
{
    if (!store_.isDatagram(entry))
        return hexRows(bytes, lead, store_.streamOffset(entry), bytesPerRow_);
    if (bytes.isEmpty())
        return lead.toByteArray() + lengthRow(0);
    return hexRows(bytes, lead, 0, bytesPerRow_) + '\n' + QByteArray(lead.size(), ' ')
           + lengthRow(bytes.size());
}

QByteArray TranscriptPresentation::leadText(qsizetype entry) const
{
    QByteArray lead;
    if (timestamps_)
        lead = timeText(store_.time(entry));
    if (peers_)
        lead += peerText(store_.peer(entry), peerSize_);
    return lead;
}

void TranscriptPresentation::setHex(bool on)
{
    hex_ = on;
    forget();
}

void TranscriptPresentation::setTimestamps(bool on)
{
    timestamps_ = on;
    chooseBytesPerRow();
    forget();
}

void TranscriptPresentation::setPeers(bool on)
{
    peers_ = on;
    peerSize_ = peerColumnSize(store_.largestPeer());
    chooseBytesPerRow();
    forget();
}

bool TranscriptPresentation::fitPeers()
{
    const qsizetype size = peerColumnSize(store_.largestPeer());
    if (size == peerSize_)
        return false;
    peerSize_ = size;
    if (!peers_)
        return false;
    chooseBytesPerRow();
    forget();
    return true;
}

bool TranscriptPresentation::setColumns(int columns)
{
    columns_ = columns;
    const int before = bytesPerRow_;
    chooseBytesPerRow();
    if (bytesPerRow_ == before)
        return false;
    forget();
    return hex_;
}

void TranscriptPresentation::chooseBytesPerRow()
{
    const auto fits = [&](int perRow) { return leadBytes() + hexRowSize(perRow) <= columns_; };
    bytesPerRow_ = *std::find_if(std::begin(RowSizes), std::prev(std::end(RowSizes)), fits);
}

int TranscriptPresentation::indent(qsizetype entry, int columns) const
{
    // Hex rows bring their own spaces; a row too narrow for the lead and a character has none.
    const qsizetype lead = leadBytes();
    return lead > 0 && !hexShown(entry) && lead < columns ? int(lead) : 0;
}

void TranscriptPresentation::forget()
{
    cachedEntry_ = -1;
    cachedText_.reset();
}

TranscriptPresentation::Shown TranscriptPresentation::bytes(qsizetype entry) const
{
    Shown shown;
    const bool hex = hexShown(entry);
    if (!hex && leadBytes() == 0) {
        shown.raw_ = store_.text(entry);
        shown.view_ = shown.raw_.view();
        return shown;
    }
    if (entry != cachedEntry_ || !cachedText_) {
        const TranscriptStore::Data raw = hex ? store_.bytes(entry) : store_.text(entry);
        const QByteArray lead = leadText(entry);
        cachedText_ = std::make_shared<const QByteArray>(hex ? hexText(entry, raw.view(), lead)
                                                             : lead + raw.view().toByteArray());
        cachedEntry_ = entry;
    }
    shown.text_ = cachedText_;
    shown.view_ = QByteArrayView(*shown.text_);
    return shown;
}

std::optional<TranscriptPresentation::TextParts> TranscriptPresentation::textParts(
    qsizetype entry) const
{
    if (hexShown(entry))
        return std::nullopt;
    return TextParts{leadBytes() > 0 ? leadText(entry) : QByteArray(), store_.text(entry)};
}

transcript::WrapPos TranscriptPresentation::hexRowsEnd(qsizetype entry, int columns) const
{
    columns = std::max(columns, 1);
    const qsizetype lead = leadBytes(), bytes = store_.size(entry);
    const bool datagram = store_.isDatagram(entry);
    // Each row takes its length in columns, wrapped; a break after a full row starts no other.
    qint64 rows = 0, lastColumn = 0;
    const auto addRows = [&](qint64 length, qint64 count) {
        const qint64 each = std::max<qint64>(1, (length + columns - 1) / columns);
        rows += each * count;
        lastColumn = length - (each - 1) * columns;
    };
    if (bytes == 0) {
        addRows(lead + (datagram ? lengthRow(0).size() : OffsetDigits), 1);
    } else {
        const qsizetype count = hexRowCount(bytes, bytesPerRow_);
        const qsizetype last = bytes - (count - 1) * bytesPerRow_;
        const qsizetype full = lead + hexRowSize(bytesPerRow_);
        addRows(full, count - 1);
        addRows(last == bytesPerRow_ ? full : lead + textStart(bytesPerRow_) + last, 1);
        if (datagram)
            addRows(lead + lengthRow(bytes).size(), 1);
    }
    return {size(entry), rows - 1, lastColumn};
}

qsizetype TranscriptPresentation::size(qsizetype entry) const
{
    if (!hexShown(entry))
        return leadBytes() + (hex_ ? store_.size(entry) : store_.textSize(entry));
    const qsizetype bytes = store_.size(entry);
    // A datagram's length row, after a line break and as many spaces as the lead takes.
    const qsizetype length =
        store_.isDatagram(entry) ? 1 + leadBytes() + lengthRow(bytes).size() : 0;
    if (bytes == 0)
        return length > 0 ? length - 1 : leadBytes() + OffsetDigits;
    const qsizetype rows = hexRowCount(bytes, bytesPerRow_),
                    last = bytes - (rows - 1) * bytesPerRow_;
    return rows * leadBytes() + (rows - 1) * (hexRowSize(bytesPerRow_) + 1)
           + textStart(bytesPerRow_) + last + length;
}

qint64 TranscriptPresentation::start(qsizetype entry) const
{
    const qint64 bytes = store_.start(entry);
    if (!hex_)
        return bytes - store_.carried(entry) + entry * leadBytes();
    return bytes * (hexRowSize(bytesPerRow_) + leadBytes() + 1) / bytesPerRow_
           + entry * (leadBytes() + OffsetDigits);
}

qsizetype TranscriptPresentation::entryOffset(qsizetype entry, qsizetype shownOffset) const
{
    if (!hexShown(entry)) {
        const qsizetype offset = shownOffset - leadBytes() - (hex_ ? 0 : store_.carried(entry));
        return offset >= 0 && offset < store_.size(entry) ? offset : -1;
    }
    const qsizetype rowSize = leadBytes() + hexRowSize(bytesPerRow_) + 1;
    const qsizetype row = shownOffset / rowSize, column = shownOffset % rowSize - leadBytes();
    const qsizetype text = textStart(bytesPerRow_);
    qsizetype index = -1;
    if (column >= text && column < text + bytesPerRow_)
        index = column - text;
    for (qsizetype i = 0; i < bytesPerRow_ && index < 0; ++i)
        if (column == hexColumn(i) || column == hexColumn(i) + 1)
            index = i;
    const qsizetype offset = index < 0 ? -1 : row * bytesPerRow_ + index;
    return offset < store_.size(entry) ? offset : -1;
}

qsizetype TranscriptPresentation::shownOffset(qsizetype entry, qsizetype entryOffset) const
{
    if (!hexShown(entry))
        return leadBytes() + (hex_ ? 0 : store_.carried(entry)) + entryOffset;
    const qsizetype rowSize = leadBytes() + hexRowSize(bytesPerRow_) + 1;
    return entryOffset / bytesPerRow_ * rowSize + leadBytes()
           + hexColumn(entryOffset % bytesPerRow_);
}

// How the transcript's entries are shown: as their text or as hex dump rows, each with its time and
// its peer's number or without.
#pragma once

#include "controls/TranscriptStore.h"
#include "controls/TranscriptText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>

#include <limits>
#include <memory>
#include <optional>

class TranscriptPresentation {
public:
    // Bytes of the time that leads an entry when times are shown: "hh:mm:ss.mmm ".
    static constexpr qsizetype TimeSize = 13;
    // Bytes of one full hex row of 16 bytes: offset, the bytes in hex in two groups of eight, the
    // same as text.
    static constexpr qsizetype HexRowSize = 76;
    // Bytes of one full hex row of `bytesPerRow` bytes (16, 8 or 4; groups of eight at most).
    static qsizetype hexRowSize(int bytesPerRow);

    // The row that ends a datagram's hex rows, with its length: "00000005  5 bytes". An empty
    // datagram shows this row alone.
    static QByteArray lengthRow(qsizetype bytes);

    // The local time of `time` (microseconds since the epoch) as shown before an entry.
    static QByteArray timeText(qint64 time);
    // Bytes of the peer column for peers up to `largestPeer`: "#" and the digits of the largest
    // number (of 1 at least), and a space.
    static qsizetype peerColumnSize(quint32 largestPeer);
    // The peer's number as the column shows it, `size` bytes: "#2" and spaces, blank for 0.
    static QByteArray peerText(quint32 peer, qsizetype size);
    // Hex dump rows of `bytes`, separated by LF, each after `lead` (the first row's) or as many
    // spaces (the others'); the first row's offset is `offset`. An empty entry shows its offset
    // alone.
    static QByteArray hexRows(QByteArrayView bytes, QByteArrayView lead = {}, qint64 offset = 0,
                              int bytesPerRow = 16);

    explicit TranscriptPresentation(const TranscriptStore& store) : store_(store) {}

    bool hex() const { return hex_; }
    void setHex(bool on);
    bool timestamps() const { return timestamps_; }
    void setTimestamps(bool on);
    // The peer column, after the time: as wide as the store's largest peer number needs.
    bool peers() const { return peers_; }
    void setPeers(bool on);
    // Widens the peer column when the store's largest peer number has more digits than it
    // fits; true when that changed what is shown.
    bool fitPeers();
    // The columns rows wrap at: hex rows take 16 bytes, or 8 or 4 where those do not fit. True
    // when that changed what is shown.
    bool setColumns(int columns);
    // Whether the entry shows as hex rows: data entries in hex view. The program's own lines
    // stay text.
    bool hexShown(qsizetype entry) const { return hex_ && store_.streamOffset(entry) >= 0; }
    // The column the rows of an entry after its first start at: under the text, after the time.
    int indent(qsizetype entry, int columns) const;
    // Entries changed or were removed: nothing shown before is reused.
    void forget();

    // An entry as shown, kept in memory for as long as this lives.
    class Shown {
    public:
        QByteArrayView view() const { return view_; }
        qsizetype size() const { return view_.size(); }

    private:
        friend class TranscriptPresentation;
        TranscriptStore::Data raw_;
        std::shared_ptr<const QByteArray> text_;
        QByteArrayView view_;
    };

    qsizetype count() const { return store_.count(); }
    Shown bytes(qsizetype entry) const;
    // An entry shown as text, in its two parts: the lead (see leadBytes) and the store's text,
    // which another thread may read. None for an entry shown as hex rows.
    struct TextParts {
        QByteArray lead;
        TranscriptStore::Data text;
    };
    std::optional<TextParts> textParts(qsizetype entry) const;
    // Where a walk through the whole of an entry shown as hex rows ends at `columns` columns,
    // found from its rows' lengths without making them: every hex row is printable ASCII, one
    // column a byte, without a tab or a break inside, and starts at column 0.
    transcript::WrapPos hexRowsEnd(qsizetype entry, int columns) const;
    // Bytes of the entry as shown, exact, without reading it.
    qsizetype size(qsizetype entry) const;
    // Shown bytes before `entry`: exact for text, estimated from the entries' bytes in hex.
    qint64 start(qsizetype entry) const;
    QColor colour(qsizetype entry) const { return store_.colour(entry); }
    // Bytes at the start of the entry's shown text that are its time (0 when times are off).
    qsizetype timeBytes() const { return timestamps_ ? TimeSize : 0; }
    // Bytes of the peer column after the time (0 when it is not shown).
    qsizetype peerBytes() const { return peers_ ? peerSize_ : 0; }
    // Bytes that lead every entry's shown text: the time and the peer column.
    qsizetype leadBytes() const { return timeBytes() + peerBytes(); }
    // The entry byte that a shown offset stands for, -1 for none (hex view: offsets, spaces).
    qsizetype entryOffset(qsizetype entry, qsizetype shownOffset) const;
    // Where an entry byte is shown: its text, or in hex view its first hex digit.
    qsizetype shownOffset(qsizetype entry, qsizetype entryOffset) const;

private:
    void chooseBytesPerRow();
    QByteArray hexText(qsizetype entry, QByteArrayView bytes, QByteArrayView lead) const;
    QByteArray leadText(qsizetype entry) const;

    const TranscriptStore& store_;
    bool hex_ = false;
    bool timestamps_ = false;
    bool peers_ = false;
    qsizetype peerSize_ = peerColumnSize(0);
    int columns_ = std::numeric_limits<int>::max();
    int bytesPerRow_ = 16;
    // The last entry shown in a form other than its own bytes: paints read one entry row by row.
    mutable qsizetype cachedEntry_ = -1;
    mutable std::shared_ptr<const QByteArray> cachedText_;
};

// How the transcript's entries are shown: as their text or as hex dump rows, each with its time or
// without.
#pragma once

#include "controls/TranscriptStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>

#include <memory>
#include <utility>
#include <vector>

class TranscriptPresentation {
public:
    // Bytes of the time that leads an entry when times are shown: "hh:mm:ss.mmm ".
    static constexpr qsizetype TimeSize = 13;
    // Bytes of one full hex row: offset, 16 bytes in hex in two groups of eight, the same as text.
    static constexpr qsizetype HexRowSize = 76;

    // The local time of `time` (microseconds since the epoch) as shown before an entry.
    static QByteArray timeText(qint64 time);
    // Hex dump rows of `bytes`, separated by LF, each after `lead` (the first row's) or as many
    // spaces (the others'); an empty entry shows its offset alone.
    static QByteArray hexRows(QByteArrayView bytes, QByteArrayView lead = {});

    explicit TranscriptPresentation(const TranscriptStore& store) : store_(store) {}

    bool hex() const { return hex_; }
    void setHex(bool on);
    bool timestamps() const { return timestamps_; }
    void setTimestamps(bool on);
    // Entries changed or were removed: nothing shown before is reused.
    void forget();

    // Datagram entries: in hex view their rows end with one that gives the length,
    // "00000005  5 bytes" (an empty one shows that row alone).
    void addDatagram(qsizetype entry);
    bool isDatagram(qsizetype entry) const;
    // The store dropped entries (TranscriptStore::Dropped) or forgot them all.
    void datagramsDropped(qsizetype entry, qsizetype removed);
    void forgetDatagrams() { datagrams_.clear(); }
    // The row that ends a datagram's hex rows.
    static QByteArray lengthRow(qsizetype bytes);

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
    // Bytes of the entry as shown, exact, without reading it.
    qsizetype size(qsizetype entry) const;
    // Shown bytes before `entry`: exact for text, estimated from the entries' bytes in hex.
    qint64 start(qsizetype entry) const;
    QColor colour(qsizetype entry) const { return store_.colour(entry); }
    // Bytes at the start of the entry's shown text that are its time (0 when times are off).
    qsizetype timeBytes() const { return timestamps_ ? TimeSize : 0; }
    // The entry byte that a shown offset stands for, -1 for none (hex view: offsets, spaces).
    qsizetype entryOffset(qsizetype entry, qsizetype shownOffset) const;
    // Where an entry byte is shown: its text, or in hex view its first hex digit.
    qsizetype shownOffset(qsizetype entryOffset) const;

private:
    QByteArray hexText(qsizetype entry, QByteArrayView bytes, QByteArrayView time) const;

    const TranscriptStore& store_;
    // Runs of datagram entries, [first, end), in order: a flood of them is one run.
    std::vector<std::pair<qsizetype, qsizetype>> datagrams_;
    bool hex_ = false;
    bool timestamps_ = false;
    // The last entry shown in a form other than its own bytes: paints read one entry row by row.
    mutable qsizetype cachedEntry_ = -1;
    mutable std::shared_ptr<const QByteArray> cachedText_;
};

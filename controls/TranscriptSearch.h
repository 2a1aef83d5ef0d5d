// Finding a text in the transcript as it is shown, entry by entry, a bounded slice of work at a
// time.
#pragma once

#include "controls/TranscriptPresentation.h"
#include "controls/TranscriptStore.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <vector>

class TranscriptSearch {
public:
    // A match in one entry. Offsets are into the entry as shown in text view (its time and peer
    // included); in hex view they are the entry's own bytes, so that a match runs on across a row
    // break.
    struct Match {
        qsizetype entry = -1;
        qsizetype begin = 0;
        qsizetype end = 0;
        bool operator==(const Match&) const = default;
    };

    TranscriptSearch(const TranscriptStore& store, const TranscriptPresentation& shown)
        : store_(store), shown_(shown)
    {
    }

    // The text to look for. Text view matches the shown text; hex view matches either the text
    // column or, when the text is hex digit pairs ("0d 0a", "0d0a"), the bytes they spell.
    // Without matchCase, letters match in any case (Unicode's simple case folding; the hex view's
    // text column is ASCII).
    void setQuery(const QString& text, bool matchCase);
    bool hasQuery() const { return !text_.isEmpty() || !bytes_.isEmpty(); }

    // Every match in one entry, in order.
    std::vector<Match> matchesIn(qsizetype entry) const;
    // Where a cell's shown offset lies in the offsets of matches (-1 for none: hex offsets, gaps).
    qsizetype matchOffset(qsizetype entry, qsizetype shownOffset) const;
    // The shown offset where a match begins.
    qsizetype shownOffset(const Match& match) const;

    // Starts a search for the next match after `from` (or the previous one before it), wrapping
    // around the transcript once. `from` with entry -1 starts at `startEntry`'s beginning.
    void start(const Match& from, qsizetype startEntry, bool backward);
    // Searches until done or the deadline passes; true when done.
    bool step(const QDeadlineTimer& deadline);
    bool running() const { return running_; }
    void cancel() { running_ = false; }
    // The match the last finished search found (entry -1: none).
    Match found() const { return found_; }

private:
    // What a search looks through: an entry's bytes, or their case folding for a text beyond
    // ASCII, with the entry offset of each folded byte (and of the end).
    struct Space {
        QByteArray bytes;
        std::vector<qsizetype> offsets;  // empty: bytes are the entry's own
    };
    Space spaceOf(qsizetype entry) const;
    Match findIn(qsizetype entry, const Space& space, qsizetype from, bool backward) const;

    const TranscriptStore& store_;
    const TranscriptPresentation& shown_;
    QByteArray text_;   // the text as UTF-8, case folded without matchCase
    QByteArray bytes_;  // hex view: the bytes a hex text spells
    bool matchCase_ = false;
    bool foldsBeyondAscii_ = false;  // the folded text has other than ASCII: entries are folded

    bool running_ = false;
    bool backward_ = false;
    qsizetype entry_ = 0;
    qsizetype from_ =
        0;  // where in entry_ to go on: the first start tried, or (backward) one past the last
    qsizetype visited_ = 0;
    Match found_;
};

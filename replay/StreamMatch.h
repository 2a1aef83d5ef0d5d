// Bytes as they arrive checked against a recorded stream, with the parts that change from run to
// run (dates, ids) masked in both by patterns.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

// A stretch of a stream: its bytes as they are, or one match of a mask pattern, which stands for
// whatever any pattern matched.
struct MaskedPiece {
    qsizetype start = 0, end = 0;
    bool masked = false;
};

// Cuts text[from...] into pieces, appending them: the earliest match of any pattern is masked
// (the longest of those that start there), the bytes between matches are kept. Unless `final`, a
// match that might still grow or begin with more text (it reaches the end) is held back. Returns
// the offset up to which pieces were appended. The text is the stream's bytes read as Latin-1,
// one character per byte.
qsizetype maskPieces(const QString& text, const std::vector<QRegularExpression>& patterns,
                     qsizetype from, bool final, std::vector<MaskedPiece>& pieces);

class StreamMatch {
public:
    // Where the received bytes first part from the recording.
    struct Difference {
        qsizetype expectedOffset = 0;
        qsizetype receivedOffset = 0;
    };

    StreamMatch(QByteArray expected, std::vector<QRegularExpression> patterns);

    // Takes the bytes that came next; false once they differ from the recording.
    bool take(QByteArrayView bytes);
    // No more bytes come: what was held back is masked as it stands. False once they differ.
    bool end();

    std::optional<Difference> difference() const { return difference_; }
    // The offset in the recording up to which the bytes received match it.
    qsizetype matchedExpected() const { return expectedOffset(cursor_); }
    // Whether the bytes received match the recording up to `expectedOffset`, taking what is held
    // back as it stands.
    bool reaches(qsizetype expectedOffset) const;
    bool complete() const { return reaches(expected_.size()); }

    const QByteArray& expected() const { return expected_; }
    const QByteArray& received() const { return received_; }

private:
    // The next piece of the recording to match, and how far into it.
    struct Cursor {
        std::size_t piece = 0;
        qsizetype offset = 0;
    };

    qsizetype expectedOffset(const Cursor& cursor) const;
    // Matches received pieces from `cursor`, advancing it; the first difference, if any.
    std::optional<Difference> compare(const std::vector<MaskedPiece>& pieces, Cursor& cursor) const;
    bool settle(bool final);

    QByteArray expected_;
    std::vector<QRegularExpression> patterns_;
    std::vector<MaskedPiece> expectedPieces_;
    QByteArray received_;
    QString receivedText_;   // received_ as Latin-1, kept only when there are patterns
    qsizetype settled_ = 0;  // received bytes matched so far; the rest is held back
    Cursor cursor_;
    std::optional<Difference> difference_;
};

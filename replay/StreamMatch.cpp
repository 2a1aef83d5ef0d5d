// Bytes as they arrive checked against a recorded stream, with the parts that change from run to
// run (dates, ids) masked in both by patterns.
#include "replay/StreamMatch.h"

#include <algorithm>
#include <limits>

namespace {

// The earliest match of any pattern from `from`: complete, or (unless final) partial.
struct Found {
    qsizetype start = std::numeric_limits<qsizetype>::max();
    qsizetype end = 0;
    bool partial = false;
};

Found earliestMatch(const QString& text, const std::vector<QRegularExpression>& patterns,
                    qsizetype from, bool final)
{
    // A hard partial match tells a match that more text might change, as one that reaches the end.
    const auto type =
        final ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch;
    Found best;
    for (const QRegularExpression& pattern : patterns) {
        QRegularExpressionMatch match = pattern.match(text, from, type);
        // An empty match masks nothing: look on from the next character.
        while (match.hasMatch() && match.capturedLength() == 0
               && match.capturedStart() < text.size())
            match = pattern.match(text, match.capturedStart() + 1, type);
        Found found;
        if (match.hasPartialMatch())
            found = {match.capturedStart(), text.size(), true};
        else if (match.hasMatch() && match.capturedLength() > 0)
            found = {match.capturedStart(), match.capturedEnd(), false};
        else
            continue;
        const bool earlier = found.start < best.start;
        const bool sameStart = found.start == best.start;
        if (earlier || (sameStart && (found.partial || (!best.partial && found.end > best.end))))
            best = found;
    }
    return best;
}

}  // namespace

qsizetype maskPieces(const QString& text, const std::vector<QRegularExpression>& patterns,
                     qsizetype from, bool final, std::vector<MaskedPiece>& pieces)
{
    const auto literal = [&pieces](qsizetype start, qsizetype end) {
        if (end > start)
            pieces.push_back({start, end, false});
    };
    qsizetype at = from;
    while (at < text.size()) {
        const Found found = patterns.empty() ? Found{} : earliestMatch(text, patterns, at, final);
        if (found.start >= text.size()) {
            literal(at, text.size());
            return text.size();
        }
        literal(at, found.start);
        if (found.partial)
            return found.start;
        pieces.push_back({found.start, found.end, true});
        at = found.end;
    }
    return at;
}

StreamMatch::StreamMatch(QByteArray expected, std::vector<QRegularExpression> patterns)
    : expected_(std::move(expected)), patterns_(std::move(patterns))
{
    maskPieces(QString::fromLatin1(expected_), patterns_, 0, true, expectedPieces_);
}

bool StreamMatch::take(QByteArrayView bytes)
{
    if (difference_)
        return false;
    received_.append(bytes);
    if (!patterns_.empty())
        receivedText_.append(QString::fromLatin1(bytes));
    return settle(false);
}

bool StreamMatch::end() { return !difference_ && settle(true); }

bool StreamMatch::settle(bool final)
{
    std::vector<MaskedPiece> pieces;
    if (patterns_.empty()) {
        pieces.push_back({settled_, received_.size(), false});
        settled_ = received_.size();
    } else {
        settled_ = maskPieces(receivedText_, patterns_, settled_, final, pieces);
    }
    difference_ = compare(pieces, cursor_);
    return !difference_;
}

bool StreamMatch::reaches(qsizetype offset) const
{
    if (difference_)
        return false;
    if (matchedExpected() >= offset)
        return true;
    if (settled_ == received_.size())
        return false;
    // What is held back, taken as it stands.
    std::vector<MaskedPiece> pieces;
    maskPieces(receivedText_, patterns_, settled_, true, pieces);
    Cursor cursor = cursor_;
    compare(pieces, cursor);
    return expectedOffset(cursor) >= offset;
}

qsizetype StreamMatch::expectedOffset(const Cursor& cursor) const
{
    if (cursor.piece >= expectedPieces_.size())
        return expected_.size();
    return expectedPieces_[cursor.piece].start + cursor.offset;
}

std::optional<StreamMatch::Difference> StreamMatch::compare(const std::vector<MaskedPiece>& pieces,
                                                            Cursor& cursor) const
{
    for (const MaskedPiece& piece : pieces) {
        qsizetype at = piece.start;
        while (at < piece.end) {
            if (cursor.piece >= expectedPieces_.size())
                return Difference{expected_.size(), at};
            const MaskedPiece& wanted = expectedPieces_[cursor.piece];
            if (piece.masked != wanted.masked)
                return Difference{wanted.start + cursor.offset, at};
            if (piece.masked) {
                ++cursor.piece;
                break;
            }
            const qsizetype from = wanted.start + cursor.offset;
            const qsizetype length = std::min(wanted.end - from, piece.end - at);
            const char* expected = expected_.constData() + from;
            const char* received = received_.constData() + at;
            const auto [e, r] = std::mismatch(expected, expected + length, received);
            if (e != expected + length)
                return Difference{from + (e - expected), at + (r - received)};
            at += length;
            cursor.offset += length;
            if (wanted.start + cursor.offset == wanted.end) {
                ++cursor.piece;
                cursor.offset = 0;
            }
        }
    }
    return std::nullopt;
}

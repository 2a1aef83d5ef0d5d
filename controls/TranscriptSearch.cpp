// Finding a text in the transcript as it is shown: one entry at a time, so that a slice of work
// stays short.
#include "controls/TranscriptSearch.h"

#include "controls/TranscriptText.h"

#include <QString>

#include <algorithm>
#include <functional>

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The character the text column of a hex row shows for a byte.
char hexColumnChar(char byte) { return uchar(byte) >= 0x20 && uchar(byte) < 0x7F ? byte : '.'; }

// The bytes that hex digit pairs spell, spaces between pairs allowed; empty for any other text.
QByteArray hexBytes(const QString& text)
{
    QByteArray bytes;
    const QByteArray digits = text.toLatin1().simplified();
    for (qsizetype i = 0; i < digits.size();) {
        if (digits[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= digits.size() || !isxdigit(uchar(digits[i]))
            || !isxdigit(uchar(digits[i + 1])))
            return {};
        bytes += char(QByteArray(digits.constData() + i, 2).toInt(nullptr, 16));
        i += 2;
    }
    return bytes;
}

// The case folding of UTF-8 bytes, unit by unit, with the offset each folded byte comes from;
// malformed bytes stay as they are.
void foldCase(QByteArrayView bytes, QByteArray& folded, std::vector<qsizetype>& offsets)
{
    folded.reserve(bytes.size());
    offsets.reserve(size_t(bytes.size()) + 1);
    for (qsizetype at = 0; at < bytes.size();) {
        const transcript::Unit unit = transcript::decodeUnit(bytes, at);
        if (unit.kind != transcript::Unit::Glyph || unit.shown == 0xFFFD) {
            folded += bytes.sliced(at, unit.size);
        } else {
            const char32_t c = char32_t(QChar::toCaseFolded(uint(unit.shown)));
            folded += QString::fromUcs4(&c, 1).toUtf8();
        }
        offsets.resize(size_t(folded.size()), at);
        at += unit.size;
    }
    offsets.push_back(bytes.size());
}

bool ascii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

using Same = std::function<bool(char, char)>;

// The first match starting at or after `from`, or (backward) the last one starting before `from`.
std::pair<qsizetype, qsizetype> search(QByteArrayView space, QByteArrayView needle, qsizetype from,
                                       bool backward, const Same& same)
{
    if (needle.isEmpty() || needle.size() > space.size())
        return {-1, 0};
    const char* first = space.data();
    if (!backward) {
        if (from > space.size() - needle.size())
            return {-1, 0};
        const char* at =
            std::search(first + from, first + space.size(), needle.begin(), needle.end(), same);
        if (at == first + space.size())
            return {-1, 0};
        return {qsizetype(at - first), needle.size()};
    }
    const qsizetype limit = std::min(space.size(), from + needle.size() - 1);
    if (limit < needle.size())
        return {-1, 0};
    const char* at = std::find_end(first, first + limit, needle.begin(), needle.end(), same);
    if (at == first + limit)
        return {-1, 0};
    return {qsizetype(at - first), needle.size()};
}

}  // namespace

void TranscriptSearch::setQuery(const QString& text, bool matchCase)
{
    matchCase_ = matchCase;
    text_ = (matchCase || shown_.hex() ? text : text.toCaseFolded()).toUtf8();
    if (!matchCase)
        std::transform(text_.begin(), text_.end(), text_.begin(), fold);
    foldsBeyondAscii_ = !matchCase && !shown_.hex() && !ascii(text_);
    bytes_ = shown_.hex() ? hexBytes(text) : QByteArray();
    running_ = false;
    found_ = {};
}

TranscriptSearch::Space TranscriptSearch::spaceOf(qsizetype entry) const
{
    Space space;
    if (shown_.hex()) {
        // Hex view's offsets are the entry's own bytes, for the lines shown as text too.
        space.bytes = store_.bytes(entry).view().toByteArray();
        return space;
    }
    const TranscriptPresentation::Shown shown = shown_.bytes(entry);
    // An entry of ASCII alone folds as the bytes are compared.
    if (foldsBeyondAscii_ && !ascii(shown.view()))
        foldCase(shown.view(), space.bytes, space.offsets);
    else
        space.bytes = shown.view().toByteArray();
    return space;
}

TranscriptSearch::Match TranscriptSearch::findIn(qsizetype entry, const Space& space,
                                                 qsizetype from, bool backward) const
{
    // The program's own lines show as text in hex view: their bytes are not spelled in hex.
    const bool hex = shown_.hexShown(entry), exact = matchCase_;
    const Same sameText = [hex, exact](char byte, char wanted) {
        const char shown = hex ? hexColumnChar(byte) : byte;
        return (exact ? shown : fold(shown)) == wanted;
    };
    const std::vector<qsizetype>& offsets = space.offsets;
    // Offsets into the folded bytes and back.
    const auto folded = [&](qsizetype offset) {
        return offsets.empty() ? offset
                               : qsizetype(std::lower_bound(offsets.begin(), offsets.end(), offset)
                                           - offsets.begin());
    };
    const auto original = [&](qsizetype offset) {
        return offsets.empty() ? offset : offsets[size_t(offset)];
    };
    auto [at, size] = search(space.bytes, text_, folded(from), backward, sameText);
    if (!bytes_.isEmpty() && hex) {
        const auto [byteAt, byteSize] =
            search(space.bytes, bytes_, from, backward, std::equal_to<char>());
        if (byteAt >= 0 && (at < 0 || (backward ? byteAt > at : byteAt < at))) {
            at = byteAt;
            size = byteSize;
        }
    }
    return at < 0 ? Match{} : Match{entry, original(at), original(at + size)};
}

std::vector<TranscriptSearch::Match> TranscriptSearch::matchesIn(qsizetype entry) const
{
    std::vector<Match> matches;
    if (!hasQuery() || entry < 0 || entry >= store_.count())
        return matches;
    const Space space = spaceOf(entry);
    for (Match m = findIn(entry, space, 0, false); m.entry >= 0;
         m = findIn(entry, space, m.end, false))
        matches.push_back(m);
    return matches;
}

qsizetype TranscriptSearch::matchOffset(qsizetype entry, qsizetype shownOffset) const
{
    return shown_.hex() ? shown_.entryOffset(entry, shownOffset) : shownOffset;
}

qsizetype TranscriptSearch::shownOffset(const Match& match) const
{
    return shown_.hex() ? shown_.shownOffset(match.entry, match.begin) : match.begin;
}

void TranscriptSearch::start(const Match& from, qsizetype startEntry, bool backward)
{
    backward_ = backward;
    visited_ = 0;
    found_ = {};
    running_ = hasQuery() && store_.count() > 0;
    if (from.entry >= 0 && from.entry < store_.count()) {
        entry_ = from.entry;
        from_ = backward ? from.begin : from.begin + 1;
    } else {
        entry_ = std::clamp<qsizetype>(startEntry, 0, std::max<qsizetype>(store_.count() - 1, 0));
        from_ =
            backward ? -1 : 0;  // backward from an entry's beginning: its end, once wrapped round
    }
}

bool TranscriptSearch::step(const QDeadlineTimer& deadline)
{
    while (running_) {
        const Space space = spaceOf(entry_);
        const qsizetype end = space.offsets.empty() ? space.bytes.size() : space.offsets.back();
        const qsizetype from = from_ < 0 ? end : from_;
        found_ = findIn(entry_, space, from, backward_);
        // The first entry is searched again whole at the end of the round, for what lies before
        // `from`.
        if (found_.entry >= 0 || ++visited_ > store_.count()) {
            running_ = false;
            break;
        }
        const qsizetype count = store_.count();
        entry_ = backward_ ? (entry_ + count - 1) % count : (entry_ + 1) % count;
        from_ = backward_ ? -1 : 0;
        if (deadline.hasExpired())
            return false;
    }
    return true;
}

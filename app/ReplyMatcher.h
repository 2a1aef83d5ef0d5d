// One automatic reply rule's watch on the received data: its pattern found across receives, and
// the guard that stops a rule that fires too often.
#pragma once

#include "settings/SavedMessages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <deque>
#include <memory>
#include <variant>

namespace re2 {
class RE2;
}

class ReplyMatcher {
public:
    // Received bytes a regular expression may look back over when a match runs across receives.
    static constexpr qsizetype ExpressionWindow = 64 * 1024;

    // The matcher for a pattern, or why the pattern cannot be used (a regular expression that
    // does not compile, hex that is not hex, a pattern that matches no bytes at all).
    static std::variant<ReplyMatcher, QString> make(ReplyMatch match, const QString& pattern);

    // The matches found now that more data has come: each occurrence once, one that began in
    // an earlier receive included. A regular expression runs in time linear in what it reads
    // (RE2), over at most ExpressionWindow bytes kept from before.
    int feed(QByteArrayView chunk);
    // Forgets what was received before: a new session starts afresh.
    void reset() { tail_.clear(); }

private:
    ReplyMatcher() = default;
    int feedLiteral(const QByteArray& buffer);
    int feedExpression(const QByteArray& buffer);

    QByteArray literal_;
    std::shared_ptr<const re2::RE2> expression_;
    QByteArray tail_;  // received bytes after the last match that a later match may start in
};

// Stops a rule that fires more than Bound times within a second, so that two programs that
// answer each other cannot run away.
class FiringGuard {
public:
    static constexpr int Bound = 100;

    // Whether a fire at `nowMs` (a monotonic clock) stays within the bound; a fire refused is
    // not counted.
    bool allow(qint64 nowMs);

private:
    std::deque<qint64> fires_;  // the times of the fires within the last second, oldest first
};

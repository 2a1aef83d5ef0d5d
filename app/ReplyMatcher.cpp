// One automatic reply rule's watch on the received data: literal bytes or an RE2 expression,
// searched over the bytes kept from earlier receives and the new ones.
#include "app/ReplyMatcher.h"

#include "app/HexInput.h"
#include "app/LineEscapes.h"

#include <re2/re2.h>

#include <algorithm>

std::variant<ReplyMatcher, QString> ReplyMatcher::make(ReplyMatch match, const QString& pattern)
{
    ReplyMatcher matcher;
    switch (match) {
    case ReplyMatch::Contains:
        matcher.literal_ = expandLineEscapes(pattern.toUtf8());
        break;
    case ReplyMatch::HexBytes: {
        const auto parsed = parseHexLine(pattern);
        if (const auto* error = std::get_if<HexLineError>(&parsed))
            return "Not hex bytes: " + error->reason;
        matcher.literal_ = std::get<QByteArray>(parsed);
        break;
    }
    case ReplyMatch::Expression: {
        RE2::Options options;
        options.set_log_errors(false);
        const QByteArray text = pattern.toUtf8();
        auto expression = std::make_shared<const RE2>(
            re2::StringPiece(text.constData(), std::size_t(text.size())), options);
        if (!expression->ok())
            return "The regular expression does not compile: "
                   + QString::fromStdString(expression->error());
        // One that matches no bytes would fire at every receive.
        if (RE2::FullMatch("", *expression))
            return "The regular expression matches empty data: it would answer every receive";
        matcher.expression_ = std::move(expression);
        return matcher;
    }
    }
    if (matcher.literal_.isEmpty())
        return QString("There is nothing to look for: the pattern is empty");
    return matcher;
}

int ReplyMatcher::feed(QByteArrayView chunk)
{
    QByteArray buffer = tail_;
    buffer.append(chunk);
    return expression_ ? feedExpression(buffer) : feedLiteral(buffer);
}

int ReplyMatcher::feedLiteral(const QByteArray& buffer)
{
    int found = 0;
    qsizetype from = 0;
    for (qsizetype at = buffer.indexOf(literal_); at >= 0; at = buffer.indexOf(literal_, from)) {
        ++found;
        from = at + literal_.size();
    }
    // A match can still start in the last bytes short of a whole pattern.
    tail_ = buffer.mid(std::max(from, buffer.size() - (literal_.size() - 1)));
    return found;
}

int ReplyMatcher::feedExpression(const QByteArray& buffer)
{
    const re2::StringPiece text(buffer.constData(), std::size_t(buffer.size()));
    int found = 0;
    std::size_t from = 0;
    re2::StringPiece match;
    while (from < text.size()
           && expression_->Match(text, from, text.size(), RE2::UNANCHORED, &match, 1)) {
        const std::size_t at = std::size_t(match.data() - text.data());
        // An empty match (a bare \b, say) is no reply; the search moves on past it.
        if (match.empty()) {
            from = at + 1;
            continue;
        }
        ++found;
        from = at + match.size();
    }
    tail_ = buffer.mid(std::max<qsizetype>(qsizetype(from), buffer.size() - ExpressionWindow));
    return found;
}

bool FiringGuard::allow(qint64 nowMs)
{
    while (!fires_.empty() && fires_.front() <= nowMs - 1000)
        fires_.pop_front();
    if (int(fires_.size()) >= Bound)
        return false;
    fires_.push_back(nowMs);
    return true;
}

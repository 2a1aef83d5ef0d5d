// The lines sent in this run, newest last, walked with Up and Down in the input line.
#include "app/InputHistory.h"

#include <algorithm>

void InputHistory::add(const QByteArray& line, qsizetype length)
{
    at_ = -1;
    const Line sent{line, length < 0 ? line.size() : std::min(length, line.size())};
    if (sent.length > 0 && (lines_.empty() || lines_.back().view() != sent.view()))
        lines_.push_back(sent);
    if (qsizetype(lines_.size()) > Limit)
        lines_.pop_front();
    draft_.clear();
}

std::optional<QByteArray> InputHistory::older(const QByteArray& shown)
{
    if (at_ < 0) {
        if (lines_.empty())
            return std::nullopt;
        draft_ = shown;
        at_ = qsizetype(lines_.size());
    }
    if (at_ == 0)
        return std::nullopt;
    return lines_[size_t(--at_)].text();
}

std::optional<QByteArray> InputHistory::newer()
{
    if (at_ < 0)
        return std::nullopt;
    if (++at_ < qsizetype(lines_.size()))
        return lines_[size_t(at_)].text();
    at_ = -1;
    return draft_;
}

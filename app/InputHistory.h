// The lines sent in this run (as UTF-8), newest last, walked with Up and Down in the input line.
#pragma once

#include <QByteArray>

#include <deque>
#include <optional>

class InputHistory {
public:
    static constexpr qsizetype Limit = 500;

    // A line was sent: it becomes the newest, the oldest goes beyond the limit; a walk ends.
    void add(const QByteArray& line);
    // One line older than the one shown; `shown` is kept as the draft when the walk starts.
    // Nothing when there is no older line.
    std::optional<QByteArray> older(const QByteArray& shown);
    // One line newer; after the newest, the draft. Nothing when not walking.
    std::optional<QByteArray> newer();

private:
    std::deque<QByteArray> lines_;
    qsizetype at_ = -1;  // the line shown while walking; -1: not walking
    QByteArray draft_;
};

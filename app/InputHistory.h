// The lines sent in this run, newest last, walked with Up and Down in the input line.
#pragma once

#include <QString>

#include <deque>
#include <optional>

class InputHistory {
public:
    static constexpr qsizetype Limit = 500;

    // A line was sent: it becomes the newest, the oldest goes beyond the limit; a walk ends.
    void add(const QString& line);
    // One line older than the one shown; `shown` is kept as the draft when the walk starts.
    // Nothing when there is no older line.
    std::optional<QString> older(const QString& shown);
    // One line newer; after the newest, the draft. Nothing when not walking.
    std::optional<QString> newer();

private:
    std::deque<QString> lines_;
    qsizetype at_ = -1;  // the line shown while walking; -1: not walking
    QString draft_;
};

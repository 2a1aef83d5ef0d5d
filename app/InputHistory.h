// The lines sent in this run (as UTF-8), newest last, walked with Up and Down in the input line.
#pragma once

#include <QByteArray>

#include <deque>
#include <optional>

class InputHistory {
public:
    static constexpr qsizetype Limit = 500;

    // A line was sent: its first `length` bytes (all when negative) become the newest line, the
    // oldest goes beyond the limit; a walk ends. An empty line, or one the same as the newest, is
    // not kept again. The buffer is shared, not copied, so a huge line kept with the CR LF that
    // went out after it costs no memory of its own.
    void add(const QByteArray& line, qsizetype length = -1);
    // One line older than the one shown; `shown` is kept as the draft when the walk starts.
    // Nothing when there is no older line.
    std::optional<QByteArray> older(const QByteArray& shown);
    // One line newer; after the newest, the draft. Nothing when not walking.
    std::optional<QByteArray> newer();

private:
    struct Line {
        QByteArray bytes;
        qsizetype length;
        QByteArray text() const { return length == bytes.size() ? bytes : bytes.first(length); }
        QByteArrayView view() const { return QByteArrayView(bytes).first(length); }
    };

    std::deque<Line> lines_;
    qsizetype at_ = -1;  // the line shown while walking; -1: not walking
    QByteArray draft_;
};

// Counts the rows of whole entries on threads of their own, ahead of the layout, so that a
// flood's rows are counted beside the GUI thread rather than on it.
#pragma once

#include "controls/TranscriptStore.h"
#include "controls/TranscriptText.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RowCounter {
public:
    // One entry to count: its text as the layout sees it, `lead` then `text`, wrapped at
    // `columns` with `indent`.
    struct Job {
        qsizetype entry = 0;
        quint64 generation = 0;
        int columns = 80;
        int indent = 0;
        QByteArray lead;
        TranscriptStore::Data text;
    };
    // Where the walk of the entry's text from its start ended.
    struct Count {
        qsizetype entry = 0;
        qsizetype size = 0;  // bytes counted: lead and text
        transcript::WrapPos end;
    };

    // `wake` is called on a counting thread when a count that take() was asked to wake for is
    // done; it may only post to the owner's thread.
    explicit RowCounter(std::function<void()> wake) : wake_(std::move(wake)) {}
    ~RowCounter();
    RowCounter(const RowCounter&) = delete;
    RowCounter& operator=(const RowCounter&) = delete;

    // Hands the threads entries, in order, after every entry handed to them before (they start
    // with the first).
    void submit(std::vector<Job>&& jobs);
    // Bytes handed over and not yet taken back as counts.
    qint64 bytesQueued() const;
    // Moves the count of `entry` and those of the entries right after it that are done to the end
    // of `into`, dropping the counts of entries before it; none when its count is not done, and
    // then, with `wakeWhenDone`, `wake` is called when it is.
    void take(qsizetype entry, bool wakeWhenDone, std::deque<Count>& into);
    // Forgets every job and count of generations before `generation`.
    void cancelBefore(quint64 generation);

private:
    // Two threads: together they count random bytes faster than a local peer sends them.
    static constexpr int Threads = 2;
    static constexpr size_t JoinAt = 16;  // jobs waiting that wake a second thread
    static constexpr size_t Batch = 8;    // jobs a thread takes at once
    void run();

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Job> jobs_;
    std::deque<Count> counts_;  // by entry: each thread puts its own in place
    qint64 queued_ = 0;
    quint64 generation_ = 0;  // jobs and counts older than this are dropped
    qsizetype wakeAt_ = -1;   // the entry whose count the owner waits for
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Counts the rows of whole entries on a thread of its own, ahead of the layout, so that a flood's
// rows are counted beside the GUI thread rather than on it.
#pragma once

#include "controls/TranscriptStore.h"
#include "controls/TranscriptText.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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
        quint64 generation = 0;
        qsizetype size = 0;  // bytes counted: lead and text
        transcript::WrapPos end;
    };

    // `wake` is called on the counter's thread when a count that take() found missing is done;
    // it may only post to the owner's thread.
    explicit RowCounter(std::function<void()> wake) : wake_(std::move(wake)) {}
    ~RowCounter();
    RowCounter(const RowCounter&) = delete;
    RowCounter& operator=(const RowCounter&) = delete;

    // Hands the thread an entry, after every entry handed to it before (the thread starts with
    // the first).
    void submit(Job job);
    // Bytes handed over and not yet taken back as counts.
    qint64 bytesQueued() const;
    // Moves the counts done so far, oldest first, to the end of `into`.
    void takeCounts(std::deque<Count>& into);
    // Asks for `wake` once the count of `entry` is done (or was): the owner waits for it.
    void wakeWhenCounted(qsizetype entry);
    // Forgets every job and count of generations before `generation`.
    void cancelBefore(quint64 generation);

private:
    void run();

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::deque<Job> jobs_;
    std::deque<Count> counts_;
    qint64 queued_ = 0;
    quint64 generation_ = 0;      // jobs and counts older than this are dropped
    qsizetype wakeAt_ = -1;       // the entry whose count the owner waits for
    qsizetype lastCounted_ = -1;  // of the current generation
    bool stopping_ = false;
    std::thread thread_;
};

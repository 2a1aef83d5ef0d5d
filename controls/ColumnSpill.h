// Where the transcript's index columns keep their older chunks: an unlinked temporary file of its
// own, written on a thread of its own.
#pragma once

#include "controls/BlockWriter.h"
#include "io/WriterThread.h"

#include <QString>

#include <atomic>
#include <deque>
#include <memory>

// A column hands over a chunk it has filled and holds it until the write is done; then it lets
// go of it and reads it back from the file when it is needed again. A chunk whose write failed
// stays in memory. The writer's thread starts with the first chunk, and the file is opened then.
class ColumnSpill : public WriterThread {
public:
    // Where a chunk's values went: Pending until the writer is done with it, then Stored at
    // `offset` of `file` or Failed. Written on the writer's thread only before `state` changes.
    struct Chunk {
        enum State { Pending, Stored, Failed };
        std::atomic<int> state{Pending};
        qint64 offset = -1;
        std::shared_ptr<BlockFile> file;
    };

    explicit ColumnSpill(QString directory);
    // Chunks still queued are not written.
    ~ColumnSpill();

    // Queues `size` bytes at `bytes` for the file; `keep` keeps them alive until written. Null
    // when no file could be opened.
    std::shared_ptr<const Chunk> submit(std::shared_ptr<const void> keep, const void* bytes,
                                        qint64 size);

private:
    struct Job {
        std::shared_ptr<const void> keep;
        const void* bytes = nullptr;
        qint64 size = 0;
        std::shared_ptr<Chunk> chunk;
    };

    void run() override;

    QString directory_;
    std::shared_ptr<BlockFile> file_;  // opened on the GUI thread with the first chunk
    bool unusable_ = false;            // the folder would not give a file
    std::deque<Job> jobs_;
};

// Reads `size` bytes at `offset` of the file into `data`; false when the file did not give them.
bool readSpilled(const BlockFile& file, qint64 offset, void* data, qint64 size);

// The transcript store's writer: full blocks written to its temporary file on a thread of its own,
// in order.
#pragma once

#include "io/WriterThread.h"

#include <QString>
#include <QtGlobal>

#include <deque>
#include <memory>
#include <vector>

// An open temporary file, closed when the last block that needs it is done with it.
struct BlockFile {
    explicit BlockFile(int fd) : fd(fd) {}
    ~BlockFile();
    BlockFile(const BlockFile&) = delete;
    BlockFile& operator=(const BlockFile&) = delete;

    const int fd;
    qint64 end = 0;  // where the next block goes; the writer's alone
};

// A new temporary file in `directory` (made when missing) that no name reaches: it goes away when
// closed. Null when the folder gives none.
std::shared_ptr<BlockFile> openTemporaryFile(const QString& directory);

// The progress call comes when a write failed, when the queue ran empty, or when a backlog that
// was behind fell to half the bound; takeResults takes what it tells.
class BlockWriter : public WriterThread {
public:
    // A block handed over: where the file took it, or the error number that kept it out.
    struct Result {
        size_t block = 0;
        qint64 fileOffset = -1;
        int error = 0;
    };

    explicit BlockWriter(qint64 backlogBound) : WriterThread(backlogBound) {}
    // Blocks still queued are not written; the one being written is waited for.
    ~BlockWriter();

    // Queues `size` bytes of `data` for the end of `file`; both are kept alive until written.
    void submit(size_t block, std::shared_ptr<const char[]> data, qint64 size,
                std::shared_ptr<BlockFile> file);
    // The outcomes since the last call, in the order the blocks were submitted.
    std::vector<Result> takeResults();
    // Forgets every queued block and every outcome not taken yet, the block being written included.
    void discard();

    // While held, the writer starts no new block: the backlog grows and stays in memory.
    void setHeld(bool held);

private:
    struct Job {
        size_t block = 0;
        std::shared_ptr<const char[]> data;
        qint64 size = 0;
        std::shared_ptr<BlockFile> file;
    };

    void run() override;
    void failQueued(int error);

    std::deque<Job> jobs_;
    std::vector<Result> results_;
    quint64 generation_ =
        0;  // counts discards: a block being written while one ran is not reported
    bool held_ = false;
};

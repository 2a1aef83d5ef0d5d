// Appends received chunks to the capture file, each where a fresh open of the name puts it.
#include "app/CaptureFile.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned IdentityMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_MNT_ID;
// Flags that make a file unwritable even for root.
constexpr std::uint64_t WriteBlockingAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// The same file, writable on the same terms, reached through the same mount.
bool sameFile(const struct statx& a, const struct statx& b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major
           && a.stx_dev_minor == b.stx_dev_minor && a.stx_mnt_id == b.stx_mnt_id
           && a.stx_mode == b.stx_mode && a.stx_uid == b.stx_uid && a.stx_gid == b.stx_gid
           && (a.stx_attributes & WriteBlockingAttributes)
                  == (b.stx_attributes & WriteBlockingAttributes);
}

// How the write of a run of chunks ended: the chunks written whole, and how far the write came
// through the next one.
struct Written {
    qsizetype chunks = 0;
    qsizetype bytes = 0;
    int error = 0;
    bool timedOut = false;
};

// At most this many chunks go in one call.
constexpr int ChunksPerCall = 256;

// Writes the chunks in order in as few calls as it can, going on after short writes. Only a pipe
// or a device (opened non-blocking) can be out of room: then it waits for room, for WriteWaitMs
// in all at most for each chunk.
Written writeWithin(int fd, std::span<const QByteArrayView> chunks)
{
    Written result;
    const auto size = qsizetype(chunks.size());
    Clock::time_point deadline{};
    const auto skipWritten = [&] {
        while (result.chunks < size && result.bytes == chunks[result.chunks].size()) {
            ++result.chunks;
            result.bytes = 0;
            deadline = {};  // the next chunk has a wait of its own
        }
    };
    skipWritten();
    while (result.chunks < size) {
        iovec pieces[ChunksPerCall];
        int count = 0;
        for (qsizetype at = result.chunks; at < size && count < ChunksPerCall; ++at) {
            const qsizetype from = at == result.chunks ? result.bytes : 0;
            pieces[count++] = {const_cast<char*>(chunks[at].data()) + from,
                               size_t(chunks[at].size() - from)};
        }
        ssize_t n = ::writev(fd, pieces, count);
        if (n > 0) {
            while (n > 0) {
                const qsizetype step =
                    std::min<qsizetype>(n, chunks[result.chunks].size() - result.bytes);
                result.bytes += step;
                n -= step;
                skipWritten();
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            result.error = errno;
            break;
        }
        if (deadline == Clock::time_point{})
            deadline = Clock::now() + std::chrono::milliseconds(CaptureFile::WriteWaitMs);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, int(left));
    }
    return result;
}

// A pipe whose reader has gone raises SIGPIPE, which would end the program: it is held back
// during the write and the one it left pending is taken, so that the write fails with EPIPE.
Written writeWithoutSigpipe(int fd, std::span<const QByteArrayView> chunks)
{
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    const Written result = writeWithin(fd, chunks);
    if (result.error == EPIPE) {
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

QString reason(const Written& written, qsizetype size)
{
    QString reason = written.timedOut ? QStringLiteral("The reader is not reading")
                                      : QString::fromLocal8Bit(std::strerror(written.error));
    if (written.bytes > 0)
        reason +=
            QStringLiteral(" (%1 of %2 bytes of this chunk written)").arg(written.bytes).arg(size);
    return reason;
}

}  // namespace

CaptureFile::~CaptureFile() { close(); }

CaptureFile::Change CaptureFile::append(const QString& path, QByteArrayView bytes)
{
    qsizetype taken = 0;
    return append(path, std::span(&bytes, 1), taken);
}

CaptureFile::Change CaptureFile::append(const QString& path, std::span<const QByteArrayView> chunks,
                                        qsizetype& taken)
{
    taken = qsizetype(chunks.size());
    if (path.isEmpty() || chunks.empty())
        return {};
    taken = 1;
    const int fd = openFor(path);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    const bool kept = fd == keptFd_;
    // A device is opened and closed for each chunk; after a failure, the chunk that tells the
    // capture resumed goes alone.
    if (kept && !failing_)
        taken = qsizetype(chunks.size());
    const std::span<const QByteArrayView> run = chunks.first(size_t(taken));
    const bool regular = kept && !keptFifo_;
    const Written written = regular ? writeWithin(fd, run) : writeWithoutSigpipe(fd, run);
    int error = written.error;
    if (!kept && ::close(fd) != 0 && errno != EINTR && error == 0 && !written.timedOut)
        error = errno;
    // The reader went away during the write: the next chunk opens the FIFO afresh.
    if (kept && error == EPIPE)
        close();
    if (written.chunks < taken || error != 0) {
        const qsizetype failing = std::min(written.chunks, taken - 1);
        taken = failing + 1;
        const qsizetype bytes = written.chunks < taken ? written.bytes : run[failing].size();
        return failed(reason({0, bytes, error, written.timedOut}, run[failing].size()));
    }
    if (std::exchange(failing_, false))
        return {Change::Resumed, {}};
    return {};
}

void CaptureFile::close()
{
    if (keptFd_ >= 0)
        ::close(keptFd_);
    keptFd_ = -1;
    keptPath_.clear();
    keptFifo_ = false;
}

void CaptureFile::closeIdle()
{
    if (!keptFifo_ || keptFifoLostItsReader())
        close();
}

int CaptureFile::openFor(const QString& path)
{
    if (keptFd_ >= 0 && path == keptPath_ && keptFileStillAtPath() && !keptFifoLostItsReader())
        return keptFd_;
    close();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK so that a FIFO nobody reads fails (ENXIO) instead of hanging the capture, and a
    // full pipe says so instead of blocking; it changes nothing for a regular file.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    struct statx identity {};
    if (::statx(fd, "", AT_EMPTY_PATH, IdentityMask, &identity) == 0
        && (S_ISREG(identity.stx_mode) || S_ISFIFO(identity.stx_mode))) {
        keptFd_ = fd;
        keptPath_ = path;
        keptName_ = name;
        keptIdentity_ = identity;
        keptFifo_ = S_ISFIFO(identity.stx_mode);
    }
    return fd;
}

bool CaptureFile::keptFileStillAtPath() const
{
    struct statx now {};
    return ::statx(AT_FDCWD, keptName_.constData(), 0, IdentityMask, &now) == 0
           && sameFile(now, keptIdentity_);
}

// The writing end of a pipe polls as an error once no reader has it open.
bool CaptureFile::keptFifoLostItsReader() const
{
    if (!keptFifo_)
        return false;
    pollfd end{keptFd_, POLLOUT, 0};
    return ::poll(&end, 1, 0) > 0 && (end.revents & POLLERR);
}

CaptureFile::Change CaptureFile::failed(const QString& reason)
{
    if (std::exchange(failing_, true))
        return {};
    return {Change::Failed, reason};
}

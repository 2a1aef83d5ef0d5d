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
#include <unistd.h>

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

// How the write of one chunk ended.
struct Written {
    qsizetype bytes = 0;
    int error = 0;
    bool timedOut = false;
};

// Writes all bytes, going on after short writes. Only a pipe or a device (opened non-blocking)
// can be out of room: then it waits for room, for WriteWaitMs in all at most.
Written writeWithin(int fd, QByteArrayView bytes)
{
    Written result;
    Clock::time_point deadline{};
    while (result.bytes < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.data() + result.bytes, size_t(bytes.size() - result.bytes));
        if (n > 0) {
            result.bytes += n;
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
Written writeWithoutSigpipe(int fd, QByteArrayView bytes)
{
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    const Written result = writeWithin(fd, bytes);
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
    if (path.isEmpty())
        return {};
    const int fd = openFor(path);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    const bool kept = fd == keptFd_;
    const bool regular = kept && !keptFifo_;
    const Written written = regular ? writeWithin(fd, bytes) : writeWithoutSigpipe(fd, bytes);
    int error = written.error;
    if (!kept && ::close(fd) != 0 && errno != EINTR && error == 0 && !written.timedOut)
        error = errno;
    // The reader went away during the write: the next chunk opens the FIFO afresh.
    if (kept && error == EPIPE)
        close();
    if (written.bytes < bytes.size() || error != 0)
        return failed(reason({written.bytes, error, written.timedOut}, bytes.size()));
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

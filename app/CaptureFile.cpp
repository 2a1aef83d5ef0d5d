// Appends received chunks to the capture file, one open-write-close per chunk.
#include "app/CaptureFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

namespace {

// Writes all bytes, going on after short writes; 0 or the errno of the failure.
int writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Only a pipe or a device opened non-blocking says so: wait for room, as a plain
            // blocking write would.
            if (errno == EAGAIN) {
                pollfd room{fd, POLLOUT, 0};
                ::poll(&room, 1, -1);
                continue;
            }
            return errno;
        }
        data += written;
        left -= written;
    }
    return 0;
}

// Plain POSIX calls: a QFile open and close per 8 KiB chunk costs several times as much.
int appendToFile(const QString& path, QByteArrayView bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK so that a FIFO nobody reads fails (ENXIO) instead of hanging the window; it
    // changes nothing for a regular file.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

}  // namespace

std::optional<QString> CaptureFile::append(const QString& path, QByteArrayView bytes)
{
    if (path.isEmpty())
        return std::nullopt;
    const int error = appendToFile(path, bytes);
    if (error == 0) {
        failing_ = false;
        return std::nullopt;
    }
    if (std::exchange(failing_, true))
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(error));
}

// Test support: real file-system faults made on real paths, undone when the test ends.
#include "tests/support/FileFaults.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Sets or clears the immutable flag (chattr +i / -i); 0 or the errno.
int SetImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int flags = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        error = errno;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    if (error == 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
        error = errno;
    ::close(fd);
    return error;
}

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

ScratchMount::ScratchMount(const QString& folder, const char* options, unsigned long flags)
    : folder_(folder)
{
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, options) == 0)
        mounted_ = true;
    else
        failure_ = "cannot mount a tmpfs on " + folder + ": " + ErrorText(errno);
}

ScratchMount::~ScratchMount()
{
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

UnwritableFile::UnwritableFile(QString path) : path_(std::move(path)) {}

UnwritableFile::~UnwritableFile()
{
    if (!applied_)
        return;
    if (RunningAsRoot())
        SetImmutable(path_, false);
    else
        ::chmod(QFile::encodeName(path_).constData(), 0644);
}

bool UnwritableFile::apply()
{
    const int error = RunningAsRoot()
                          ? SetImmutable(path_, true)
                          : (::chmod(QFile::encodeName(path_).constData(), 0444) == 0 ? 0 : errno);
    applied_ = error == 0;
    if (!applied_)
        failure_ = "cannot make " + path_ + " unwritable: " + ErrorText(error);
    return applied_;
}

QString UnwritableFile::expectedError() const
{
    return ErrorText(RunningAsRoot() ? EPERM : EACCES);
}

UnwritableFolder::UnwritableFolder(QString path) : path_(std::move(path)) {}

UnwritableFolder::~UnwritableFolder()
{
    mount_.reset();
    if (applied_ && !RunningAsRoot())
        ::chmod(QFile::encodeName(path_).constData(), 0755);
}

bool UnwritableFolder::apply()
{
    if (RunningAsRoot()) {
        mount_ = std::make_unique<ScratchMount>(path_, "size=16k", MS_RDONLY);
        applied_ = mount_->mounted();
    } else {
        applied_ = ::chmod(QFile::encodeName(path_).constData(), 0555) == 0;
    }
    return applied_;
}

QString UnwritableFolder::failure() const
{
    return mount_ ? mount_->failure() : "cannot make " + path_ + " read-only";
}

QString UnwritableFolder::expectedError() const
{
    return ErrorText(RunningAsRoot() ? EROFS : EACCES);
}

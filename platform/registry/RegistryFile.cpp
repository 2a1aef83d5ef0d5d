// The settings store's file on disk: located under the user's configuration directory, saved
// atomically.
#include "platform/registry/RegistryFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts the file under a backup name that no earlier backup has, by `place` (a rename or a copy,
// neither of which replaces an existing file, so a backup made meanwhile is safe too); the
// backup's name, or empty.
template <typename Place>
QString toBackup(const QString& path, Place place)
{
    const QString base = path + ".bad-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    for (int n = 0; n < 100; ++n) {
        const QString backup = n == 0 ? base : QString("%1-%2").arg(base).arg(n);
        if (QFileInfo::exists(backup))
            continue;
        return place(path, backup) ? backup : QString();
    }
    return {};
}

// Moves an unparseable file aside; the new name, or empty.
QString setAside(const QString& path)
{
    return toBackup(path,
                    [](const QString& from, const QString& to) { return QFile::rename(from, to); });
}

// The temporary files of saves that were killed before their rename: <name>.XXXXXX as mkstemp
// makes them. Backups (<name>.bad-...) have longer names and are never matched.
void removeStaleTemporaries(const QString& path)
{
    const QFileInfo store(path);
    const QString prefix = store.fileName() + '.';
    const QStringList names =
        store.dir().entryList({prefix + "??????"}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QStringView suffix = QStringView(name).mid(prefix.size());
        if (std::all_of(suffix.begin(), suffix.end(),
                        [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }))
            QFile::remove(store.dir().filePath(name));
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// The mode a new file gets: the old file's, or what the umask leaves of rw for everyone.
mode_t fileMode(const QByteArray& path)
{
    struct stat old;
    if (::stat(path.constData(), &old) == 0)
        return old.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes bytes to a new temporary file beside path, syncs it and renames it over path. Every
// step's result is checked, so a full disk or a failing device leaves the old file as it was.
bool replaceFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, fileMode(target)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // The rename itself is made durable by syncing the folder; a failure here cannot undo it.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The file a store path names: a symbolic link is followed (as the kernel would, up to 40 links)
// to the file it points to, which need not exist yet.
QString linkedFile(const QString& path)
{
    QString file = path;
    for (int links = 0; links < 40; ++links) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            break;
        file = info.symLinkTarget();
    }
    return file;
}

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<FileStamp> fileStamp(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                     nanoseconds(status.st_ctim)};
}

// Whether the file's last change lies far enough back that another change now would stamp it
// anew: files are stamped from a clock that moves in ticks of up to 10 ms.
bool isSettled(const FileStamp& stamp)
{
    constexpr qint64 Margin = 50'000'000;
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::max(stamp.modified, stamp.changed) + Margin < nanoseconds(now);
}

// Records which file the store now holds: its stamp as taken before it was read, or after it was
// written, and its bytes.
void noteFile(RegistryStore& store, const QString& path, const std::optional<FileStamp>& stamp,
              QByteArray text)
{
    store.path = path;
    store.stamp = stamp;
    store.settled = stamp && isSettled(*stamp);
    store.text = std::move(text);
}

// A file that nobody may write is left as it is, also by a user the system would let write it
// (root): its mode says it is not to be changed.
bool mayReplace(const QString& file)
{
    const QByteArray name = QFile::encodeName(file);
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT;
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
           && ::access(name.constData(), W_OK) == 0;
}

// The store that the text read from path holds; a file it cannot parse is set aside.
RegistryStore parsedFile(const QString& path, const std::optional<FileStamp>& stamp,
                         const QByteArray& text)
{
    RegistryStore store;
    store.path = path;
    RegistryTextError error;
    if (parseRegistryText(text, store, error)) {
        noteFile(store, path, stamp, text);
        return store;
    }
    const QString problem = QString("The settings file \"%1\" could not be read (line %2: %3)")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(error.line)
                                .arg(error.reason);
    const QString backup = setAside(linkedFile(path));
    if (backup.isEmpty()) {
        store.writable = false;
        store.notice =
            problem
            + " and could not be moved aside. It is left as it is, and no settings are saved.";
    } else {
        store.notice = problem
                       + QString(". It was kept as \"%1\"; the settings start from their defaults.")
                             .arg(QDir::toNativeSeparators(backup));
    }
    return store;
}

}  // namespace

QString registryFileLocation()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + "/vastel/registry.reg";
}

void readRegistryFile(RegistryStore& store, const QString& path)
{
    store.notice.clear();
    const std::optional<FileStamp> stamp = path.isEmpty() ? std::nullopt : fileStamp(path);
    const bool known = !path.isEmpty() && path == store.path && store.stamp;
    if (known && stamp == store.stamp && store.settled)
        return;
    if (path.isEmpty()) {
        store = {};
        store.writable = false;
        return;
    }
    if (!QFileInfo::exists(path)) {
        store = {};
        store.path = path;
        return;
    }
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray text = opened ? file.readAll() : QByteArray();
    if (!opened || file.error() != QFileDevice::NoError) {
        // Left as it is, so nothing in it is lost; the person is told why nothing will be saved.
        store = {};
        store.writable = false;
        store.notice =
            QString(
                "The settings file \"%1\" could not be read (%2). It is left as it is, and no "
                "settings are saved.")
                .arg(QDir::toNativeSeparators(path), file.errorString());
        return;
    }
    file.close();
    // The same bytes as before need no parse: only what is known of the file is brought up to it.
    if (known && text == store.text) {
        noteFile(store, path, stamp, text);
        return;
    }
    store = parsedFile(path, stamp, text);
}

bool saveRegistryFile(RegistryStore& store)
{
    if (store.path.isEmpty() || !QDir().mkpath(QFileInfo(store.path).absolutePath()))
        return false;
    const QString file = linkedFile(store.path);
    if (!mayReplace(file))
        return false;
    removeStaleTemporaries(file);
    QByteArray text = registryText(store.keys, store.encoding);
    if (!replaceFile(file, text))
        return false;
    noteFile(store, store.path, fileStamp(store.path), std::move(text));
    return true;
}

QString copyAside(const QString& path)
{
    return toBackup(linkedFile(path),
                    [](const QString& from, const QString& to) { return QFile::copy(from, to); });
}

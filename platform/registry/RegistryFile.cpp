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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves an unparseable file aside under a name no earlier backup has; the new name, or empty.
QString setAside(const QString& path)
{
    const QString base = path + ".bad-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    for (int n = 0; n < 100; ++n) {
        const QString backup = n == 0 ? base : QString("%1-%2").arg(base).arg(n);
        if (QFileInfo::exists(backup))
            continue;
        // QFile::rename never replaces an existing file, so a backup made meanwhile is safe too.
        return QFile::rename(path, backup) ? backup : QString();
    }
    return {};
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

}  // namespace

QString registryFileLocation()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + "/vastel/registry.reg";
}

RegistryStore loadRegistryFile(const QString& path)
{
    RegistryStore store;
    if (path.isEmpty()) {
        store.writable = false;
        return store;
    }
    if (!QFileInfo::exists(path))
        return store;
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray text = opened ? file.readAll() : QByteArray();
    if (!opened || file.error() != QFileDevice::NoError) {
        // Left as it is, so nothing in it is lost; the person is told why nothing will be saved.
        store.writable = false;
        store.notice =
            QString(
                "The settings file \"%1\" could not be read (%2). It is left as it is, and no "
                "settings are saved.")
                .arg(QDir::toNativeSeparators(path), file.errorString());
        return store;
    }
    file.close();
    RegistryTextError error;
    if (parseRegistryText(text, store.keys, error))
        return store;
    const QString problem = QString("The settings file \"%1\" could not be read (line %2: %3)")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(error.line)
                                .arg(error.reason);
    const QString backup = setAside(path);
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

bool saveRegistryFile(const QString& path, const RegistryKeys& keys)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    removeStaleTemporaries(path);
    return replaceFile(path, registryText(keys));
}

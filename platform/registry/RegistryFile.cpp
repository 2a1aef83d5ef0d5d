// The settings store's file on disk: located under the user's configuration directory, saved atomically.
#include "platform/registry/RegistryFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Moves an unparseable file aside under a name no earlier backup has; the new name, or empty.
QString SetAside(const QString& path)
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

}  // namespace

QString RegistryFileLocation()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder.isEmpty() ? QString() : folder + "/vastel/registry.reg";
}

RegistryStore LoadRegistryFile(const QString& path)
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
        store.notice = QString("The settings file \"%1\" could not be read (%2). It is left as it is, and no "
                               "settings are saved.")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return store;
    }
    file.close();
    RegistryTextError error;
    if (ParseRegistryText(text, store.keys, error))
        return store;
    const QString problem = QString("The settings file \"%1\" could not be read (line %2: %3)")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(error.line)
                                .arg(error.reason);
    const QString backup = SetAside(path);
    if (backup.isEmpty()) {
        store.writable = false;
        store.notice = problem + " and could not be moved aside. It is left as it is, and no settings are saved.";
    } else {
        store.notice = problem + QString(". It was kept as \"%1\"; the settings start from their defaults.")
                                     .arg(QDir::toNativeSeparators(backup));
    }
    return store;
}

bool SaveRegistryFile(const QString& path, const RegistryKeys& keys)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = RegistryText(keys);
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

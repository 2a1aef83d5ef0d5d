// Test support: random bytes, a file's bytes, and the descriptors this process holds open on a
// path.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <filesystem>
#include <system_error>

// `size` bytes from a generator seeded with `seed`: the same bytes for the same seed.
inline QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The whole file, or "<missing>" when it cannot be read.
inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Descriptors of this process open on path.
inline int OpenDescriptorsOn(const QString& path)
{
    const std::filesystem::path target(path.toStdString());
    int count = 0;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error))
        count += std::filesystem::read_symlink(fd.path(), error) == target;
    return count;
}

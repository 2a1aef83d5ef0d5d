// Test support: a file's bytes, and the descriptors this process holds open on a path.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <system_error>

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

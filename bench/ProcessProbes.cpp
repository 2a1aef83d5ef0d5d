// Benchmark support: this process's memory, a file's size, and an `nc -l` reference receiver.
#include "bench/ProcessProbes.h"

#include <QFile>
#include <QProcess>

#include <sys/stat.h>

qint64 StatusBytes(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

void ResetPeakMemory()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 FileSize(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size) : -1;
}

bool StartNcListener(QProcess& nc, std::uint16_t port, const QString& output)
{
    nc.setStandardOutputFile(output);
    nc.setStandardInputFile(QProcess::nullDevice());
    nc.start("nc", {"-l", "127.0.0.1", QString::number(port)});
    return nc.waitForStarted();
}

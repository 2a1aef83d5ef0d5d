// Benchmark support: this process's memory, a file's size, and the reference receivers (`nc -l`,
// bench/floor).
#include "bench/ProcessProbes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

#include <algorithm>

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

bool StartFloor(QProcess& floor, std::uint16_t port, const QString& output)
{
    QStringList arguments{QString::number(port)};
    if (!output.isEmpty())
        arguments << output;
    floor.setStandardInputFile(QProcess::nullDevice());
    floor.start(QCoreApplication::applicationDirPath() + "/floor", arguments);
    return floor.waitForStarted() && floor.waitForReadyRead(5000)
           && floor.readLine().startsWith("listening");
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Byte counts and rates in the units a person reads: B, KiB, MiB, GiB, and the same "/s".
#include "controls/ByteUnits.h"

#include <cmath>

QString readableBytes(double bytes)
{
    if (bytes < 1024)
        return QString::number(std::llround(bytes)) + " B";
    static const char* const Units[] = {"KiB", "MiB", "GiB"};
    int unit = 0;
    bytes /= 1024;
    while (bytes >= 1024 && unit < 2) {
        bytes /= 1024;
        ++unit;
    }
    const int decimals = bytes < 10 ? 2 : bytes < 100 ? 1 : 0;
    return QString::number(bytes, 'f', decimals) + ' ' + Units[unit];
}

QString readableRate(double bytesPerSecond) { return readableBytes(bytesPerSecond) + "/s"; }

QString readableDuration(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    return QString("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

// Byte counts and rates in the units a person reads: B, KiB, MiB, GiB, and the same "/s".
#pragma once

#include <QString>

// "0 B", "1023 B", "1.50 KiB", "12.3 MiB", "512 GiB": three figures at most past bytes.
QString readableBytes(double bytes);
// readableBytes followed by "/s".
QString readableRate(double bytesPerSecond);
// Hours, minutes and seconds: "0:00:07", "26:03:59".
QString readableDuration(qint64 milliseconds);

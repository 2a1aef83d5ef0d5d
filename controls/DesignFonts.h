// The fonts the windows were designed with, and the nearest ones a Linux desktop has.
#pragma once

#include <QFont>
#include <QString>

// The named design font at the given height in pixels; when the desktop lacks it, the nearest
// font that it has, in the same style.
QFont designFont(const QString& family, int pixelSize, bool bold = false);

// The design fonts' Linux substitutes, as one table.
#include "controls/DesignFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

struct Substitute {
    const char* family;
    // Tried in order (nullptr: none more); the first one the desktop has is used. The Liberation
    // fonts keep Arial's (and Arial Narrow's, Courier New's) widths, near the originals'; the
    // DejaVu fonts are always installed, their condensed cut coming nearest to the narrow
    // originals.
    const char* linuxFamilies[2];
    bool bold;  // the substitute needs bold to come near the original's weight
    QFont::StyleHint hint;
};

constexpr Substitute Substitutes[] = {
    {"Tahoma", {"Liberation Sans", "DejaVu Sans Condensed"}, false, QFont::SansSerif},
    {"MS Sans Serif", {"Liberation Sans", "DejaVu Sans Condensed"}, false, QFont::SansSerif},
    {"Arial", {"Liberation Sans", "DejaVu Sans Condensed"}, false, QFont::SansSerif},
    {"Verdana", {"DejaVu Sans", nullptr}, false, QFont::SansSerif},
    {"Impact", {"Liberation Sans Narrow", "DejaVu Sans Condensed"}, true, QFont::SansSerif},
    {"Fixedsys", {"Liberation Mono", "DejaVu Sans Mono"}, false, QFont::Monospace},
};

// Whether the family is installed. QFontDatabase::hasFamily would first run the name through
// fontconfig's alias substitution, which is slow and, for the design names, changes nothing:
// the stock aliases add families after the one asked for, not in its place.
bool desktopHasFamily(const QString& family)
{
    static const QStringList installed = QFontDatabase::families();
    return installed.contains(family, Qt::CaseInsensitive);
}

}  // namespace

QFont designFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    for (const Substitute& entry : Substitutes) {
        if (family != entry.family)
            continue;
        font.setStyleHint(entry.hint);
        if (desktopHasFamily(family))
            break;
        for (const char* linuxFamily : entry.linuxFamilies) {
            if (linuxFamily && desktopHasFamily(linuxFamily)) {
                font.setFamily(linuxFamily);
                bold = bold || entry.bold;
                break;
            }
        }
    }
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

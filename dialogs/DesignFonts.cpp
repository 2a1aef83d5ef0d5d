// The design fonts' Linux substitutes, as one table.
#include "dialogs/DesignFonts.h"

#include <QFontDatabase>
#include <QHash>

namespace {

struct Substitute {
    const char* family;
    // Tried in order (nullptr: none more); the first one the desktop has is used. The Liberation
    // fonts keep Arial's (and Arial Narrow's, Courier New's) widths, near the originals'; the DejaVu
    // fonts are always installed, their condensed cut coming nearest to the narrow originals.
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

// Each question to the font database goes through fontconfig's alias resolution, which is slow;
// the windows ask for the same few families again and again while they are built.
bool desktopHasFamily(const QString& family)
{
    static QHash<QString, bool> known;
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return *found;
    return *known.insert(family, QFontDatabase::hasFamily(family));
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

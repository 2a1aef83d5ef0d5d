// Which characters the installed fonts have: the union of the character sets fontconfig lists.
#include "platform/ui/FontCoverage.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace ui {

namespace {

// Kept for the run: Qt's font database, too, knows the fonts that were there when it started.
FcCharSet* gatherCoverage()
{
    FcCharSet* coverage = FcCharSetCreate();
    FcPattern* any = FcPatternCreate();
    FcObjectSet* charsets = FcObjectSetBuild(FC_CHARSET, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, any, charsets)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcCharSet* font = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &font) == FcResultMatch)
                FcCharSetMerge(coverage, font, nullptr);
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(charsets);
    FcPatternDestroy(any);
    return coverage;
}

}  // namespace

bool someFontHas(char32_t c)
{
    static std::once_flag gathered;
    static FcCharSet* coverage = nullptr;
    std::call_once(gathered, [] { coverage = gatherCoverage(); });
    return FcCharSetHasChar(coverage, FcChar32(c));
}

}  // namespace ui

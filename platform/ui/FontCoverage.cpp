// Which characters the installed fonts have: the union of the character sets fontconfig lists.
#include "platform/ui/FontCoverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>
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
    // Destroyed at exit: fontconfig keeps the set's pages behind offsets, not pointers, so a leak
    // checker would take a set left alive for pages lost.
    static std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> coverage{nullptr,
                                                                            &FcCharSetDestroy};
    std::call_once(gathered, [] { coverage.reset(gatherCoverage()); });
    return FcCharSetHasChar(coverage.get(), FcChar32(c));
}

}  // namespace ui

// The program's pictures as pixels compiled into the program: draw_artwork writes their data at
// build time.
#pragma once

#include "resources/ArtworkDrawing.h"

#include <QtGlobal>

#include <iterator>

namespace artwork {

// A picture's premultiplied ARGB32 pixels, row after row with no padding.
struct Pixels {
    int width;
    int height;
    const quint32* data;
};

extern const Pixels CommandImagesPixels;  // placed as CommandImagePlace says
extern const Pixels SetupTitlePixels;
extern const Pixels OptionsTitlePixels;
extern const Pixels
    IconPixels[std::size(IconSizes)];  // the icon at each of IconSizes, in that order

}  // namespace artwork

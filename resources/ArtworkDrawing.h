// The program's pictures drawn with QPainter at build time, and where each command image sits in
// its sheet.
#pragma once

#include "resources/Artwork.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace artwork {

// A title picture: its words and its size.
struct Title {
    const char* text;
    QSize size;
};
inline constexpr Title SetupTitleDrawing{"IP Setup", {113, 29}};
inline constexpr Title OptionsTitleDrawing{"Options", {102, 30}};

// The sizes the program's icon is drawn at from its SVG, smallest first.
inline constexpr int IconSizes[] = {16, 32, 48, 64, 128, 256};

// The command images in one sheet: a column for each command, a row for each form.
inline constexpr int CommandImageSize = 16;
inline QRect commandImagePlace(Command command, ImageState state)
{
    return {int(command) * CommandImageSize, int(state) * CommandImageSize, CommandImageSize,
            CommandImageSize};
}

// All command images in their three forms, placed as CommandImagePlace says.
QImage drawCommandImages();
// The words in pale green letters with a blue outline, on a transparent ground.
QImage drawTitle(const Title& title);

}  // namespace artwork

// The program's pictures drawn with QPainter, and the names of the PNG files the build keeps them in.
#pragma once

#include "resources/Artwork.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace artwork {

// A title picture: its resource file, its words and its size.
struct Title {
    const char* file;
    const char* text;
    QSize size;
};
inline constexpr Title SetupTitleDrawing{"title-setup.png", "IP Setup", {113, 29}};
inline constexpr Title OptionsTitleDrawing{"title-options.png", "Options", {102, 30}};

// The sizes the program's icon is drawn at from its SVG, and their files.
inline constexpr int IconSizes[] = {16, 32, 48, 64, 128, 256};
inline QString IconFile(int size) { return QStringLiteral("icon-%1.png").arg(size); }

// The command images in one file, read at once: a column for each command, a row for each form.
inline constexpr char CommandImagesFile[] = "commands.png";
inline constexpr int CommandImageSize = 16;
inline QRect CommandImagePlace(Command command, ImageState state)
{
    return {int(command) * CommandImageSize, int(state) * CommandImageSize, CommandImageSize, CommandImageSize};
}

// All command images in their three forms, placed as CommandImagePlace says.
QImage DrawCommandImages();
// The words in pale green letters with a blue outline, on a transparent ground.
QImage DrawTitle(const Title& title);

}  // namespace artwork

// The program's pictures: the command images, the dialogs' title pictures and the program's icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace artwork {

// The eight command meanings; the value is the image index the menus and the toolbar use.
enum class Command {
    Connect = 0,
    Listen = 1,
    IpSetup = 2,
    About = 3,
    Exit = 4,
    Cancel = 5,
    Services = 6,
    Options = 7
};
enum class ImageState { Normal, Disabled, Hover };

// A 16 x 16 command image.
QPixmap commandImage(Command command, ImageState state);
// The program's icon at each size the build drew from its SVG: the window's icon.
QIcon windowIcon();
// The program's icon at 32 x 32, for the about box.
QPixmap programIcon();
// Title pictures: the words in pale green letters with a blue outline, on a transparent ground.
QPixmap setupTitle();    // "IP Setup", 113 x 29
QPixmap optionsTitle();  // "Options", 102 x 30

}  // namespace artwork

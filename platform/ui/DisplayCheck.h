// Whether the window system Qt is about to use can be reached, asked before the application exists.
#pragma once

#include <QString>

#include <optional>

namespace ui {

// Why no window could be shown, or nothing when the platform Qt will load is usable or is not one
// this check knows. Qt's X11 platform aborts the program when it finds no X server, so the X
// server is tried here first: when QT_QPA_PLATFORM lists only xcb, or is unset and no Wayland
// display is set.
std::optional<QString> displayProblem();

// Closes the connection with which DisplayProblem reached the X server; called once the
// application has made its own.
void releaseDisplayProbe();

}  // namespace ui

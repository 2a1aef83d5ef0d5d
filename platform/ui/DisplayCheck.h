// Whether the window system Qt is about to use can be reached, asked before the application exists.
#pragma once

#include <QString>

#include <optional>

namespace ui {

// Why no window could be shown, or nothing when a platform Qt will try is usable or is not one
// this check knows. Qt aborts the program when none of the platforms it tries starts, so they are
// tried here first, in Qt's order: those QT_QPA_PLATFORM lists or, when it is unset, Wayland in a
// Wayland session, then X11 when DISPLAY is set. X11 needs an X server that accepts the
// connection; Wayland a compositor listening and Qt's Wayland platform plugin.
std::optional<QString> displayProblem();

// Closes the connection with which DisplayProblem reached the X server; called once the
// application has made its own.
void releaseDisplayProbe();

}  // namespace ui

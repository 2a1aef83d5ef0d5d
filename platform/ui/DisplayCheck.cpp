// Whether the window system Qt is about to use can be reached, asked before the application exists.
#include "platform/ui/DisplayCheck.h"

#include <QStringList>

#include <xcb/xcb.h>

namespace ui {

namespace {

QString ConnectionFailure(int error, const QString& display)
{
    switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR: return "DISPLAY '" + display + "' is not a valid display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the X server at " + display + " has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory while connecting to the X server at " + display;
    default: return "the X server at " + display + " cannot be reached or refused the connection";
    }
}

// The X server named by DISPLAY, tried the way Qt's xcb platform connects to it.
std::optional<QString> X11Problem()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return "DISPLAY is not set";
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0)
        return ConnectionFailure(error, display);
    return std::nullopt;
}

}  // namespace

std::optional<QString> DisplayProblem()
{
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty()) {
        // Qt may choose Wayland in a Wayland session; only a session with neither is known to fail.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return std::nullopt;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QString("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return X11Problem();
    }
    // Qt tries a ';'-separated list in order, each name perhaps followed by ":arguments", and aborts
    // only when none of them starts. Platforms other than xcb are Qt's to judge.
    std::optional<QString> problem;
    for (const QString& entry : platforms.split(';', Qt::SkipEmptyParts)) {
        if (entry.section(':', 0, 0) != "xcb")
            return std::nullopt;
        problem = X11Problem();
        if (!problem)
            return std::nullopt;
    }
    return problem;
}

}  // namespace ui

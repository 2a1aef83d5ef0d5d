// Whether the window system Qt is about to use can be reached, asked before the application exists.
#include "platform/ui/DisplayCheck.h"

#include <QByteArray>
#include <QStringList>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace ui {

namespace {

// libxcb writes the reason an X server gives for refusing a client straight to stderr; it is
// caught here so that it ends up in the one line of the message.
class StderrCatch {
public:
    StderrCatch()
    {
        if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(pipe_[1], STDERR_FILENO);
    }
    ~StderrCatch()
    {
        restore();
        for (int fd : pipe_)
            if (fd >= 0)
                ::close(fd);
    }
    StderrCatch(const StderrCatch&) = delete;
    StderrCatch& operator=(const StderrCatch&) = delete;

    // What was written meanwhile, up to one pipe's worth, on one line.
    QString take()
    {
        restore();
        QByteArray text;
        char buffer[4096];
        ssize_t got = 0;
        while (pipe_[0] >= 0 && (got = ::read(pipe_[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, got);
        return QString::fromLocal8Bit(text).simplified();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int pipe_[2] = {-1, -1};
    int saved_ = -1;
};

QString connectionFailure(int error, const QString& display, const QString& reason)
{
    switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "DISPLAY '" + display + "' is not a valid display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the X server at " + display + " has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory while connecting to the X server at " + display;
    default:
        if (!reason.isEmpty())
            return "the X server at " + display + " refused the connection: " + reason;
        return "no X server can be reached at " + display;
    }
}

// A probe that reached the X server stays connected until the application has connected: an X
// server left without clients resets itself (Xvfb does), and a connection made while it resets
// fails, so the program would abort after all.
xcb_connection_t* heldProbe = nullptr;

// The X server named by DISPLAY, tried the way Qt's xcb platform connects to it.
std::optional<QString> x11Problem()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return "DISPLAY is not set";
    StderrCatch serverReason;
    // Given a place for the screen number, libxcb also checks that the screen exists.
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const int error = xcb_connection_has_error(connection);
    if (error != 0) {
        xcb_disconnect(connection);
        return connectionFailure(error, display, serverReason.take());
    }
    releaseDisplayProbe();
    heldProbe = connection;
    return std::nullopt;
}

}  // namespace

void releaseDisplayProbe()
{
    if (heldProbe)
        xcb_disconnect(std::exchange(heldProbe, nullptr));
}

std::optional<QString> displayProblem()
{
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platforms.isEmpty()) {
        // Qt may choose Wayland in a Wayland session; only a session with neither is known to fail.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return std::nullopt;
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QString("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return x11Problem();
    }
    // Qt tries a ';'-separated list in order, each name perhaps followed by ":arguments", and
    // aborts only when none of them starts. Platforms other than xcb are Qt's to judge.
    std::optional<QString> problem;
    for (const QString& entry : platforms.split(';', Qt::SkipEmptyParts)) {
        if (entry.section(':', 0, 0) != "xcb")
            return std::nullopt;
        problem = x11Problem();
        if (!problem)
            return std::nullopt;
    }
    return problem;
}

}  // namespace ui

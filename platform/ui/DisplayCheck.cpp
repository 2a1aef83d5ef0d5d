// Whether the window system Qt is about to use can be reached, asked before the application exists.
#include "platform/ui/DisplayCheck.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QStringList>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// The interface every Qt platform plugin names in its metadata, whatever its version suffix.
constexpr QLatin1StringView PlatformPluginInterface{
    "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface"};

bool offersPlatform(const QString& pluginFile, const QString& platform)
{
    const QJsonObject metaData = QPluginLoader(pluginFile).metaData();
    if (!metaData.value("IID").toString().startsWith(PlatformPluginInterface))
        return false;
    const QJsonArray keys = metaData.value("MetaData").toObject().value("Keys").toArray();
    for (const QJsonValue& key : keys)
        if (key.toString().compare(platform, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Whether a platform plugin offers this platform, looked for where Qt looks for one:
// QT_QPA_PLATFORM_PLUGIN_PATH, then the "platforms" folder of each plugin path. Only the plugins'
// metadata is read; none is loaded.
bool platformPluginInstalled(const QString& platform)
{
    QStringList folders;
    if (const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !own.isEmpty())
        folders << own;
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + "/platforms";
    for (const QString& folder : folders)
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
            if (QLibrary::isLibrary(file.fileName()) && offersPlatform(file.filePath(), platform))
                return true;
    return false;
}

// Whether anything listens on the socket libwayland would connect to; the probe closes at once.
bool socketListens(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::copy(encoded.begin(), encoded.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return reached;
}

// The compositor Qt's Wayland platform would connect to, found as libwayland finds it, and the
// plugin that platform needs. Without the plugin Qt goes on to the next platform, and aborts
// when there is none.
std::optional<QString> waylandProblem(const QString& platform)
{
    // A compositor that started the program may hand it a connected socket instead.
    if (qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) {
        QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (display.isEmpty())
            display = "wayland-0";
        QString path = display;
        if (!QDir::isAbsolutePath(display)) {
            const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
            if (runtimeFolder.isEmpty())
                return "XDG_RUNTIME_DIR is not set, so the Wayland display '" + display
                       + "' cannot be found";
            path = runtimeFolder + '/' + display;
        }
        if (!socketListens(path))
            return "no Wayland compositor can be reached at " + path;
    }
    if (!platformPluginInstalled(platform))
        return "Qt's platform plugin '" + platform + "' is not installed (on Debian: qt6-wayland)";
    return std::nullopt;
}

// Qt tries the platforms in order and aborts only when none of them starts: nothing when one is
// usable or is not one this check knows, else what stops each, on one line.
std::optional<QString> allPlatformsProblem(const QStringList& platforms)
{
    QStringList problems;
    for (const QString& entry : platforms) {
        // Each name may be followed by ":arguments".
        const QString name = entry.section(':', 0, 0);
        std::optional<QString> problem;
        if (name == "xcb")
            problem = x11Problem();
        else if (name.startsWith("wayland"))
            problem = waylandProblem(name);
        if (!problem)
            return std::nullopt;
        if (!problems.contains(*problem))
            problems << *problem;
    }
    if (problems.isEmpty())
        return std::nullopt;
    return problems.join("; ");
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
    if (!platforms.isEmpty())
        return allPlatformsProblem(platforms.split(';', Qt::SkipEmptyParts));
    // Unless told otherwise, Qt tries Wayland first in a Wayland session, then X11.
    const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!wayland && !x11)
        return QString("neither DISPLAY nor WAYLAND_DISPLAY is set");
    QStringList tried;
    if (wayland)
        tried << "wayland";
    if (x11)
        tried << "xcb";
    return allPlatformsProblem(tried);
}

}  // namespace ui

// The display check in a Wayland session: a compositor listening, and Qt's Wayland platform plugin.
#include "platform/ui/DisplayCheck.h"

#include "tests/support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// The folder that holds the stand-in plugin's "platforms" folder.
const QString FakePlugins = FAKE_PLUGINS_DIR;

// A Unix socket listening where a compositor's would; nothing ever accepts on it.
class ListeningSocket {
public:
    explicit ListeningSocket(const QString& path)
    {
        const QByteArray encoded = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(encoded.begin(), encoded.end(), address.sun_path);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening_ = fd_ >= 0
                     && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                     && ::listen(fd_, 16) == 0;
    }
    ~ListeningSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// Where the plugins are: none anywhere, or the stand-in one in the plugin paths or in
// QT_QPA_PLATFORM_PLUGIN_PATH.
enum class Plugin { None, InLibraryPath, InPlatformPluginPath };

struct WaylandCase {
    const char* name;
    std::map<const char*, const char*> environment;  // a null value unsets the variable
    Plugin plugin;
    std::optional<QString> problem;  // "$XDG_RUNTIME_DIR" stands for the row's runtime folder
};

const char* const Unset = nullptr;
const QString NoPlugin = "Qt's platform plugin 'wayland' is not installed (on Debian: qt6-wayland)";

class DisplayCheckWayland : public testing::TestWithParam<WaylandCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        ASSERT_TRUE(noPlugins_.isValid());
        ASSERT_TRUE(QFile::exists(FakePlugins + "/platforms")) << FakePlugins.toStdString();
        ASSERT_TRUE(compositor_.listening());
        savedPaths_ = QCoreApplication::libraryPaths();
        // Every variable the check reads, each row starting from a compositor at wayland-test.
        for (const char* name :
             {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "XDG_SESSION_TYPE",
              "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM_PLUGIN_PATH"})
            saved_[name] =
                qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        for (const auto& [name, value] : saved_)
            qunsetenv(name);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
        qputenv("WAYLAND_DISPLAY", "wayland-test");
    }
    void TearDown() override
    {
        QCoreApplication::setLibraryPaths(savedPaths_);
        for (const auto& [name, value] : saved_)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

    QTemporaryDir runtime_;
    QTemporaryDir noPlugins_;
    ListeningSocket compositor_{runtime_.filePath("wayland-test")};
    QStringList savedPaths_;
    std::map<const char*, std::optional<QByteArray>> saved_;
};

TEST_P(DisplayCheckWayland, TellsWhatStopsTheWaylandPlatform)
{
    const WaylandCase& row = GetParam();
    QCoreApplication::setLibraryPaths(
        {row.plugin == Plugin::InLibraryPath ? FakePlugins : noPlugins_.path()});
    if (row.plugin == Plugin::InPlatformPluginPath)
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", (FakePlugins + "/platforms").toUtf8());
    for (const auto& [name, value] : row.environment)
        value ? qputenv(name, value) : qunsetenv(name);
    std::optional<QString> expected = row.problem;
    if (expected)
        expected->replace("$XDG_RUNTIME_DIR", runtime_.path());
    EXPECT_EQ(ui::displayProblem(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayCheckWayland,
    testing::Values(
        WaylandCase{"no_plugin", {}, Plugin::None, NoPlugin},
        WaylandCase{"plugin_in_a_library_path", {}, Plugin::InLibraryPath, std::nullopt},
        WaylandCase{
            "plugin_in_the_platform_plugin_path", {}, Plugin::InPlatformPluginPath, std::nullopt},
        WaylandCase{"session_type_names_wayland_0",
                    {{"WAYLAND_DISPLAY", Unset}, {"XDG_SESSION_TYPE", "wayland"}},
                    Plugin::InLibraryPath,
                    "no Wayland compositor can be reached at $XDG_RUNTIME_DIR/wayland-0"},
        WaylandCase{"listed_with_arguments",
                    {{"QT_QPA_PLATFORM", "wayland:nowheel"}},
                    Plugin::InLibraryPath,
                    std::nullopt},
        WaylandCase{"listed_variant_not_installed",
                    {{"QT_QPA_PLATFORM", "wayland-egl"}},
                    Plugin::InLibraryPath,
                    "Qt's platform plugin 'wayland-egl' is not installed (on Debian: qt6-wayland)"},
        WaylandCase{"listed_after_one_not_installed",
                    {{"QT_QPA_PLATFORM", "wayland-egl;wayland"}},
                    Plugin::InLibraryPath,
                    std::nullopt},
        WaylandCase{"handed_socket_without_plugin",
                    {{"WAYLAND_SOCKET", "3"}, {"XDG_RUNTIME_DIR", Unset}},
                    Plugin::None,
                    NoPlugin},
        WaylandCase{"handed_socket_with_plugin",
                    {{"WAYLAND_SOCKET", "3"}, {"XDG_RUNTIME_DIR", Unset}},
                    Plugin::InLibraryPath,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

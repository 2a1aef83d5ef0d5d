// The program entry: the command line (or a replay without a window), the display, the
// application, the five windows, the loop, the end.
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "app/ReplayRun.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayCheck.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/FontConfigLoad.h"
#include "platform/ui/LazyIconStyle.h"
#include "platform/ui/Ui.h"
#include "resources/ProgramInfo.h"

#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    const CommandLine commandLine = parseCommandLine(argumentList(argc, argv));
    if (commandLine.replay)
        return runReplay(*commandLine.replay, argv[0]);
    if (!commandLine.runsWindow) {
        std::fputs(commandLine.output.toLocal8Bit().constData(),
                   commandLine.outputIsError ? stderr : stdout);
        return commandLine.exitStatus;
    }
    if (const auto problem = ui::displayProblem()) {
        std::fprintf(stderr, "vastel: cannot open a display: %s\n",
                     problem->toLocal8Bit().constData());
        return 1;
    }
    ui::FontConfigLoad fontConfig;
    // The command line has been read: Qt's own options are not taken from it.
    int qtArgc = 1;
    ui::Application app(qtArgc, argv);
    ui::releaseDisplayProbe();
    fontConfig.wait();
    QApplication::setStyle(new ui::LazyIconStyle);
    QApplication::setApplicationVersion(program::Version);
    QGuiApplication::setDesktopFileName(program::DesktopFileName);
    // The same end after the message loop and after a fatal network error, also one that comes
    // while the windows are being made.
    std::unique_ptr<ProgramWindows> windows;
    ui::setShutdown([&windows] { windows.reset(); });
    // The dialogs are made once the main window is on the screen.
    windows = std::make_unique<ProgramWindows>(
        [](MainWindow* window) { ui::showFirstFrame(window, std::chrono::milliseconds(250)); });
    // The session starts from the loop, once the window is up.
    QTimer::singleShot(0, windows->mainWindow, [&] {
        windows->mainWindow->startSession(commandLine.host, commandLine.port, commandLine.start,
                                          commandLine.udp, commandLine.keepListening);
    });
    const int status = QApplication::exec();
    ui::runShutdown();
    return status;
}

// The program entry: the application, the five windows made once in order, the message loop, the end.
#include "app/ProgramWindows.h"
#include "app/MainWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"

#include <memory>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    // The same end after the message loop and after a fatal network error, also one that comes
    // while the windows are being made.
    std::unique_ptr<ProgramWindows> windows;
    ui::SetShutdown([&windows] { windows.reset(); });
    windows = std::make_unique<ProgramWindows>();
    windows->mainWindow->show();
    const int status = QApplication::exec();
    ui::RunShutdown();
    return status;
}

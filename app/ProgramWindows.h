// The program's windows: made once in order, wired together, destroyed in reverse order.
#pragma once

#include <functional>

class AboutBox;
class ConnectionDialog;
class MainWindow;
class SetupDialog;
class OptionsDialog;
class ServicesDialog;

class ProgramWindows {
public:
    // The main window first (its creation loads the settings), then the setup dialog, the about
    // box, the options dialog, the services dialog and the connection dialog. None is shown.
    ProgramWindows();
    // The same, with `mainWindowMade` run on the main window before the dialogs are made: the
    // program shows it there, since its first frame needs none of them.
    explicit ProgramWindows(const std::function<void(MainWindow*)>& mainWindowMade);
    // Connection, services, options, about, setup (which saves the settings), main window.
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    MainWindow* mainWindow = nullptr;
    SetupDialog* setupDialog = nullptr;
    AboutBox* aboutBox = nullptr;
    OptionsDialog* optionsDialog = nullptr;
    ServicesDialog* servicesDialog = nullptr;
    ConnectionDialog* connectionDialog = nullptr;
};

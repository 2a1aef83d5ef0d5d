// The program's windows: made once in order, wired together, destroyed in reverse order.
#include "app/ProgramWindows.h"

#include "app/MainWindow.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ConnectionDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/ServicesDialog.h"
#include "dialogs/SetupDialog.h"

ProgramWindows::ProgramWindows() : ProgramWindows([](MainWindow*) {}) {}

ProgramWindows::ProgramWindows(const std::function<void(MainWindow*)>& mainWindowMade)
    : mainWindow(new MainWindow)
{
    mainWindowMade(mainWindow);
    setupDialog = new SetupDialog;
    aboutBox = new AboutBox;
    optionsDialog = new OptionsDialog;
    servicesDialog = new ServicesDialog;
    connectionDialog = new ConnectionDialog;
    mainWindow->attachDialogs(setupDialog, aboutBox, optionsDialog, servicesDialog);
    mainWindow->attachConnectionDialog(connectionDialog);
    setupDialog->attachServices(servicesDialog);
    optionsDialog->chooseCaptureFile = [this] { mainWindow->chooseCaptureFile(); };
}

ProgramWindows::~ProgramWindows()
{
    delete connectionDialog;
    delete servicesDialog;
    delete optionsDialog;
    delete aboutBox;
    delete setupDialog;
    delete mainWindow;
}

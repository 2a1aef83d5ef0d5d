// The application object: title "Vastel", and the standard error box for errors that leave an
// event.
#include "platform/ui/Application.h"

#include "platform/rtl/Exception.h"
#include "platform/ui/Ui.h"

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName("Vastel");
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& error) {
        showException(error.Message());
        return true;
    }
}

}  // namespace ui

// The application object: title "Vastel", and the standard error box for errors that leave an
// event.
#pragma once

#include <QApplication>

namespace ui {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    // Errors that leave an event handler end up here and are shown in the standard error box;
    // the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui

// The program's boxes, shell requests, file-save dialog and orderly end, behind one replaceable
// handler.
#pragma once

#include "platform/rtl/Exception.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ui {

enum class Icon { None, Information, Warning, Error };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };
enum class ShowCommand { Normal, Maximized };

struct MessageBoxRequest {
    QString text;
    QString caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

// The name confirmed in a file-save dialog, and which of the request's filters was chosen then.
struct SavedFile {
    QString name;
    int filter = 0;
};

struct SaveFileRequest {
    QString title;
    QStringList filters;        // Qt filter strings, the first one selected: "Text Files (*.txt)"
    QString defaultSuffix;      // added to a name typed without an extension
    QString initialFolder;      // empty: the dialog's own default
    QString initialFileName;    // the name shown in the file-name box
    bool existingFile = false;  // an open dialog: only a file that exists can be chosen
};

// What the program asks of the desktop. The program installs the Qt one; tests install one that
// records the request and answers it.
class Handler {
public:
    virtual ~Handler() = default;
    // Shows a modal box and returns the button pressed.
    virtual Answer messageBox(const MessageBoxRequest& request) = 0;
    // Asks the desktop to open a web address or a mail link; the outcome is not reported.
    virtual void openUrl(const QString& target, ShowCommand show) = 0;
    // Runs the modal file-save dialog (a file-open one for an existingFile request); the chosen
    // full path, or nothing when cancelled.
    virtual std::optional<SavedFile> saveFileName(const SaveFileRequest& request) = 0;
    // Ends the program now, exit status 0, through the orderly shut-down. Must not return.
    [[noreturn]] virtual void terminate() = 0;
};

// Installs a handler (not owned); nullptr puts back the Qt one.
void setHandler(Handler* handler);
Handler& currentHandler();

// The orderly shut-down that the Qt handler's terminate() runs before the process exits: the
// same steps as after the end of the message loop. Installed by the program entry.
void setShutdown(std::function<void()> shutdown);
void runShutdown();

Answer messageBox(const QString& text, const QString& caption, Icon icon, Buttons buttons);
// The standard error box: the text (with a full stop added when its last character sorts after
// '.'), the error icon, one OK button, the application's title as caption.
void showException(const QString& message);
void shellOpen(const QString& target, ShowCommand show);
std::optional<SavedFile> getSaveFileName(const SaveFileRequest& request);
// The file dialog for a file to read: the request with existingFile set.
std::optional<QString> getOpenFileName(const QString& title, const QStringList& filters);
[[noreturn]] void terminate();

// Runs an event handler's body; an Exception leaving it is shown in the standard error box and
// the program goes on.
template <typename F>
void runGuarded(F&& body)
{
    try {
        body();
    } catch (const Exception& error) {
        showException(error.Message());
    }
}

// Wraps an event handler in runGuarded, for connecting it to a signal or an event.
template <typename F>
auto guarded(F handler)
{
    return [handler = std::move(handler)](auto&&... args) {
        runGuarded([&] { handler(std::forward<decltype(args)>(args)...); });
    };
}

}  // namespace ui

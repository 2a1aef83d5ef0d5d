// The handler registry and the helpers that every box and shell request goes through.
#include "platform/ui/Ui.h"

#include "platform/ui/QtUiHandler.h"

#include <QCoreApplication>

#include <cstdlib>

namespace ui {

namespace {
Handler* installed = nullptr;
std::function<void()> shutdownSteps;

QtUiHandler& qtHandler()
{
    static QtUiHandler handler;
    return handler;
}
}  // namespace

void SetHandler(Handler* handler) { installed = handler; }

Handler& CurrentHandler() { return installed ? *installed : qtHandler(); }

void SetShutdown(std::function<void()> shutdown) { shutdownSteps = std::move(shutdown); }

void RunShutdown()
{
    // Taken out first so that a failure inside the shut-down cannot run it twice.
    auto steps = std::exchange(shutdownSteps, nullptr);
    if (steps)
        steps();
}

Answer MessageBox(const QString& text, const QString& caption, Icon icon, Buttons buttons)
{
    return CurrentHandler().messageBox({text, caption, icon, buttons});
}

void ShowException(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QChar('.'))
        text += '.';
    MessageBox(text, QCoreApplication::applicationName(), Icon::Error, Buttons::Ok);
}

void ShellOpen(const QString& target, ShowCommand show) { CurrentHandler().openUrl(target, show); }

std::optional<SavedFile> GetSaveFileName(const SaveFileRequest& request)
{
    return CurrentHandler().saveFileName(request);
}

void Terminate()
{
    CurrentHandler().terminate();
    // A handler must not return: the failing operation may not go on.
    std::abort();
}

}  // namespace ui

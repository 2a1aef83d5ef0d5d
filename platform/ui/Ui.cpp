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

void setHandler(Handler* handler) { installed = handler; }

Handler& currentHandler() { return installed ? *installed : qtHandler(); }

void setShutdown(std::function<void()> shutdown) { shutdownSteps = std::move(shutdown); }

void runShutdown()
{
    // Taken out first so that a failure inside the shut-down cannot run it twice.
    auto steps = std::exchange(shutdownSteps, nullptr);
    if (steps)
        steps();
}

Answer messageBox(const QString& text, const QString& caption, Icon icon, Buttons buttons)
{
    return currentHandler().messageBox({text, caption, icon, buttons});
}

void showException(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QChar('.'))
        text += '.';
    messageBox(text, QCoreApplication::applicationName(), Icon::Error, Buttons::Ok);
}

void shellOpen(const QString& target, ShowCommand show) { currentHandler().openUrl(target, show); }

std::optional<SavedFile> getSaveFileName(const SaveFileRequest& request)
{
    return currentHandler().saveFileName(request);
}

std::optional<QString> getOpenFileName(const QString& title, const QStringList& filters)
{
    SaveFileRequest request;
    request.title = title;
    request.filters = filters;
    request.existingFile = true;
    const std::optional<SavedFile> chosen = currentHandler().saveFileName(request);
    return chosen ? std::optional<QString>(chosen->name) : std::nullopt;
}

void terminate()
{
    currentHandler().terminate();
    // A handler must not return: the failing operation may not go on.
    std::abort();
}

}  // namespace ui

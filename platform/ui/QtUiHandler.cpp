// The desktop's own boxes, URL handler and file dialog, as the running program uses them.
#include "platform/ui/QtUiHandler.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <cstdlib>

namespace ui {

Answer QtUiHandler::messageBox(const MessageBoxRequest& request)
{
    QMessageBox box;
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    switch (request.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    if (request.buttons == Buttons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void QtUiHandler::openUrl(const QString& target, ShowCommand)
{
    // A mail link keeps its text as written; an address without a scheme is a web page.
    const QUrl url = target.startsWith("mailto:", Qt::CaseInsensitive) ? QUrl(target, QUrl::TolerantMode)
                                                                       : QUrl::fromUserInput(target);
    QDesktopServices::openUrl(url);
}

std::optional<QString> QtUiHandler::saveFileName(const SaveFileRequest& request)
{
    QFileDialog dialog(nullptr, request.title, request.initialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(request.filters);
    if (!request.filters.isEmpty())
        dialog.selectNameFilter(request.filters.front());
    dialog.setDefaultSuffix(request.defaultSuffix);
    // A name typed without an extension takes the one of the filter chosen, when it has one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& filter) {
        const qsizetype star = filter.indexOf(QStringLiteral("(*."));
        const QString suffix = star < 0 ? QString() : filter.mid(star + 3).section(QChar(')'), 0, 0).section(QChar(' '), 0, 0);
        dialog.setDefaultSuffix(suffix.isEmpty() || suffix == QStringLiteral("*") ? request.defaultSuffix : suffix);
    });
    if (!request.initialFileName.isEmpty())
        dialog.selectFile(request.initialFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void QtUiHandler::terminate()
{
    RunShutdown();
    std::exit(0);
}

}  // namespace ui

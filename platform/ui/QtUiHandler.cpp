// The desktop's own boxes, URL handler and file dialog, as the running program uses them.
#include "platform/ui/QtUiHandler.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

// A filter's text is shown as it stands, "All Files (*.*)" included; the patterns Qt filters by
// follow in a second pair of brackets, which HideNameFilterDetails keeps out of sight. "*.*" means
// every file, as in the filter texts' own convention: to Qt it would need a dot in the name, and
// picking it would turn the name box's "t.txt" into "t.*".
QString withQtPatterns(const QString& filter)
{
    const qsizetype open = filter.lastIndexOf('(');
    if (open < 0 || !filter.endsWith(')'))
        return filter;
    static const QRegularExpression separators("[ ;]");
    QStringList patterns =
        filter.mid(open + 1, filter.size() - open - 2).split(separators, Qt::SkipEmptyParts);
    for (QString& pattern : patterns)
        if (pattern == "*.*")
            pattern = "*";
    return filter + " (" + patterns.join(' ') + ")";
}

// Qt's file dialog keeps its own state (folders visited, view) in QtProject.conf in the user's
// configuration folder. The program keeps one store only: that state lives in a folder of this run.
void keepFileDialogStateForThisRun()
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        return;
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder.path());
}

}  // namespace

Answer QtUiHandler::messageBox(const MessageBoxRequest& request)
{
    QMessageBox box;
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    switch (request.icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (request.buttons == Buttons::YesNo) {
        // A question: Esc and the close box answer No, and No is what Enter presses.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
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
    // The desktop's opener gets a mail link as written: QDesktopServices would hand it over
    // percent-encoded. An address without a scheme is a web page. Without an opener nothing
    // happens.
    const QString link = target.startsWith("mailto:", Qt::CaseInsensitive)
                             ? target
                             : QString::fromUtf8(QUrl::fromUserInput(target).toEncoded());
    QProcess::startDetached("xdg-open", {link});
}

std::optional<SavedFile> QtUiHandler::saveFileName(const SaveFileRequest& request)
{
    keepFileDialogStateForThisRun();
    QFileDialog dialog(nullptr, request.title, request.initialFolder);
    // Qt's own dialog on every desktop, so the filters read and behave as given.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.existingFile ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.existingFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList filters;
    for (const QString& filter : request.filters)
        filters << withQtPatterns(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.front());
    dialog.setDefaultSuffix(request.defaultSuffix);
    // A name typed without an extension takes the one of the filter chosen, when it has one.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request](const QString& filter) {
            const qsizetype star = filter.indexOf(QStringLiteral("(*."));
            const QString suffix =
                star < 0 ? QString()
                         : filter.mid(star + 3).section(QChar(')'), 0, 0).section(QChar(' '), 0, 0);
            dialog.setDefaultSuffix(
                suffix.isEmpty() || suffix == QStringLiteral("*") ? request.defaultSuffix : suffix);
        });
    if (!request.initialFileName.isEmpty())
        dialog.selectFile(request.initialFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The dialog names the chosen filter as shown, without the patterns it hides.
    const QString selected = dialog.selectedNameFilter();
    const qsizetype shown = request.filters.indexOf(selected);
    const qsizetype chosen = shown >= 0 ? shown : filters.indexOf(selected);
    return SavedFile{dialog.selectedFiles().front(), int(std::max<qsizetype>(chosen, 0))};
}

void QtUiHandler::terminate()
{
    runShutdown();
    std::exit(0);
}

}  // namespace ui

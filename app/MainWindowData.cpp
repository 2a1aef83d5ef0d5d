// The main window's data path: sending typed lines, showing and capturing received data, the converted paste.
#include "app/MainWindow.h"

#include "app/LineEscapes.h"

#include "controls/TranscriptView.h"
#include "dialogs/OptionsDialog.h"
#include "net/SocketComponent.h"
#include "settings/SessionSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

bool MainWindow::sendTypedLine()
{
    if (!connected_) {
        addTranscriptLine("*** Not connected", TranscriptColour::Black);
        addTranscriptLine("-", TranscriptColour::Black);
        inputLine->clear();
        return false;
    }
    if (hexInputAction->isChecked())
        return sendHexLine();
    QString text = inputLine->text();
    history_.add(text);
    if (sessionSettings.addCrLf)
        text += "\r\n";
    text = expandLineEscapes(text);
    // The line shows what goes out while the send runs (an error box may open meanwhile).
    inputLine->setText(text);
    const QByteArray line = text.toUtf8();
    socket->sendText(line);
    transcript->AddLine(line, TranscriptColour::Green);
    inputLine->clear();
    return true;
}

void MainWindow::onDataAvailable(int)
{
    const QByteArray chunk = socket->receiveText();
    // The new line is brought into view; a selection the user is making is left alone, so that
    // text can be copied while the peer keeps sending.
    transcript->AddLine(chunk, TranscriptColour::Navy);
    if (!optionsDialog->captureBox->isChecked())
        return;
    if (const auto failure = capture_.append(sessionSettings.captureFileName, chunk))
        addTranscriptLine("*** Capture failed: " + *failure, TranscriptColour::Red);
}

void MainWindow::pasteConverted()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText())
        return;
    const QString saved = clipboard->text();
    clipboard->setText(escapeLineBreaks(saved));
    inputLine->paste();
    clipboard->setText(saved);
}

void MainWindow::chooseCaptureFile()
{
    const qsizetype slash = sessionSettings.captureFileName.lastIndexOf('/');
    captureFileDialog.InitialDir = slash < 0 ? QString() : sessionSettings.captureFileName.left(slash + 1);
    if (captureFileDialog.Execute()) {
        sessionSettings.captureFileName = captureFileDialog.FileName;
        optionsDialog->captureFileEdit->setText(sessionSettings.captureFileName);
    } else {
        optionsDialog->setFileEditUsable(false);
        optionsDialog->captureBox->setChecked(false);
    }
}

// The main window's data path: sending typed lines, showing and capturing received data, the
// converted paste.
#include "app/MainWindow.h"

#include "app/LineEscapes.h"

#include "controls/InputLine.h"
#include "controls/TranscriptAccessible.h"
#include "controls/TranscriptView.h"
#include "dialogs/OptionsDialog.h"
#include "net/SocketComponent.h"
#include "settings/SessionSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>

#include <utility>

bool MainWindow::sendTypedLine()
{
    if (!isConnected()) {
        addTranscriptLine("*** Not connected", TranscriptColour::Black);
        addTranscriptLine("-", TranscriptColour::Black);
        inputLine->clear();
        return false;
    }
    if (hexInputAction->isChecked())
        return sendHexLine();
    // The line's only copy from here on: appended to and expanded in place. Without escapes the
    // history keeps the typed part of what is sent, sharing its buffer; with them it keeps the
    // typed text, and the expansion works on a copy.
    QByteArray line = inputLine->utf8();
    inputLine->clear();
    const qsizetype typed = line.size();
    const bool escaped = line.contains("\\n") || line.contains("\\r");
    if (escaped)
        history_.add(line);
    if (sessionSettings.addCrLf)
        line += lineEndingBytes(sessionSettings.lineEnding);
    line = expandLineEscapes(std::move(line));
    if (!escaped)
        history_.add(line, typed);
    // The line shows what goes out while the send runs (an error box may open meanwhile).
    inputLine->setUtf8(line);
    socket->sendText(line);
    transcript->addLine(line, TranscriptColour::Green);
    inputLine->clear();
    return true;
}

void MainWindow::onDataAvailable(int)
{
    // While the transcript's file or the capture lags behind, the bytes wait in the kernel and TCP
    // slows the sender (over TLS, behind at most a receive's worth of plaintext).
    if (transcript->writesBehind() || captureWriter_.behind())
        return;
    const QByteArray chunk = socket->receiveText();
    // The new line is brought into view; a selection the user is making is left alone, so that
    // text can be copied while the peer keeps sending.
    transcript->addLine(chunk, TranscriptColour::Navy);
    receivedAnnouncer->entryAdded(transcript->entryCount() - 1);
    answerAutomatically(chunk);
    // The switch and the name as they are now: a change takes effect at the next chunk.
    if (optionsDialog->captureEnabled())
        captureWriter_.append(sessionSettings.captureFileName, chunk);
}

// One line where a hole in the file begins, one where it ends; told when the writer gets there,
// a moment after the chunk's own entry.
void MainWindow::takeCaptureProgress()
{
    for (const CaptureFile::Change& change : captureWriter_.takeChanges()) {
        if (change.kind == CaptureFile::Change::Failed)
            addTranscriptLine("*** Capture failed: " + change.reason, TranscriptColour::Red);
        else if (change.kind == CaptureFile::Change::Resumed)
            addTranscriptLine("*** Capture resumed", TranscriptColour::Black);
    }
    if (!captureWriter_.behind())
        resumeReceiving();
}

// The read left untaken above comes again, the close or reset behind those bytes only after
// them. Still behind, it is left again.
void MainWindow::resumeReceiving() { socket->resumeReceiving(); }

void MainWindow::pasteConverted()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText())
        return;
    inputLine->insertUtf8(escapeLineBreaks(clipboard->text().toUtf8()));
}

void MainWindow::chooseCaptureFile()
{
    const qsizetype slash = sessionSettings.captureFileName.lastIndexOf('/');
    captureFileDialog.setDirectory(slash < 0 ? QString()
                                             : sessionSettings.captureFileName.left(slash + 1));
    if (captureFileDialog.exec()) {
        sessionSettings.captureFileName = captureFileDialog.selectedFile();
        optionsDialog->setCaptureFileName(sessionSettings.captureFileName);
    } else {
        optionsDialog->setCaptureFileNameUsable(false);
        optionsDialog->setCaptureEnabled(false);
    }
}

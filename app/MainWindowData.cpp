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

bool TForm1::Edit1KeyPress()
{
    if (!Connected) {
        AddTranscriptLine("*** Not connected", TranscriptColour::Black);
        AddTranscriptLine("-", TranscriptColour::Black);
        Edit1->clear();
        return false;
    }
    QString text = Edit1->text();
    if (sessionSettings.addCrLf)
        text += "\r\n";
    text = ExpandLineEscapes(text);
    // The line shows what goes out while the send runs (an error box may open meanwhile).
    Edit1->setText(text);
    const QByteArray line = text.toUtf8();
    Sockets1->SetText(line);
    RichEdit1->AddLine(line, TranscriptColour::Green);
    Edit1->clear();
    return true;
}

void TForm1::Sockets1DataAvailable(int)
{
    const QByteArray chunk = Sockets1->GetText();
    // The new line is brought into view; a selection the user is making is left alone, so that
    // text can be copied while the peer keeps sending.
    RichEdit1->AddLine(chunk, TranscriptColour::Navy);
    if (!Form4->CheckBox2->isChecked())
        return;
    if (const auto failure = Capture.Append(sessionSettings.captureFileName, chunk))
        AddTranscriptLine("*** Capture failed: " + *failure, TranscriptColour::Red);
}

void TForm1::ConvPasteClick()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText())
        return;
    const QString saved = clipboard->text();
    clipboard->setText(EscapeLineBreaks(saved));
    Edit1->paste();
    clipboard->setText(saved);
}

void TForm1::Setfilename()
{
    const qsizetype slash = sessionSettings.captureFileName.lastIndexOf('/');
    SaveDialog1.InitialDir = slash < 0 ? QString() : sessionSettings.captureFileName.left(slash + 1);
    if (SaveDialog1.Execute()) {
        sessionSettings.captureFileName = SaveDialog1.FileName;
        Form4->Edit1->setText(sessionSettings.captureFileName);
    } else {
        Form4->SetEditUsable(false);
        Form4->CheckBox2->setChecked(false);
    }
}

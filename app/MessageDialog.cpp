// The dialog that edits a saved message.
#include "app/MessageDialog.h"

#include "app/HexInput.h"
#include "controls/InputLine.h"
#include "platform/ui/Ui.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <limits>

MessageDialog::MessageDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("messageDialog");
    setWindowTitle("Saved message");
    auto* form = new QFormLayout(this);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName("messageNameEdit");
    form->addRow("Name:", nameEdit);
    hexBox = new QCheckBox("Bytes in hex (sent as they are, without a line ending)", this);
    hexBox->setObjectName("messageHexBox");
    form->addRow(hexBox);
    contentLine = new InputLine(this);
    contentLine->setObjectName("messageContentLine");
    contentLine->setMaxLength(std::numeric_limits<int>::max());
    contentLine->setMinimumWidth(320);
    contentLine->setToolTip("Text with the input line's escapes: \\n for CR, \\r for LF");
    form->addRow("Content:", contentLine);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("messageButtons");
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &MessageDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MessageDialog::reject);
    connect(contentLine, &QLineEdit::textEdited, this, [this] { contentEdited_ = true; });
    // Switching between text and hex shows the same bytes the other way.
    connect(hexBox, &QCheckBox::toggled, this, [this] {
        contentEdited_ = true;
        if (hexBox->isChecked()) {
            contentLine->setText(QString::fromLatin1(contentLine->utf8().toHex(' ')));
            return;
        }
        const auto parsed = parseHexLine(contentLine->text());
        if (const auto* bytes = std::get_if<QByteArray>(&parsed))
            contentLine->setUtf8(*bytes);
    });
}

void MessageDialog::setMessage(const SavedMessage& message)
{
    edited_ = message;
    nameEdit->setText(message.name);
    const QSignalBlocker blocker(hexBox);
    hexBox->setChecked(message.hex);
    showContent();
    contentEdited_ = false;
}

void MessageDialog::showContent()
{
    if (edited_.hex)
        contentLine->setText(QString::fromLatin1(edited_.bytes.toHex(' ')));
    else
        contentLine->setUtf8(edited_.bytes);
}

void MessageDialog::accept()
{
    SavedMessage result = edited_;
    result.name = nameEdit->text();
    result.hex = hexBox->isChecked();
    if (contentEdited_) {
        if (result.hex) {
            const auto parsed = parseHexLine(contentLine->text());
            if (const auto* error = std::get_if<HexLineError>(&parsed)) {
                ui::messageBox("Not a hex line: " + error->reason, "Vastel", ui::Icon::Warning,
                               ui::Buttons::Ok);
                return;
            }
            result.bytes = std::get<QByteArray>(parsed);
        } else {
            result.bytes = contentLine->utf8();
        }
    }
    edited_ = result;
    QDialog::accept();
}

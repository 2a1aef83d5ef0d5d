// The dialog that asks Send File over UDP for its datagrams' size.
#include "app/DatagramSizeDialog.h"

#include "platform/ui/Ui.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

DatagramSizeDialog::DatagramSizeDialog(const QString& fileName, int size, int longest,
                                       const QString& family, QWidget* parent)
    : QDialog(parent), size_(size), longest_(longest), family_(family)
{
    setObjectName("datagramSizeDialog");
    setWindowTitle("Send file over UDP");
    auto* form = new QFormLayout(this);
    auto* about = new QLabel(QString("%1 goes out one datagram per part, the last one shorter.")
                                 .arg(QFileInfo(fileName).fileName()),
                             this);
    about->setObjectName("datagramSizeLabel");
    form->addRow(about);
    sizeEdit = new QLineEdit(QString::number(size), this);
    sizeEdit->setObjectName("datagramSizeEdit");
    sizeEdit->setToolTip(QString("1 to %1 bytes over %2").arg(longest).arg(family));
    auto* sizeLabel = new QLabel("Bytes per &datagram:", this);
    sizeLabel->setBuddy(sizeEdit);
    form->addRow(sizeLabel, sizeEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("datagramSizeButtons");
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DatagramSizeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DatagramSizeDialog::reject);
    sizeEdit->selectAll();
}

void DatagramSizeDialog::accept()
{
    const QString text = sizeEdit->text().trimmed();
    bool number = !text.isEmpty();
    for (const QChar c : text)
        number = number && c.isDigit() && c.unicode() < 128;
    // Digits too many for a number are too many bytes all the same.
    bool fits = false;
    const qulonglong bytes = number ? text.toULongLong(&fits) : 0;
    QString refusal;
    if (!number)
        refusal = QString("\"%1\" is not a number of bytes: give 1 to %2").arg(text).arg(longest_);
    else if (fits && bytes == 0)
        refusal = QString("A datagram of 0 bytes carries nothing of the file: give 1 to %1")
                      .arg(longest_);
    else if (!fits || bytes > qulonglong(longest_))
        refusal = QString("%1 bytes are more than one UDP datagram carries over %2 (%3)")
                      .arg(text)
                      .arg(family_)
                      .arg(longest_);
    if (!refusal.isEmpty()) {
        ui::messageBox(refusal, "Vastel", ui::Icon::Warning, ui::Buttons::Ok);
        sizeEdit->setFocus();
        sizeEdit->selectAll();
        return;
    }
    size_ = int(bytes);
    QDialog::accept();
}

// The modeless find dialog: a text edit and find Next, which stays disabled while the text is
// empty.
#include "dialogs/FindDialog.h"
#include "controls/AccessibleNames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent),
      findEdit(new QLineEdit(this)),
      findNextButton(new QPushButton("&Find Next", this))
{
    setWindowTitle("Find");
    setModal(false);
    findEdit->setObjectName("findEdit");
    findNextButton->setObjectName("findNextButton");
    findNextButton->setDefault(true);
    findNextButton->setEnabled(false);

    auto* label = new QLabel("Fi&nd what:", this);
    label->setBuddy(findEdit);
    auto* row = new QHBoxLayout(this);
    row->addWidget(label);
    row->addWidget(findEdit, 1);
    row->addWidget(findNextButton);

    connect(findEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { findNextButton->setEnabled(!text.isEmpty()); });
    connect(findNextButton, &QPushButton::clicked, this, &FindDialog::find);
    nameControlsFromCaptions(this);
}

QString FindDialog::findText() const { return findEdit->text(); }

void FindDialog::setFindText(const QString& text) { findEdit->setText(text); }

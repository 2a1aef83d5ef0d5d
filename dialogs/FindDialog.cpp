// The modeless find dialog: a text edit and Find Next, which stays disabled while the text is empty.
#include "dialogs/FindDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent), FindEdit(new QLineEdit(this)), FindNextButton(new QPushButton("&Find Next", this))
{
    setWindowTitle("Find");
    setModal(false);
    FindEdit->setObjectName("FindEdit");
    FindNextButton->setObjectName("FindNextButton");
    FindNextButton->setDefault(true);
    FindNextButton->setEnabled(false);

    auto* label = new QLabel("Fi&nd what:", this);
    label->setBuddy(FindEdit);
    auto* row = new QHBoxLayout(this);
    row->addWidget(label);
    row->addWidget(FindEdit, 1);
    row->addWidget(FindNextButton);

    connect(FindEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { FindNextButton->setEnabled(!text.isEmpty()); });
    connect(FindNextButton, &QPushButton::clicked, this, &FindDialog::Find);
}

QString FindDialog::FindText() const { return FindEdit->text(); }

void FindDialog::SetFindText(const QString& text) { FindEdit->setText(text); }

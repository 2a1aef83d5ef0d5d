// The find bar: Enter finds the next match, Shift+Enter the previous one, Esc hides the bar.
#include "controls/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

FindBar::FindBar(QWidget* parent)
    : QWidget(parent),
      findEdit(new QLineEdit(this)),
      nextButton(new QToolButton(this)),
      previousButton(new QToolButton(this)),
      matchCaseBox(new QCheckBox("Match cas&e", this)),
      statusLabel(new QLabel(this)),
      closeButton(new QToolButton(this))
{
    setObjectName("findBar");
    setAccessibleName("Find bar");
    findEdit->setObjectName("findEdit");
    findEdit->setAccessibleName("Find");
    findEdit->setPlaceholderText("Find");
    findEdit->installEventFilter(this);
    nextButton->setObjectName("findNextButton");
    nextButton->setText("Next");
    nextButton->setAccessibleName("Find next");
    nextButton->setToolTip("Next match (Enter)");
    previousButton->setObjectName("findPreviousButton");
    previousButton->setText("Previous");
    previousButton->setAccessibleName("Find previous");
    previousButton->setToolTip("Previous match (Shift+Enter)");
    matchCaseBox->setObjectName("matchCaseBox");
    matchCaseBox->setAccessibleName("Match case");
    statusLabel->setObjectName("findStatusLabel");
    // Its text is what a reader reads, so it has no name of its own. Room for "not found" is kept
    // while the text comes and goes, so the text field keeps its width.
    statusLabel->setFixedWidth(statusLabel->fontMetrics().horizontalAdvance("not found") + 4);
    closeButton->setObjectName("findCloseButton");
    closeButton->setText("Close");
    closeButton->setAccessibleName("Close find bar");
    closeButton->setToolTip("Close (Esc)");
    for (QWidget* control :
         std::initializer_list<QWidget*>{nextButton, previousButton, matchCaseBox, closeButton})
        control->setFocusPolicy(Qt::NoFocus);  // typing stays in the text field

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(findEdit, 1);
    row->addWidget(nextButton);
    row->addWidget(previousButton);
    row->addWidget(matchCaseBox);
    row->addWidget(statusLabel);
    row->addWidget(closeButton);

    connect(findEdit, &QLineEdit::textChanged, this, &FindBar::changed);
    connect(matchCaseBox, &QCheckBox::toggled, this, &FindBar::changed);
    connect(nextButton, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(previousButton, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::close);
    hide();
}

QString FindBar::text() const { return findEdit->text(); }

bool FindBar::matchCase() const { return matchCaseBox->isChecked(); }

void FindBar::setStatus(const QString& text) { statusLabel->setText(text); }

void FindBar::open()
{
    show();
    findEdit->selectAll();
    findEdit->setFocus();
}

void FindBar::close()
{
    hide();
    emit closed();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                emit previousRequested();
            else
                emit nextRequested();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

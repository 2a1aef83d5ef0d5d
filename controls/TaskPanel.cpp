// A task's progress bar and Cancel button for the status bar.
#include "controls/TaskPanel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QToolButton>

TaskPanel::TaskPanel(const char* name, const char* barName, const char* cancelName,
                     const QString& what, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 0, 0);
    row->setSpacing(2);
    bar = new QProgressBar(this);
    bar->setObjectName(barName);
    bar->setAccessibleName(what);
    bar->setRange(0, 100);
    row->addWidget(bar, 1);
    cancelButton = new QToolButton(this);
    cancelButton->setObjectName(cancelName);
    cancelButton->setText("Cancel");
    cancelButton->setAccessibleName("Cancel: " + what);
    row->addWidget(cancelButton);
    connect(cancelButton, &QToolButton::clicked, this, &TaskPanel::cancelRequested);
    hide();
}

void TaskPanel::begin(const QString& toolTip, bool measured)
{
    bar->setRange(0, measured ? 100 : 0);
    bar->setValue(0);
    setToolTip(toolTip);
    active_ = true;
}

void TaskPanel::setPercent(int percent) { bar->setValue(percent); }

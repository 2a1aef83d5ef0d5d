// A file-save dialog component: its settings, and the name last confirmed in it.
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

class TSaveDialog {
public:
    QString Title;
    QStringList Filters;   // Qt filter strings; the first is selected when the dialog opens
    QString DefaultExt;    // added to a name typed without an extension
    QString InitialDir;    // empty: the dialog's own default folder
    QString FileName;      // the full name last confirmed; the dialog's file-name box starts with it
    int FilterIndex = 0;   // the filter chosen when FileName was confirmed

    // Runs the dialog modally; true when a file was confirmed (then in FileName).
    bool Execute();
};

}  // namespace ui

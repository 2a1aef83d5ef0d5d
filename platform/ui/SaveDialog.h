// A file-save dialog component: its settings, and the name last confirmed in it.
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

class SaveDialog {
public:
    void setTitle(const QString& title) { title_ = title; }
    // Qt filter strings; the first is selected when the dialog opens.
    void setNameFilters(const QStringList& filters) { filters_ = filters; }
    // Added to a name typed without an extension.
    void setDefaultSuffix(const QString& suffix) { defaultSuffix_ = suffix; }
    // Empty: the dialog's own default folder.
    void setDirectory(const QString& folder) { folder_ = folder; }

    // Runs the dialog modally; true when a file was confirmed (then selectedFile()).
    bool exec();
    // The full name last confirmed; the dialog's file-name box starts with it.
    QString selectedFile() const { return selectedFile_; }
    // The index of the filter chosen when that name was confirmed.
    int selectedFilter() const { return selectedFilter_; }

private:
    QString title_;
    QStringList filters_;
    QString defaultSuffix_;
    QString folder_;
    QString selectedFile_;
    int selectedFilter_ = 0;
};

}  // namespace ui

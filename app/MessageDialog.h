// The dialog that edits a saved message: its name, text or hex, and its content.
#pragma once

#include "settings/SavedMessages.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class InputLine;

class MessageDialog : public QDialog {
    Q_OBJECT

public:
    explicit MessageDialog(QWidget* parent = nullptr);

    void setMessage(const SavedMessage& message);
    // The message as edited; a content left untouched keeps its bytes exactly.
    SavedMessage message() const { return edited_; }

    // Checks the content before closing: hex that is not hex is told, and the dialog stays.
    void accept() override;

private:
    void showContent();

    QLineEdit* nameEdit = nullptr;
    QCheckBox* hexBox = nullptr;
    InputLine* contentLine = nullptr;
    SavedMessage edited_;
    bool contentEdited_ = false;
};

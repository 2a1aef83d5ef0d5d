// The dialog that edits an automatic reply rule: what to look for in the received data, and the
// reply.
#pragma once

#include "settings/SavedMessages.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class InputLine;

class ReplyRuleDialog : public QDialog {
    Q_OBJECT

public:
    explicit ReplyRuleDialog(QWidget* parent = nullptr);

    void setRule(const ReplyRule& rule);
    ReplyRule rule() const { return edited_; }

    // A pattern that cannot be used (a regular expression that does not compile, hex that is not
    // hex) or a reply in hex that is not hex is told, and the dialog stays with the rule unsaved.
    void accept() override;

private:
    QComboBox* matchBox = nullptr;
    QLineEdit* patternEdit = nullptr;
    QCheckBox* replyHexBox = nullptr;
    InputLine* replyLine = nullptr;
    ReplyRule edited_;
};

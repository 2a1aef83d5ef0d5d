// A small modeless find dialog: the text to look for and a find Next button, nothing else.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    QString findText() const;
    void setFindText(const QString& text);

signals:
    // The user asked for the next match.
    void find();

private:
    QLineEdit* findEdit;
    QPushButton* findNextButton;
};

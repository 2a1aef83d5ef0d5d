// A small modeless find dialog: the text to look for and a Find Next button, nothing else.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    QString FindText() const;
    void SetFindText(const QString& text);

    QLineEdit* FindEdit;
    QPushButton* FindNextButton;

signals:
    // The user asked for the next match.
    void Find();
};

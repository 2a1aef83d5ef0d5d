// The about box: product name, version, the maker's credit line with a mail link, and the home page link.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TDRLabel;
class TURLLabel;

class TAbout_Form : public QDialog {
    Q_OBJECT
public:
    explicit TAbout_Form(QWidget* parent = nullptr);

    // Shows the about box modally; returns when it has closed.
    int ShowModal();

    // Asks the desktop to open a mail to the maker with a fixed subject.
    void DRLabel1Click();

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    TDRLabel* DRLabel1;
    QLabel* Label3;
    TURLLabel* URLLabel1;
    QFrame* Bevel1;
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateLabels();
    void CreateLinks();
    void CreateButton();
};

// The about box: product name, version, the maker's credit line with a mail link, and the home page
// link.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class RaisedLabel;
class LinkLabel;

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    // Shows the about box modally; returns when it has closed.
    int showModal();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createLabels();
    void createLinks();
    void createButton();

    // Asks the desktop to open a mail to the maker with a fixed subject.
    void mailMaker();

    QLabel* programPicture;
    QLabel* productLabel;
    QLabel* versionLabel;
    RaisedLabel* creditLabel;
    QLabel* homePageLabel;
    LinkLabel* homePageLink;
    QFrame* bevel;
    QPushButton* okButton;
};

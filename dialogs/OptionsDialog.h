// The options dialog: CR LF on sent lines, the save-to-file box (the capture switch) and the capture file.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm4 : public QDialog {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);

    // Sets the controls from the session settings (FormShow), shows the dialog centred on the
    // screen and waits: QDialog::Accepted after OK, Rejected after Esc or the close box.
    int ShowModal();

    void FormShow();
    // Runs on every change of the save-to-file box, by the user or from code.
    void CheckBox2Click();
    void Button1Click();
    void Edit1DblClick();
    void BitBtn1Click();
    void Label1Click();
    void Label1DblClick();

    // Makes the file-name edit usable (enabled, window background) or not (disabled, button face).
    void SetEditUsable(bool usable);

    // The main window's file choice: runs its file-save dialog and writes the outcome into
    // the session's capture file name and into this dialog's controls.
    std::function<void()> Setfilename;

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // the CR LF box
    QLabel* Label1 = nullptr;        // the second line of the CR LF box's caption
    QCheckBox* CheckBox2 = nullptr;  // the save-to-file box
    QLineEdit* Edit1 = nullptr;      // the file name
    QPushButton* Button1 = nullptr;  // "..."
    QPushButton* BitBtn1 = nullptr;  // OK

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createFileControls();
    bool label1MouseEvent(QEvent* event);

    // A click on the label is a press and a release on it; the release that ends a double-click
    // follows no press, so a double-click toggles twice in all.
    bool label1Pressed = false;
};

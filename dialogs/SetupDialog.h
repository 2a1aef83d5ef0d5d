// The setup dialog: the host and the port of the next session, saved with the other settings on OK.
#pragma once

#include <QDialog>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TForm5;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    // Builds the controls and fills the edits from the session settings (FormCreate).
    explicit TForm2(QWidget* parent = nullptr);
    // Saves the settings from the edits (FormDestroy); a refused save is shown in the error box.
    ~TForm2() override;

    // Shows the dialog centred on the screen and waits: QDialog::Accepted after OK, Rejected after
    // Esc or the close box.
    int ShowModal();

    // OK: saves the settings, then takes the edits over as the session's host and port; a refused
    // save is shown and the edits are not taken over. The dialog closes with OK either way.
    void BitBtn1Click();
    // Double-click in the port edit: shows the services dialog, then puts PickedPort into the edit.
    void Edit1DblClick();

    // The services dialog is made after this one; the program entry hands it over here.
    void AttachServices(TForm5* services) { Form5 = services; }

    QLabel* Image1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* Edit2 = nullptr;  // the host
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // the port
    QPushButton* BitBtn1 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void FormCreate();
    void FormDestroy();

    TForm5* Form5 = nullptr;
};

// The setup dialog: the host and the port of the next session, saved with the other settings on OK.
#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class ServicesDialog;

class SetupDialog : public QDialog {
    Q_OBJECT

public:
    // Builds the controls and fills the edits from the session settings (fillFromSettings).
    explicit SetupDialog(QWidget* parent = nullptr);
    // Saves the settings from the edits (saveOnClose); a refused save is shown in the error box.
    ~SetupDialog() override;

    // Shows the dialog centred on the screen and waits: QDialog::Accepted after OK, Rejected after
    // Esc or the close box.
    int showModal();

    // The services dialog is made after this one; the program entry hands it over here.
    void attachServices(ServicesDialog* services) { servicesDialog = services; }

    // The texts of the host edit and of the port edit, as typed.
    QString host() const;
    QString port() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void fillFromSettings();
    void saveOnClose();

    // OK: saves the settings, then takes the edits over as the session's host and port; a refused
    // save is shown and the edits are not taken over. The dialog closes with OK either way.
    void acceptSetup();
    // Double-click in the port edit: shows the services dialog, then puts pickedPort into the edit.
    void pickServicePort();

    QLabel* titlePicture = nullptr;
    QLineEdit* hostEdit = nullptr;
    QLineEdit* portEdit = nullptr;
    QGroupBox* hostBox = nullptr;
    QGroupBox* portBox = nullptr;
    QPushButton* okButton = nullptr;
    ServicesDialog* servicesDialog = nullptr;
};

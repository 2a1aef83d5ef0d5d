// The connection dialog: how sessions run beyond the setup's host and port (the protocol, TLS
// and the files a TLS listener presents, the line ending, keeping listening), one row per setting.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;

class ConnectionDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConnectionDialog(QWidget* parent = nullptr);

    // Sets the controls from the session settings, shows the dialog centred on the screen and
    // waits: QDialog::Accepted after OK (the controls taken over), Rejected after Cancel, Esc or
    // the close box (nothing taken over).
    int showModal();
    void fillFromSettings();

private:
    // A row of the form: a caption (with its access mark, for `buddy`) and the row's field. New
    // settings are new rows.
    void addRow(const QString& name, const QString& caption, QWidget* field, QWidget* buddy);
    // A file row: a path edit and its "..." chooser, which runs an open-file dialog.
    QLineEdit* addFileRow(const char* name, const QString& caption, const QString& chooserName,
                          const QString& dialogTitle);
    void chooseFile(QLineEdit* edit, const QString& dialogTitle);
    // "Use TLS" is usable only with TCP, and the file rows only while it is ticked too; with UDP a
    // line says why there is no TLS.
    void tlsToggled();
    // The bound on peers is usable only while "Keep listening" is ticked.
    void keepListeningToggled();
    void acceptConnection();

    QFormLayout* rows = nullptr;
    QComboBox* protocolBox = nullptr;
    QCheckBox* useTlsBox = nullptr;
    QLabel* noTlsReason = nullptr;
    QLineEdit* tlsCertificateEdit = nullptr;
    QLineEdit* tlsKeyEdit = nullptr;
    QComboBox* lineEndingBox = nullptr;
    QCheckBox* keepListeningBox = nullptr;
    QSpinBox* peerLimitBox = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

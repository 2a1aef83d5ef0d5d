// The options dialog: CR LF on sent lines, the save-to-file box (the capture switch) and the
// capture file.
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

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);

    // Sets the controls from the session settings (fillFromSettings), shows the dialog centred on
    // the screen and waits: QDialog::Accepted after OK, Rejected after Esc or the close box.
    int showModal();

    // Sets the controls from the session settings, as each showing does.
    void fillFromSettings();

    // The save-to-file box: whether received data goes to the capture file.
    bool captureEnabled() const;
    // Checks or unchecks the box as a click would: its change handler runs.
    void setCaptureEnabled(bool on);
    // Puts `path` into the file-name edit.
    void setCaptureFileName(const QString& path);
    // Makes the file-name edit usable (enabled, window background) or not (disabled, button face).
    void setCaptureFileNameUsable(bool usable);

    // The main window's file choice: runs its file-save dialog and writes the outcome into
    // the session's capture file name and into this dialog's controls.
    std::function<void()> chooseCaptureFile;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createFileControls();
    bool addCrLfLabelMouseEvent(QEvent* event);

    // Runs on every change of the save-to-file box, by the user or from code.
    void captureBoxChanged();
    void browseForCaptureFile();
    void chooseFromFileEdit();
    void acceptOptions();
    void addCrLfLabelClicked();
    void addCrLfLabelDoubleClicked();

    QLabel* titlePicture = nullptr;
    QCheckBox* addCrLfBox = nullptr;       // the CR LF box
    QLabel* addCrLfLabel = nullptr;        // the second line of the CR LF box's caption
    QCheckBox* captureBox = nullptr;       // the save-to-file box
    QLineEdit* captureFileEdit = nullptr;  // the file name
    QPushButton* browseButton = nullptr;   // "..."
    QPushButton* okButton = nullptr;       // OK

    // A click on the label is a press and a release on it; the release that ends a double-click
    // follows no press, so a double-click toggles twice in all.
    bool addCrLfLabelPressed_ = false;
    QGroupBox* optionsBox = nullptr;
};

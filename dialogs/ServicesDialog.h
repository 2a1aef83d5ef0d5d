// The services dialog: the built-in services list, its search, and picking a port from it.
#pragma once

#include <QDialog>
#include <QString>

class FindDialog;
class QAction;
class QGroupBox;
class QListWidget;
class QMenuBar;
class QPushButton;

// The port last picked in the services list; empty until the first pick of the run.
extern QString pickedPort;
// The row at which the next search step starts.
extern int searchPosition;

class ServicesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServicesDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; returns when it has closed.
    int showModal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createControls();
    void placeControls();
    void pick();

    void serviceListDoubleClicked();
    // 27 (Esc) closes without a pick; 13 (Enter) picks, then closes.
    void serviceListKeyPress(int key);
    void acceptPick();
    void openSearch();
    void findNext();

    QMenuBar* menu;
    QAction* searchAction;
    QWidget* client;  // the client area below the menu bar
    QGroupBox* servicesBox;
    QListWidget* serviceList;
    QPushButton* okButton;
    FindDialog* findDialog;
};

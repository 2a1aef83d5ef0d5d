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
extern QString PickedPort;
// The row at which the next search step starts.
extern int SearchPosition;

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    // Shows the dialog modally; returns when it has closed.
    int ShowModal();

    void ListBox1DblClick();
    // 27 (Esc) closes without a pick; 13 (Enter) picks, then closes.
    void ListBox1KeyPress(int key);
    void BitBtn1Click();
    void Search1Click();
    void FindDialog1Find();

    QMenuBar* MainMenu1;
    QAction* Search1;
    QWidget* Client;  // the client area below the menu bar
    QGroupBox* GroupBox1;
    QListWidget* ListBox1;
    QPushButton* BitBtn1;
    FindDialog* FindDialog1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreateControls();
    void PlaceControls();
    void Pick();
};

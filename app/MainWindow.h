// The main window: commands, session control, the transcript, the input line and the status bar.
#pragma once

#include "app/CaptureFile.h"
#include "platform/ui/SaveDialog.h"

#include <QColor>
#include <QMainWindow>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QWheelEvent;
class TAbout_Form;
class TForm2;
class TForm4;
class TForm5;
class TSockets;
class TranscriptView;

// True while a session is established (outgoing or accepted).
extern bool Connected;

// The transcript's four colours.
namespace TranscriptColour {
inline const QColor Black{0, 0, 0};
inline const QColor Navy{0, 0, 128};
inline const QColor Green{0, 128, 0};
inline const QColor Red{255, 0, 0};
}  // namespace TranscriptColour

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The dialogs are made after the main window; the program entry hands them over here.
    void AttachDialogs(TForm2* setup, TAbout_Form* about, TForm4* options, TForm5* services);

    void SetCommandState(bool connect, bool listen, bool cancel, bool setup);
    void AddTranscriptLine(const QString& text, const QColor& colour);
    // Runs the capture-file dialog and writes the outcome into the options dialog.
    void Setfilename();

    // Commands.
    void ToolButton1Click();  // Connect
    void ToolButton2Click();  // Listen
    void ToolButton3Click();  // Cancel
    void ToolButton4Click();  // IP Setup, then the command state follows the fields
    void IPSetup1Click();     // IP Setup only
    void Preferences1Click();
    void Services1Click();
    void About1Click();
    void Exit1Click();
    void Copy1Click();
    void ConvPasteClick();

    // Controls, named as the design names them.
    QToolBar* ToolBar1 = nullptr;
    TSockets* Sockets1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Connect1 = nullptr;
    QAction* Listen1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Cancel1 = nullptr;
    QMenu* Settings1 = nullptr;
    QAction* IPSetup1 = nullptr;
    QAction* Preferences1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Services1 = nullptr;
    QAction* About1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton11 = nullptr;
    QToolButton* ToolButton10 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TranscriptView* RichEdit1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Copy1 = nullptr;
    QMenu* Edit1PopupMenu = nullptr;
    QAction* ConvPaste = nullptr;
    QLabel* StatusPanel[3] = {};
    ui::TSaveDialog SaveDialog1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createCentralArea();
    void createStatusBar();
    void createSocket();
    void createSaveDialog();
    void FormCreate();

    // Session control.
    void SetupError();
    QString ResolveHost(const QString& name);
    void SetIdleState();
    void SetBusyState();
    void SetIdleStatusTexts();
    void Sockets1SessionConnected(int socket);
    void Sockets1SessionAvailable(int socket);
    void Sockets1SessionClosed(int socket);
    void Sockets1ErrorOccurred(int socket, int error, const QString& message);

    // The data path.
    bool Edit1KeyPress();
    void Sockets1DataAvailable(int socket);

    TForm2* Form2 = nullptr;
    TAbout_Form* About_Form = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
    CaptureFile Capture;
    // Counts sessions ended by the error policy, so a command can tell that one ended inside it.
    int sessionsEndedByError_ = 0;
    // A wheel event travels up the parent chain; it scrolls the transcript once.
    const QWheelEvent* lastWheel_ = nullptr;
    quint64 lastWheelStamp_ = 0;
};

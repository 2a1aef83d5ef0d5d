// A second reference for the start-up benchmark: a stock Qt main window that draws text, with a
// one-menu menu bar, a line edit and a status bar label, built with the same Qt and flags. It shows
// what any window with text costs beyond the bare one: the font configuration, the font database,
// the first font engines and the desktop-menu and accessibility lookups on the session bus.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("text");
    window.menuBar()->addMenu("&File");
    window.setCentralWidget(new QLineEdit);
    window.statusBar()->addWidget(new QLabel("Ready"));
    window.resize(589, 400);
    window.show();
    return QApplication::exec();
}

// The reference for the start-up benchmark: a bare Qt main window, built with the same Qt and
// flags.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("bare");
    window.resize(589, 400);
    window.show();
    return QApplication::exec();
}

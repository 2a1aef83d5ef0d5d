// Benchmark: a 50 MB line pasted into the window's input line and sent with Enter, beside the stock
// line edit's paste.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "controls/InputLine.h"
#include "controls/TranscriptView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>

namespace {

// The time a key press takes to handle and paint, in seconds.
double Press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QElapsedTimer timer;
    timer.start();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
    target->repaint();
    return timer.nsecsElapsed() / 1e9;
}

// Runs the event loop until `done`, or 60 s; the longest gap between the ticks of a 10 ms timer.
double LongestGapUntil(const std::function<bool()>& done)
{
    double longest = 0;
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick, total;
    sinceTick.start();
    total.start();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (done() || total.elapsed() > 60000)
            loop.quit();
    });
    ticks.start(10);
    loop.exec();
    return longest;
}

struct Memory {
    qint64 before = 0;
    qint64 peak = 0;
    double overLine(qint64 line) const { return double(peak - before) / double(line); }
};

Memory StartMemory()
{
    ResetPeakMemory();
    return {StatusBytes("VmRSS:"), 0};
}

void EndMemory(Memory& memory) { memory.peak = StatusBytes("VmHWM:"); }

}  // namespace

// pasted_line [MB]: a line of 50 MB (or the size given) on the clipboard, pasted with Ctrl+V into
// the program's input line while connected to nc -l on 127.0.0.1, then sent with Enter; the same
// paste into a stock QLineEdit as the reference. Memory is the peak resident memory over what was
// resident before the paste, the clipboard's own copy of the text (UTF-16) included in neither.
int main(int argc, char** argv)
{
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 50) * 1000 * 1000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ui::Application app(argc, argv);
    UnattendedUi unattended;
    ui::setHandler(&unattended);

    const QByteArray pattern =
        "The quick brown fox jumps over the lazy dog; gr\xc3\xb6\xc3\x9f"
        "e 0123456789 ";
    const QByteArray line = pattern.repeated(size / pattern.size() + 1).first(size);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(line));

    const QString received = home.filePath("received.bin");
    const std::uint16_t port = FreeLoopbackPort();
    QProcess nc;
    if (!StartNcListener(nc, port, received))
        return 1;
    QThread::msleep(200);
    sessionSettings.addCrLf = true;
    saveSettings(QString::number(port), "127.0.0.1");

    double paste = 0, enter = 0, gap = 0;
    bool whole = false;
    Memory ours;
    {
        ProgramWindows windows;
        MainWindow* window = windows.mainWindow;
        window->show();
        window->findChild<QAction*>("connectAction")->trigger();
        LongestGapUntil([&] { return window->isConnected(); });
        ours = StartMemory();
        paste = Press(window->findChild<InputLine*>("inputLine"), Qt::Key_V, Qt::ControlModifier);
        enter = Press(window->findChild<InputLine*>("inputLine"), Qt::Key_Return, Qt::NoModifier);
        // Until the window is idle again: the line has gone out and its entry is laid out.
        const TranscriptView* transcript = window->findChild<TranscriptView*>("transcript");
        gap = LongestGapUntil(
            [&] { return FileSize(received) >= line.size() + 2 && transcript->rowsCounted(); });
        EndMemory(ours);
        QFile file(received);
        whole = file.open(QIODevice::ReadOnly) && file.readAll() == line + "\r\n";
    }
    nc.kill();
    nc.waitForFinished();

    Memory stock;
    double stockPaste = 0;
    {
        QLineEdit edit;
        edit.setMaxLength(std::numeric_limits<int>::max());
        edit.show();
        stock = StartMemory();
        stockPaste = Press(&edit, Qt::Key_V, Qt::ControlModifier);
        EndMemory(stock);
    }

    std::printf("a %.0f MB line (UTF-8) pasted with Ctrl+V, then Enter, offscreen\n", size / 1e6);
    std::printf(
        "  vastel input line: paste %.3f s, Enter %.3f s, then the longest gap of a 10 ms timer "
        "%.1f ms until the window is idle again (sent, entry laid out)%s\n",
        paste, enter, gap, whole ? "" : " (NOT RECEIVED WHOLE)");
    std::printf("  vastel peak memory over the line: %.1f MB (%.2f x the line)\n",
                (ours.peak - ours.before) / 1e6, ours.overLine(line.size()));
    std::printf(
        "  stock QLineEdit:   paste %.3f s, peak memory over the line %.1f MB (%.2f x the line)\n",
        stockPaste, (stock.peak - stock.before) / 1e6, stock.overLine(line.size()));
    std::printf("ratio: %.3f (paste time, vastel / stock QLineEdit)\n",
                stockPaste > 0 ? paste / stockPaste : 0);
    return whole ? 0 : 1;
}

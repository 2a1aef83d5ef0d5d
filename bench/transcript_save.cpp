// Benchmark: a transcript of 80-byte lines saved through the window's Save, beside cp and dd of
// the saved file, with the longest the event loop went unanswered meanwhile.
//
// Usage: transcript_save [MiB] [--pcap]   (default 1024 MiB, as text)
// With --pcap the lines belong to a session with nc -l on 127.0.0.1 and are saved as a capture.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "controls/TranscriptView.h"
#include "platform/ui/Application.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The program's boxes answered OK, and its file dialog with one name.
class SavingUi : public UnattendedUi {
public:
    explicit SavingUi(QString path) : path_(std::move(path)) {}
    std::optional<ui::SavedFile> saveFileName(const ui::SaveFileRequest&) override
    {
        return ui::SavedFile{path_, 0};
    }

private:
    QString path_;
};

// Lines of 80 bytes, CR LF included, sent and received by turns, until `bytes`; the event loop
// runs whenever the transcript's file falls behind, as it would while a socket waits.
void Fill(TranscriptView* transcript, qint64 bytes)
{
    QByteArray line = QByteArray(72, 'l') + "\r\n";
    for (qint64 added = 0, n = 0; added < bytes; added += 80, ++n) {
        transcript->addLine(QByteArray::number(n % 1000000).rightJustified(6, '0') + line,
                            n % 2 ? TranscriptColour::Navy : TranscriptColour::Green);
        if (n % 4096 == 0)
            while (transcript->writesBehind())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    while (transcript->writesBehind())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

struct Save {
    double seconds = 0;
    double longestGapMs = 0;  // between the ticks of a 1 ms timer
};

// Ctrl+S's action, run from the event loop, until the save panel goes away.
Save SaveThroughWindow(MainWindow* window)
{
    auto* panel = window->findChild<QWidget*>("savePanel");
    Save save;
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer total, sinceTick;
    bool started = false;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        save.longestGapMs = std::max(save.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (!started) {
            started = true;
            total.start();
            window->findChild<QAction*>("saveTranscriptAction")->trigger();
        } else if (panel->isHidden()) {
            save.seconds = total.nsecsElapsed() / 1e9;
            loop.quit();
        }
    });
    sinceTick.start();
    ticks.start(1);
    loop.exec();
    return save;
}

double Seconds(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(program, arguments);
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool pcap = argc > 2 && QByteArray(argv[2]) == "--pcap";
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    ui::Application app(argc, argv);
    const QString saved = home.filePath(pcap ? "transcript.pcap" : "transcript.txt");
    SavingUi answers(saved);
    ui::setHandler(&answers);

    QProcess nc;
    if (pcap) {
        const std::uint16_t port = FreeLoopbackPort();
        if (!StartNcListener(nc, port, QProcess::nullDevice()))
            return 1;
        QThread::msleep(200);
        saveSettings(QString::number(port), "127.0.0.1");
    }
    ProgramWindows windows;
    MainWindow* window = windows.mainWindow;
    window->show();
    if (pcap) {
        window->findChild<QAction*>("connectAction")->trigger();
        QElapsedTimer waited;
        waited.start();
        while (!window->isConnected() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!window->isConnected())
            return 1;
    }
    auto* transcript = window->findChild<TranscriptView*>("transcript");
    QElapsedTimer fill;
    fill.start();
    Fill(transcript, mib << 20);
    std::printf("transcript_save: %lld MiB of 80-byte lines (%lld entries) added in %.1f s\n", mib,
                qlonglong(transcript->entryCount()), fill.nsecsElapsed() / 1e9);

    const Save save = SaveThroughWindow(window);
    const qint64 size = QFileInfo(saved).size();
    // cp hands the copy to the kernel (copy_file_range); dd writes it from its own memory, as the
    // save must.
    const QString copied = home.filePath("copy.txt");
    const double copy = Seconds("cp", {saved, copied});
    QFile::remove(copied);
    const double dd = Seconds("dd", {"if=" + saved, "of=" + copied, "bs=1M", "status=none"});
    std::printf("%-28s %10s %12s\n", "", "seconds", "longest gap");
    std::printf("%-28s %10.2f %9.1f ms   (%.0f MiB written)\n",
                pcap ? "Save as pcap (background)" : "Save as text (background)", save.seconds,
                save.longestGapMs, size / 1048576.0);
    std::printf("%-28s %10.2f\n", "cp of the saved file", copy);
    std::printf("%-28s %10.2f\n", "dd bs=1M of the saved file", dd);
    std::printf("save / cp: %.2f   save / dd: %.2f\n", save.seconds / copy, save.seconds / dd);
    nc.kill();
    nc.waitForFinished();
    return size > 0 ? 0 : 1;
}

// Benchmark: the real main window keeping listening, flooded by many local senders at once, beside
// `socat -u TCP-LISTEN:PORT,fork,reuseaddr OPEN:/dev/null` fed by the same senders in the same run.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "controls/TranscriptView.h"
#include "dialogs/OptionsDialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* SocatName = "socat -u TCP-LISTEN,fork to /dev/null";

// CPU time this thread has run, in nanoseconds.
qint64 ThreadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The senders connect one after another, each in a thread of its own, and flood together at Go.
// One at a time, each once `accepted(i)` tells the receiver holds i + 1 of them: a burst of
// connects would overflow the listen backlog (5 on both sides), and the rates would measure the
// system's SYN retries rather than the receiving.
struct Senders {
    Senders(std::uint16_t port, int count, qint64 bytes, const std::function<bool(int)>& accepted)
    {
        const std::shared_future<void> start = gate.get_future().share();
        for (int i = 0; i < count; ++i) {
            all.push_back(std::make_unique<FloodSender>(port, bytes, start));
            QElapsedTimer waited;
            waited.start();
            while (!(all.back()->Ready() && accepted(i)) && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    }
    ~Senders()
    {
        if (!going)
            Go();  // a sender that never connected has finished already
    }
    void Go()
    {
        going = true;
        started = Clock::now();
        gate.set_value();
    }
    // True when every flood went out whole.
    bool Finish()
    {
        bool whole = true;
        for (const auto& sender : all)
            whole = sender->Finish() && whole;
        return whole;
    }
    double SecondsSinceStart() const
    {
        return std::chrono::duration<double>(Clock::now() - started).count();
    }

    std::promise<void> gate;
    bool going = false;
    Clock::time_point created = Clock::now(), started;
    std::vector<std::unique_ptr<FloodSender>> all;
};

struct Run {
    double connectSeconds = 0;  // until every sender was connected
    double seconds = 0;
    double countedSeconds = 0;  // until the window had also counted every row (window only)
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    qint64 peak = 0;
    qint64 held = 0;
    bool complete = false;
};

// The window's listener keeping listening, every sender a peer; done when every byte of every
// peer is shown, and again once every row is counted. A 10 ms timer's longest gap until every
// byte is shown, with the CPU time the GUI thread ran in it, tells the event loop's longest stall.
Run FloodWindow(int count, qint64 bytes)
{
    const std::uint16_t port = FreeLoopbackPort();
    sessionSettings.saveReceived = false;
    sessionSettings.captureFileName.clear();
    saveSettings(QString::number(port), "127.0.0.1");
    Run run;
    ResetPeakMemory();
    ProgramWindows windows;
    windows.optionsDialog->fillFromSettings();
    sessionSettings.keepListening = true;
    sessionSettings.peerLimit = std::max(count, SessionSettings::DefaultPeerLimit);
    windows.mainWindow->show();
    windows.mainWindow->findChild<QAction*>("listenAction")->trigger();
    TranscriptView* transcript = windows.mainWindow->findChild<TranscriptView*>("transcript");
    qint64 shown = 0;
    QObject::connect(transcript, &TranscriptView::changed, [&] {
        const qsizetype last = transcript->entryCount() - 1;
        if (transcript->entryColour(last) == TranscriptColour::Navy)
            shown += transcript->entryBytes(last).size();
    });
    QElapsedTimer connecting;
    connecting.start();
    auto* status = windows.mainWindow->findChild<QLabel*>("statusPanel0");
    Senders senders(port, count, bytes, [&](int i) {
        return status->text()
               == QString("Connection status: %1 %2").arg(i + 1).arg(i == 0 ? "peer" : "peers");
    });
    run.connectSeconds = connecting.elapsed() / 1e3;
    senders.Go();
    const qint64 total = bytes * count;
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick, sinceProgress;
    sinceTick.start();
    sinceProgress.start();
    qint64 cpuAtTick = ThreadCpuNs(), lastShown = -1;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double gapMs = sinceTick.nsecsElapsed() / 1e6;
        const qint64 cpu = ThreadCpuNs();
        if (gapMs > run.longestStallMs && run.seconds == 0) {
            run.longestStallMs = gapMs;
            run.longestStallCpuMs = (cpu - cpuAtTick) / 1e6;
        }
        cpuAtTick = cpu;
        sinceTick.restart();
        if (shown >= total) {
            // Row counting may lag behind the bytes while they come: the time until it is done
            // tells the work the window put off.
            if (run.seconds == 0) {
                run.complete = shown == total;
                run.seconds = senders.SecondsSinceStart();
            }
            if (transcript->rowsCounted()) {
                run.countedSeconds = senders.SecondsSinceStart();
                loop.quit();
            }
        } else if (shown != lastShown) {
            lastShown = shown;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > 10000) {
            loop.quit();  // stuck: reported as incomplete
        }
    });
    ticks.start(10);
    loop.exec();
    run.complete = senders.Finish() && run.complete;
    run.held = transcript->bytesHeld();
    run.peak = StatusBytes("VmHWM:");
    sessionSettings.keepListening = false;
    return run;
}

// The same senders into socat, which forks a child per connection writing to /dev/null; done when
// every sender's bytes went out and every child has read to the end and gone.
Run FloodSocat(int count, qint64 bytes)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess socat;
    // One way (-u): both ways, socat would end each connection half a second after /dev/null
    // gave it nothing to send back.
    socat.start("socat", {"-u", QString("TCP-LISTEN:%1,fork,reuseaddr,bind=127.0.0.1").arg(port),
                          "OPEN:/dev/null"});
    Run run;
    if (!socat.waitForStarted())
        return run;
    const auto children = [&] {
        QFile list(QString("/proc/%1/task/%1/children").arg(socat.processId()));
        return list.open(QIODevice::ReadOnly) ? list.readAll().simplified() : QByteArray();
    };
    QElapsedTimer connecting;
    connecting.start();
    // socat forks a child for each connection it accepted.
    Senders senders(port, count, bytes, [&](int i) {
        const QByteArray pids = children();
        return !pids.isEmpty() && pids.split(' ').size() == i + 1;
    });
    run.connectSeconds = connecting.elapsed() / 1e3;
    senders.Go();
    run.complete = senders.Finish();
    while (!children().isEmpty())
        QThread::msleep(1);
    run.seconds = senders.SecondsSinceStart();
    socat.kill();
    socat.waitForFinished();
    return run;
}

double MBps(qint64 bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

}  // namespace

// many_peers [--senders N] [--mib SIZE] [--x11]: N senders (50 unless told) of SIZE MiB each (20
// unless told) at once into the window, which keeps listening (capture off), and into socat in
// the same run; on the X display named by DISPLAY with --x11 (run it under xvfb-run), else
// offscreen. Every sender sends 80-byte text lines from a thread of its own.
int main(int argc, char** argv)
{
    int count = 50;
    qint64 mib = 20;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--senders" && i + 1 < argc)
            count = std::max(1, QByteArray(argv[++i]).toInt());
        else if (arg == "--mib" && i + 1 < argc)
            mib = std::max<qint64>(1, QByteArray(argv[++i]).toLongLong());
        else if (arg == "--x11")
            x11 = true;
    }
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ui::Application app(argc, argv);
    UnattendedUi unattended;
    ui::setHandler(&unattended);

    const qint64 bytes = mib << 20, total = bytes * count;
    std::printf("many peers: %d senders of %lld MiB at once (%lld MiB), 80-byte text lines, %s\n",
                count, qlonglong(mib), qlonglong(total >> 20),
                x11 ? "on the X display" : "offscreen");
    const Run socat = FloodSocat(count, bytes);
    const Run window = FloodWindow(count, bytes);
    std::printf("vastel window %.1f MB/s (%.3f s)%s; %s %.1f MB/s (%.3f s)%s\n",
                MBps(total, window.seconds), window.seconds, window.complete ? "" : " (INCOMPLETE)",
                SocatName, MBps(total, socat.seconds), socat.seconds,
                socat.complete ? "" : " (INCOMPLETE)");
    std::printf("  every row counted after %.3f s (%.1f MB/s)\n", window.countedSeconds,
                MBps(total, window.countedSeconds));
    std::printf(
        "  the senders connected and accepted one at a time in %.3f s (window), %.3f s "
        "(socat); the rates count from their start together\n",
        window.connectSeconds, socat.connectSeconds);
    std::printf("  longest gap of a 10 ms timer: %.1f ms (the GUI thread running %.1f ms of it)\n",
                window.longestStallMs, window.longestStallCpuMs);
    std::printf("  peak memory: %.1f MB for %.1f MB received; transcript holds %.1f MB in memory\n",
                window.peak / 1e6, total / 1e6, window.held / 1e6);
    std::printf("ratio: %.2f (%d × %lld MiB; vastel / %s)\n",
                window.seconds > 0 ? socat.seconds / window.seconds : 0, count, qlonglong(mib),
                SocatName);
    return window.complete && socat.complete ? 0 : 1;
}

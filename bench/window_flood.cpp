// Benchmark: the real main window listening, flooded by a local sender with capture on and off,
// beside the floors (bench/floor) in the same run.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "app/StatisticsPanel.h"
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "controls/RateGraph.h"
#include "controls/TranscriptView.h"
#include "dialogs/OptionsDialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time this thread has run, in nanoseconds.
qint64 ThreadCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs the event loop until `received()` reaches `bytes`; the time that took from the sender's
// connect, and the longest gap between the ticks of a 10 ms timer meanwhile, with the CPU time
// the GUI thread ran in it: a gap it mostly did not run in was spent blocked in the kernel.
struct Drain {
    double seconds = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    bool complete = false;
};

Drain DrainUntil(const std::function<qint64()>& received, qint64 bytes, FloodSender& sender)
{
    Drain result;
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 lastSize = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    sinceTick.start();
    qint64 cpuAtTick = ThreadCpuNs();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double gapMs = sinceTick.nsecsElapsed() / 1e6;
        const qint64 cpu = ThreadCpuNs();
        if (gapMs > result.longestStallMs) {
            result.longestStallMs = gapMs;
            result.longestStallCpuMs = (cpu - cpuAtTick) / 1e6;
        }
        cpuAtTick = cpu;
        sinceTick.restart();
        const qint64 size = received();
        if (size >= bytes) {
            result.complete = size == bytes;
            result.seconds =
                std::chrono::duration<double>(Clock::now() - sender.Connected()).count();
            loop.quit();
        } else if (size != lastSize) {
            lastSize = size;
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() > 10000) {
            loop.quit();  // stuck: reported as incomplete
        }
    });
    ticks.start(10);
    loop.exec();
    return result;
}

struct WindowRun {
    Drain drain;
    double countedSeconds = 0;  // until every row was counted too
    int frames = 0;             // the transcript's paints until every byte was in
    qint64 held = 0;
    qint64 peak = 0;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// How a --stats run shows the statistics panel: hidden, shown, or hidden in a window made as
// tall as the panel makes it (the window's height alone moves the rate).
enum class Panel { Hidden, Shown, HiddenAsTall };

// The program's windows as the program entry makes them, listening, with capture switched on
// when `capture` is not empty and the statistics panel as `panel` says; done when every byte is
// in the capture file, or else in the transcript.
WindowRun FloodWindow(qint64 bytes, FloodContent content, const QString& capture,
                      std::optional<Panel> panel = std::nullopt)
{
    const std::uint16_t port = FreeLoopbackPort();
    sessionSettings.addCrLf = true;
    sessionSettings.saveReceived = !capture.isEmpty();
    sessionSettings.captureFileName = capture;
    saveSettings(QString::number(port), "127.0.0.1");

    WindowRun run;
    ResetPeakMemory();
    {
        ProgramWindows windows;
        windows.optionsDialog->fillFromSettings();  // the options dialog shown once: its
                                                    // save-to-file box follows the setting
        windows.mainWindow->show();
        // Set each run: the toggle is stored, and the next run's windows would read it. The
        // window is then drawn before the flood, so that neither run pays for its first frame.
        if (panel) {
            auto* statistics = windows.mainWindow->findChild<QAction*>("statisticsAction");
            statistics->setChecked(true);
            const int tall = windows.mainWindow->height();
            statistics->setChecked(*panel == Panel::Shown);
            if (*panel == Panel::HiddenAsTall)
                windows.mainWindow->resize(windows.mainWindow->width(), tall);
            QElapsedTimer settling;
            settling.start();
            while (settling.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        windows.mainWindow->findChild<QAction*>("listenAction")->trigger();
        // Without capture, done when every byte is shown: the navy entries' bytes counted as they
        // come, without copying them.
        TranscriptView* transcript = windows.mainWindow->findChild<TranscriptView*>("transcript");
        qint64 shown = 0;
        QObject::connect(transcript, &TranscriptView::changed, [&] {
            const qsizetype last = transcript->entryCount() - 1;
            if (transcript->entryColour(last) == TranscriptColour::Navy)
                shown += transcript->entryData(last).size();
        });
        const auto received = [&] { return capture.isEmpty() ? shown : FileSize(capture); };
        PaintCounter frames;
        transcript->viewport()->installEventFilter(&frames);
        FloodSender sender(port, bytes, content);
        run.drain = DrainUntil(received, bytes, sender);
        run.frames = frames.paints;
        while (!transcript->rowsCounted())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        run.countedSeconds =
            std::chrono::duration<double>(Clock::now() - sender.Connected()).count();
        sender.Finish();
        run.held = transcript->bytesHeld();
        run.peak = StatusBytes("VmHWM:");
    }
    if (!capture.isEmpty())
        QFile::remove(capture);
    return run;
}

// The window listening to a peer that sends 1-byte segments for `seconds` (capture off): what
// it took in, and its memory once connected and at its peak.
bool SegmentsWindow(int seconds)
{
    const std::uint16_t port = FreeLoopbackPort();
    sessionSettings.saveReceived = false;
    sessionSettings.captureFileName.clear();
    saveSettings(QString::number(port), "127.0.0.1");
    ProgramWindows windows;
    windows.optionsDialog->fillFromSettings();
    windows.mainWindow->show();
    windows.mainWindow->findChild<QAction*>("listenAction")->trigger();
    TranscriptView* transcript = windows.mainWindow->findChild<TranscriptView*>("transcript");
    qint64 shown = 0;
    QObject::connect(transcript, &TranscriptView::changed, [&] {
        const qsizetype last = transcript->entryCount() - 1;
        if (transcript->entryColour(last) == TranscriptColour::Navy)
            shown += transcript->entryData(last).size();
    });
    QCoreApplication::processEvents();
    ResetPeakMemory();
    const qint64 before = StatusBytes("VmRSS:");
    SegmentSender sender(port, std::chrono::seconds(seconds));
    double longestGapMs = 0;
    QElapsedTimer elapsed, sinceTick;
    elapsed.start();
    sinceTick.start();
    while (elapsed.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    }
    const qint64 sent = sender.Finish();
    QElapsedTimer drain;
    drain.start();
    while (shown < sent && drain.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const qint64 peak = StatusBytes("VmHWM:");
    const qsizetype entries = transcript->entryCount();
    std::printf("1-byte segments for %d s: %lld bytes received in %lld entries%s\n", seconds,
                qlonglong(shown), qlonglong(entries), shown == sent ? "" : " (INCOMPLETE)");
    std::printf(
        "  memory: %.1f MB once connected, peak %.1f MB (%.1f bytes per entry); "
        "transcript holds %.1f MB in memory\n",
        before / 1e6, peak / 1e6, entries > 0 ? double(peak - before) / entries : 0,
        transcript->bytesHeld() / 1e6);
    std::printf("  longest the event loop went unanswered: %.1f ms\n", longestGapMs);
    return shown == sent;
}

// The same flood into bench/floor, writing to `capture` (discarding when empty); done when the
// floor has received the whole flood and gone.
Drain FloodFloor(qint64 bytes, FloodContent content, const QString& capture)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess floor;
    if (!StartFloor(floor, port, capture))
        return {};
    FloodSender sender(port, bytes, content);
    Drain result;
    const bool sent = sender.Finish();
    floor.waitForFinished(-1);
    result.seconds = std::chrono::duration<double>(Clock::now() - sender.Connected()).count();
    result.complete = sent && floor.exitStatus() == QProcess::NormalExit && floor.exitCode() == 0
                      && (capture.isEmpty() || FileSize(capture) == bytes);
    if (!capture.isEmpty())
        QFile::remove(capture);
    return result;
}

double MBps(qint64 bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

QString SizeName(qint64 bytes)
{
    return bytes >= qint64(1) << 30 ? QString("%1 GiB").arg(bytes >> 30)
                                    : QString("%1 MiB").arg(bytes >> 20);
}

// One row of the table: each round of ours beside a round of the floor, run one after the other.
struct Rounds {
    std::vector<WindowRun> ours;
    std::vector<Drain> floor;
};

void PrintRounds(qint64 bytes, const char* mode, const Rounds& rounds, const char* floorName)
{
    std::vector<double> ours, floor, stalls, peaks, counted, frameRates;
    bool complete = true;
    double worstStall = 0, worstStallCpu = 0;
    for (const WindowRun& run : rounds.ours) {
        ours.push_back(run.drain.seconds);
        counted.push_back(run.countedSeconds);
        frameRates.push_back(run.drain.seconds > 0 ? run.frames / run.drain.seconds : 0);
        stalls.push_back(run.drain.longestStallMs);
        peaks.push_back(double(run.peak));
        complete = complete && run.drain.complete;
        if (run.drain.longestStallMs > worstStall) {
            worstStall = run.drain.longestStallMs;
            worstStallCpu = run.drain.longestStallCpuMs;
        }
    }
    bool floorComplete = true;
    for (const Drain& run : rounds.floor) {
        floor.push_back(run.seconds);
        floorComplete = floorComplete && run.complete;
    }
    const double oursSeconds = Median(ours), floorSeconds = Median(floor);
    const QByteArray size = SizeName(bytes).toUtf8();
    std::printf(
        "%s, %s, median of %zu: vastel window %.1f MB/s (%.3f s)%s; %s %.1f MB/s (%.3f "
        "s)%s\n",
        size.constData(), mode, ours.size(), MBps(bytes, oursSeconds), oursSeconds,
        complete ? "" : " (INCOMPLETE)", floorName, MBps(bytes, floorSeconds), floorSeconds,
        floorComplete ? "" : " (INCOMPLETE)");
    std::printf(
        "  every row counted after %.3f s (median); the transcript painted %.0f times a "
        "second meanwhile (median)\n",
        Median(counted), Median(frameRates));
    std::printf(
        "  longest gap of a 10 ms timer: median %.1f ms, worst %.1f ms (the GUI thread "
        "running %.1f ms of it)\n",
        Median(stalls), worstStall, worstStallCpu);
    std::printf(
        "  peak memory: median %.1f MB for %.1f MB received; transcript holds %.1f MB "
        "in memory\n",
        Median(peaks) / 1e6, bytes / 1e6, rounds.ours.back().held / 1e6);
    std::printf("ratio: %.2f (%s, %s; vastel / %s)\n",
                oursSeconds > 0 ? floorSeconds / oursSeconds : 0, size.constData(), mode,
                floorName);
}

// The shown panel's own work each second, apart from the flood: one reading of the counters and
// one redraw of the panel and its graph, its minute full, on the GUI thread's clock.
void PrintPanelWork()
{
    ProgramWindows windows;
    windows.mainWindow->show();
    windows.mainWindow->findChild<QAction*>("statisticsAction")->setChecked(true);
    QCoreApplication::processEvents();
    auto* panel = windows.mainWindow->findChild<StatisticsPanel*>();
    auto* graph = panel->findChild<RateGraph*>();
    for (int second = 0; second < RateGraph::Seconds; ++second)
        graph->addSecond(second % 7 * 1e8, second % 5 * 1e7);
    constexpr int Seconds = 200;
    const qint64 start = ThreadCpuNs();
    for (int second = 0; second < Seconds; ++second) {
        panel->refresh();
        panel->repaint();
    }
    const double ms = (ThreadCpuNs() - start) / 1e6 / Seconds;
    std::printf("  the shown panel's work each second: %.3f ms of the GUI thread (%.3f %%)\n", ms,
                ms / 10);
    windows.mainWindow->findChild<QAction*>("statisticsAction")->setChecked(false);
}

double MedianSeconds(const Rounds& rounds)
{
    std::vector<double> seconds;
    for (const WindowRun& run : rounds.ours)
        seconds.push_back(run.drain.seconds);
    return Median(seconds);
}

// The panel's cost: the window's rate with the statistics panel shown over its rate with it
// hidden, and over its rate hidden in a window as tall; all without capture, the rows taken in
// turn.
bool FloodStatistics(const QList<qint64>& sizes, FloodContent content, int rounds)
{
    const std::pair<Panel, const char*> rows[] = {
        {Panel::Hidden, "hidden"},
        {Panel::Shown, "shown"},
        {Panel::HiddenAsTall, "hidden, window as tall"},
    };
    bool ok = true;
    for (const qint64 bytes : sizes) {
        Rounds measured[3];
        for (int round = 0; round < rounds; ++round) {
            // Each round starts with another row: where a run stands in the round moves the
            // floor's rate as much as the window's.
            for (int step = 0; step < 3; ++step) {
                const int row = (round + step) % 3;
                ::sync();
                measured[row].floor.push_back(FloodFloor(bytes, content, QString()));
                measured[row].ours.push_back(
                    FloodWindow(bytes, content, QString(), rows[row].first));
            }
        }
        for (int row = 0; row < 3; ++row) {
            const QByteArray mode = QByteArray("statistics ") + rows[row].second;
            PrintRounds(bytes, mode.constData(), measured[row], FloorDiscardName);
        }
        const QByteArray size = SizeName(bytes).toUtf8();
        const double shown = MedianSeconds(measured[1]);
        for (const int row : {0, 2}) {
            std::printf(
                "ratio: %.3f (%s; statistics shown / %s, the window's rates; target 0.98 "
                "or more)\n",
                shown > 0 ? MedianSeconds(measured[row]) / shown : 0, size.constData(),
                rows[row].second);
        }
        PrintPanelWork();
        std::fflush(stdout);
        for (const Rounds& row : measured) {
            for (const WindowRun& run : row.ours)
                ok = ok && run.drain.complete;
        }
    }
    return ok;
}

}  // namespace

// window_flood [--big] [--random] [--x11] [--rounds N] [--capture on|off] [--segments SECONDS]
// [--stats] [MiB ...]: 10 MiB, 100 MiB and 1 GiB by default, 10 GiB too with --big; with
// --segments, a peer sending 1-byte segments for that long in place of the floods; with --stats,
// each size with the statistics panel shown and hidden (4 GiB unless told) in place of capture
// on and off; random bytes in place of 80-byte text lines with
// --random; on the X display named by DISPLAY with --x11 (run it under xvfb-run), else offscreen.
// Each size runs N rounds (3 unless told), each round the floor and the window in turn, capture on
// and off (one of them only with --capture, to profile it alone). Left out: the X server's own work
// (its time and memory are not ours to measure here), and the sender's: both sides of each run
// share the one sender thread.
int main(int argc, char** argv)
{
    QList<qint64> sizes;
    bool big = false, x11 = false;
    int rounds = 3;
    int segments = 0;
    QByteArray only;  // "on" or "off": that side alone
    bool stats = false;
    FloodContent content = FloodContent::TextLines;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--big")
            big = true;
        else if (arg == "--random")
            content = FloodContent::RandomBytes;
        else if (arg == "--x11")
            x11 = true;
        else if (arg == "--stats")
            stats = true;
        else if (arg == "--segments" && i + 1 < argc)
            segments = QByteArray(argv[++i]).toInt();
        else if (arg == "--capture" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, QByteArray(argv[++i]).toInt());
        else
            sizes << (arg.toLongLong() << 20);
    }
    // Long enough for the panel to read and draw a few times.
    if (sizes.isEmpty() && stats)
        sizes = {qint64(4) << 30};
    if (sizes.isEmpty())
        sizes = {qint64(10) << 20, qint64(100) << 20, qint64(1) << 30};
    if (big)
        sizes << (qint64(10) << 30);
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ui::Application app(argc, argv);
    UnattendedUi unattended;
    ui::setHandler(&unattended);
    if (segments > 0)
        return SegmentsWindow(segments) ? 0 : 1;
    std::printf("window flood: %s, %s\n",
                content == FloodContent::TextLines ? "80-byte text lines" : "random bytes",
                x11 ? "on the X display" : "offscreen");
    if (stats)
        return FloodStatistics(sizes, content, rounds) ? 0 : 1;

    const QString capture = home.filePath("capture.bin");
    bool ok = true;
    for (const qint64 bytes : sizes) {
        // Each run starts with no capture file and nothing of the last run still to be written:
        // a run must not pay for the writeback of the one before.
        const auto settle = [&] {
            QFile::remove(capture);
            ::sync();
        };
        Rounds on, off;
        const bool runOn = only != "off", runOff = only != "on";
        for (int round = 0; round < rounds; ++round) {
            if (runOn) {
                settle();
                on.floor.push_back(FloodFloor(bytes, content, capture));
                settle();
                on.ours.push_back(FloodWindow(bytes, content, capture));
            }
            if (runOff) {
                settle();
                off.floor.push_back(FloodFloor(bytes, content, QString()));
                settle();
                off.ours.push_back(FloodWindow(bytes, content, QString()));
            }
        }
        settle();
        if (runOn)
            PrintRounds(bytes, "capture on", on, FloorWriteName);
        if (runOff)
            PrintRounds(bytes, "capture off", off, FloorDiscardName);
        std::fflush(stdout);
        for (const Rounds* row : {&on, &off}) {
            for (const WindowRun& run : row->ours)
                ok = ok && run.drain.complete;
            for (const Drain& run : row->floor)
                ok = ok && run.complete;
        }
    }
    return ok ? 0 : 1;
}

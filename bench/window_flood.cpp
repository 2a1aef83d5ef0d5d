// Benchmark: the real main window (offscreen) listening with capture on, flooded by a local sender, beside nc.
#include "app/ProgramWindows.h"
#include "app/MainWindow.h"
#include "bench/FloodSender.h"
#include "controls/TranscriptView.h"
#include "dialogs/OptionsDialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Boxes answer OK at once; a benchmark has nobody to click them.
class UnattendedUi : public ui::Handler {
public:
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(request.text));
        return ui::Answer::Ok;
    }
    void openUrl(const QString&, ui::ShowCommand) override {}
    std::optional<QString> saveFileName(const ui::SaveFileRequest&) override { return std::nullopt; }
    [[noreturn]] void terminate() override { std::exit(1); }
};

qint64 FileSize(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size) : -1;
}

// The process's peak resident memory in bytes (VmHWM).
qint64 PeakMemory()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// Runs the event loop until `path` holds `bytes` bytes; the time that took from the sender's
// connect, and the longest gap between the ticks of a 10 ms timer meanwhile.
struct Drain {
    double seconds = 0;
    double longestStallMs = 0;
    bool complete = false;
};

Drain DrainInto(const QString& path, qint64 bytes, FloodSender& sender)
{
    Drain result;
    QEventLoop loop;
    QTimer ticks;
    QElapsedTimer sinceTick;
    qint64 lastSize = -1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    sinceTick.start();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        result.longestStallMs = std::max(result.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        const qint64 size = FileSize(path);
        if (size >= bytes) {
            result.complete = size == bytes;
            result.seconds = std::chrono::duration<double>(Clock::now() - sender.Connected()).count();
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
    qint64 held = 0;
    qint64 peak = 0;
};

// The program's windows as the program entry makes them, listening with capture switched on.
WindowRun FloodWindow(qint64 bytes, const QString& capture)
{
    const std::uint16_t port = FreeLoopbackPort();
    sessionSettings.addCrLf = true;
    sessionSettings.saveReceived = true;
    sessionSettings.captureFileName = capture;
    saveSettings(QString::number(port), "127.0.0.1");

    ProgramWindows windows;
    windows.optionsDialog->fillFromSettings();  // the options dialog shown once: its save-to-file box now checked
    windows.mainWindow->show();
    windows.mainWindow->listenAction->trigger();

    WindowRun run;
    {
        FloodSender sender(port, bytes);
        run.drain = DrainInto(capture, bytes, sender);
        sender.Finish();
    }
    run.held = windows.mainWindow->transcript->BytesHeld();
    run.peak = PeakMemory();
    QFile::remove(capture);
    return run;
}

Drain FloodNc(qint64 bytes, const QString& capture)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess nc;
    nc.setStandardOutputFile(capture);
    nc.setStandardInputFile(QProcess::nullDevice());
    nc.start("nc", {"-l", "127.0.0.1", QString::number(port)});
    if (!nc.waitForStarted())
        return {};
    FloodSender sender(port, bytes);
    Drain result = DrainInto(capture, bytes, sender);
    sender.Finish();
    nc.kill();
    nc.waitForFinished();
    QFile::remove(capture);
    return result;
}

double MBps(qint64 bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ui::Application app(argc, argv);
    UnattendedUi unattended;
    ui::SetHandler(&unattended);

    QList<qint64> sizes{qint64(100) << 20, qint64(1) << 30};
    if (argc > 1)
        sizes = {QByteArray(argv[1]).toLongLong() << 20};
    const QString capture = home.filePath("capture.bin");

    double ratio = 0;
    bool ok = true;
    for (const qint64 bytes : sizes) {
        const WindowRun ours = FloodWindow(bytes, capture);
        const Drain reference = FloodNc(bytes, capture);
        const double oursRate = MBps(bytes, ours.drain.seconds);
        const double ncRate = MBps(bytes, reference.seconds);
        ratio = ncRate > 0 ? oursRate / ncRate : 0;
        ok = ok && ours.drain.complete && reference.complete;
        std::printf("%lld MiB: vastel window %.1f MB/s%s, nc -l > file %.1f MB/s%s, ratio %.2f\n",
                    static_cast<long long>(bytes >> 20), oursRate, ours.drain.complete ? "" : " (INCOMPLETE)", ncRate,
                    reference.complete ? "" : " (INCOMPLETE)", ratio);
        std::printf("  longest gap of a 10 ms timer: %.1f ms (nc: no event loop)\n", ours.drain.longestStallMs);
        std::printf("  peak memory: %.1f MB for %.1f MB received (%.2f x); transcript holds %.1f MB\n",
                    ours.peak / 1e6, bytes / 1e6, double(ours.peak) / double(bytes), ours.held / 1e6);
    }
    std::printf("ratio: %.2f\n", ratio);
    return ok ? 0 : 1;
}

// Benchmark: Send File of 1 GiB from the real window (offscreen) to `nc -l > file`, beside
// `nc HOST PORT < file` into the same listener, both checked by sha256.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "platform/ui/Application.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Answers the Send File dialog with the file to send; every box OK.
class SendFileUi : public UnattendedUi {
public:
    QString file;
    std::optional<ui::SavedFile> saveFileName(const ui::SaveFileRequest&) override
    {
        return ui::SavedFile{file, 0};
    }
};

QByteArray HashFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex()
                                                                 : QByteArray();
}

// Runs the event loop until the file holds `bytes` bytes, or stops growing for 10 s; the seconds
// from `started` on.
double WaitForFile(const QString& path, qint64 bytes, const QElapsedTimer& started)
{
    QElapsedTimer sinceGrowth;
    sinceGrowth.start();
    qint64 last = -1;
    QEventLoop loop;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 size = QFileInfo(path).size();
        if (size >= bytes || sinceGrowth.elapsed() > 10000)
            loop.quit();
        if (size != last)
            sinceGrowth.restart();
        last = size;
    });
    ticks.start(5);
    loop.exec();
    return started.nsecsElapsed() / 1e9;
}

struct Run {
    double seconds = 0;
    bool exact = false;
};

Run SendFromWindow(const QString& source, qint64 bytes, const QString& received, SendFileUi& ui)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess nc;
    if (!StartNcListener(nc, port, received))
        return {};
    saveSettings(QString::number(port), "127.0.0.1");
    ProgramWindows windows;
    windows.mainWindow->show();
    windows.mainWindow->findChild<QAction*>("connectAction")->trigger();
    QElapsedTimer waited;
    waited.start();
    while (!windows.mainWindow->isConnected() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ui.file = source;
    QElapsedTimer started;
    started.start();
    windows.mainWindow->findChild<QAction*>("sendFileAction")->trigger();
    const double seconds = WaitForFile(received, bytes, started);
    windows.mainWindow->findChild<QAction*>("cancelAction")->trigger();
    nc.waitForFinished(10000);
    Run run{seconds, HashFile(received) == HashFile(source)};
    QFile::remove(received);
    return run;
}

Run SendFromNc(const QString& source, qint64 bytes, const QString& received)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess listener;
    if (!StartNcListener(listener, port, received))
        return {};
    QProcess sender;
    sender.setStandardInputFile(source);
    QElapsedTimer started;
    started.start();
    sender.start("nc", {"-N", "127.0.0.1", QString::number(port)});
    const double seconds = WaitForFile(received, bytes, started);
    sender.waitForFinished(10000);
    listener.waitForFinished(10000);
    Run run{seconds, HashFile(received) == HashFile(source)};
    QFile::remove(received);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ui::Application app(argc, argv);
    SendFileUi unattended;
    ui::setHandler(&unattended);
    const qint64 bytes = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    const QString source = home.filePath("source.bin");
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QRandomGenerator random(1);
        QByteArray block(4 << 20, Qt::Uninitialized);
        for (qint64 left = bytes; left > 0; left -= block.size()) {
            random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        }
    }
    const QString received = home.filePath("received.bin");
    const Run ours = SendFromWindow(source, bytes, received, unattended);
    const Run reference = SendFromNc(source, bytes, received);
    const auto rate = [&](const Run& run) {
        return run.seconds > 0 ? bytes / run.seconds / 1e6 : 0;
    };
    std::printf(
        "%lld MiB file: vastel Send File %.1f MB/s, sha256 %s; nc HOST PORT < file %.1f "
        "MB/s, sha256 %s\n",
        static_cast<long long>(bytes >> 20), rate(ours), ours.exact ? "equal" : "DIFFERENT",
        rate(reference), reference.exact ? "equal" : "DIFFERENT");
    std::printf("ratio: %.2f\n", rate(reference) > 0 ? rate(ours) / rate(reference) : 0);
    return ours.exact && reference.exact ? 0 : 1;
}

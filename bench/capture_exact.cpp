// Benchmark: 1 GiB of random bytes into the real window (offscreen) with capture on, checked by
// sha256, beside nc.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "dialogs/OptionsDialog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Sends `bytes` random bytes (the same for a given seed) to 127.0.0.1:port, hashing what it sends.
class RandomSender {
public:
    RandomSender(std::uint16_t port, qint64 bytes) : thread_([=, this] { Run(port, bytes); }) {}
    ~RandomSender()
    {
        if (thread_.joinable())
            thread_.join();
    }
    QByteArray Finish()
    {
        thread_.join();
        return hash_;
    }

private:
    void Run(std::uint16_t port, qint64 bytes)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int fd = -1;
        for (int attempt = 0; attempt < 500 && fd < 0; ++attempt) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(std::exchange(fd, -1));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd < 0)
            return;
        QRandomGenerator random(1);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        for (qint64 left = bytes; left > 0;) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            const qsizetype size = qsizetype(std::min<qint64>(left, chunk.size()));
            hash.addData(QByteArrayView(chunk).first(size));
            for (qsizetype sent = 0; sent < size;) {
                const ssize_t n =
                    ::send(fd, chunk.constData() + sent, size_t(size - sent), MSG_NOSIGNAL);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                sent += n;
            }
            left -= size;
        }
        ::close(fd);
        hash_ = hash.result().toHex();
    }

    QByteArray hash_;
    std::thread thread_;
};

QByteArray HashFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex()
                                                                 : QByteArray();
}

// Runs the event loop until the file holds `bytes` bytes, or stops growing for 10 s.
double WaitForFile(const QString& path, qint64 bytes)
{
    QElapsedTimer elapsed;
    elapsed.start();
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
    ticks.start(10);
    loop.exec();
    return elapsed.nsecsElapsed() / 1e9;
}

struct Run {
    double seconds = 0;
    bool exact = false;
};

Run FloodWindow(qint64 bytes, const QString& capture)
{
    const std::uint16_t port = FreeLoopbackPort();
    sessionSettings.saveReceived = true;
    sessionSettings.captureFileName = capture;
    saveSettings(QString::number(port), "127.0.0.1");
    ProgramWindows windows;
    windows.optionsDialog->fillFromSettings();
    windows.mainWindow->show();
    windows.mainWindow->findChild<QAction*>("listenAction")->trigger();
    RandomSender sender(port, bytes);
    const double seconds = WaitForFile(capture, bytes);
    const QByteArray sent = sender.Finish();
    Run run{seconds, !sent.isEmpty() && HashFile(capture) == sent};
    QFile::remove(capture);
    return run;
}

Run FloodNc(qint64 bytes, const QString& capture)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess nc;
    if (!StartNcListener(nc, port, capture))
        return {};
    RandomSender sender(port, bytes);
    const double seconds = WaitForFile(capture, bytes);
    const QByteArray sent = sender.Finish();
    nc.waitForFinished(10000);
    Run run{seconds, !sent.isEmpty() && HashFile(capture) == sent};
    QFile::remove(capture);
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
    UnattendedUi unattended;
    ui::setHandler(&unattended);
    const qint64 bytes = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;
    const QString capture = home.filePath("capture.bin");

    const Run ours = FloodWindow(bytes, capture);
    const Run reference = FloodNc(bytes, capture);
    const auto rate = [&](const Run& run) {
        return run.seconds > 0 ? bytes / run.seconds / 1e6 : 0;
    };
    std::printf(
        "%lld MiB of random bytes: vastel window + capture %.1f MB/s, sha256 %s; nc -l > file %.1f "
        "MB/s, sha256 %s\n",
        static_cast<long long>(bytes >> 20), rate(ours), ours.exact ? "equal" : "DIFFERENT",
        rate(reference), reference.exact ? "equal" : "DIFFERENT");
    std::printf("ratio: %.2f\n", rate(reference) > 0 ? rate(ours) / rate(reference) : 0);
    return ours.exact && reference.exact ? 0 : 1;
}

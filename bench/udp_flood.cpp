// Benchmark: the real main window listening with UDP, flooded by a paced local sender, beside
// `socat -u UDP-RECV:PORT /dev/null` fed by the same sender.
#include "app/MainWindow.h"
#include "app/ProgramWindows.h"
#include "bench/ProcessProbes.h"
#include "bench/UnattendedUi.h"
#include "controls/TranscriptView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Ui.h"
#include "settings/SessionSettings.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Flood {
    int rate = 100000;  // datagrams a second
    int seconds = 10;
    int size = 64;  // bytes of each datagram
    qint64 count() const { return qint64(rate) * seconds; }
};

// Sends the flood to 127.0.0.1:port from a thread of its own, paced in slices of a millisecond.
class DatagramSender {
public:
    DatagramSender(std::uint16_t port, const Flood& flood)
        : thread_([this, port, flood] { run(port, flood); })
    {
    }
    ~DatagramSender() { thread_.join(); }
    bool done() const { return done_; }
    qint64 sent() const { return sent_; }

private:
    void run(std::uint16_t port, const Flood& flood)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        QByteArray datagram(flood.size, 'u');
        const auto start = Clock::now();
        for (qint64 i = 0; i < flood.count();) {
            // Ahead of the pace: wait for the next millisecond.
            const qint64 due =
                qint64(std::chrono::duration<double>(Clock::now() - start).count() * flood.rate)
                + 1;
            if (i >= due) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            for (; i < std::min(due, flood.count()); ++i)
                if (::send(fd, datagram.constData(), size_t(datagram.size()), 0) == datagram.size())
                    ++sent_;
        }
        ::close(fd);
        done_ = true;
    }

    std::atomic<qint64> sent_ = 0;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

// A field of the system's line for the UDP socket bound to the port: its receive queue in bytes
// or its drops (the last column); -1 when there is no such socket.
enum class UdpField { ReceiveQueue, Drops };
qint64 SystemUdpField(std::uint16_t port, UdpField field)
{
    QFile table("/proc/net/udp");
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields[1].endsWith(local))
            return field == UdpField::Drops ? fields.last().toLongLong()
                                            : fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

std::uint16_t FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
    ::close(fd);
    return ntohs(any.sin_port);
}

qint64 ProcessPeak(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

struct Outcome {
    qint64 sent = 0;
    qint64 shown = 0;  // taken: shown in the window, or read by socat
    qint64 dropped = 0;
    double seconds = 0;
    double longestStallMs = 0;
    qint64 peak = 0;
};

// Runs the event loop while the sender sends and until `settled` once it is done, ticking a 10 ms
// timer: its longest gap is the longest the window did not answer.
void RunFlood(DatagramSender& sender, Outcome& outcome, const std::function<bool()>& settled)
{
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick, total;
    sinceTick.start();
    total.start();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        outcome.longestStallMs = std::max(outcome.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (sender.done() && settled())
            loop.quit();
    });
    ticks.start(10);
    loop.exec();
    outcome.seconds = total.elapsed() / 1000.0;
    outcome.sent = sender.sent();
}

Outcome FloodWindow(const Flood& flood)
{
    const std::uint16_t port = FreeUdpPort();
    sessionSettings.useUdp = true;
    sessionSettings.listenAddressOnly = false;
    saveSettings(QString::number(port), "127.0.0.1");
    Outcome outcome;
    ResetPeakMemory();
    ProgramWindows windows;
    windows.mainWindow->show();
    windows.mainWindow->findChild<QAction*>("listenAction")->trigger();
    TranscriptView* transcript = windows.mainWindow->findChild<TranscriptView*>("transcript");
    qint64 shown = 0, toldDropped = 0;
    QObject::connect(transcript, &TranscriptView::changed, [&] {
        const qsizetype entry = transcript->entryCount() - 1;
        if (transcript->entryColour(entry) == TranscriptColour::Navy) {
            ++shown;
            return;
        }
        const QByteArray line = transcript->entryBytes(entry);
        if (line.contains(" dropped: "))
            toldDropped += line.split(' ').value(1).toLongLong();
    });
    {
        DatagramSender sender(port, flood);
        // Settled once the socket's queue is empty and the window has taken the last datagram.
        RunFlood(sender, outcome,
                 [&] { return SystemUdpField(port, UdpField::ReceiveQueue) == 0; });
    }
    // Drops still untold are told as the session ends.
    windows.mainWindow->findChild<QAction*>("cancelAction")->trigger();
    outcome.shown = shown;
    outcome.dropped = toldDropped;
    outcome.peak = StatusBytes("VmHWM:");
    return outcome;
}

Outcome FloodSocat(const Flood& flood)
{
    QProcess socat;
    const std::uint16_t port = FreeUdpPort();
    socat.start("socat", {"-u", "UDP-RECV:" + QString::number(port), "/dev/null"});
    Outcome outcome;
    if (!socat.waitForStarted())
        return outcome;
    QThread::msleep(300);  // bound by then
    {
        DatagramSender sender(port, flood);
        RunFlood(sender, outcome,
                 [&] { return SystemUdpField(port, UdpField::ReceiveQueue) == 0; });
    }
    // socat's reads are not seen from here: the system's drops tell what it did not take.
    outcome.dropped = SystemUdpField(port, UdpField::Drops);
    outcome.shown = outcome.sent - outcome.dropped;
    outcome.peak = ProcessPeak(socat.processId());
    socat.kill();
    socat.waitForFinished();
    return outcome;
}

void Print(const char* who, const Outcome& o)
{
    const double perSecond = o.seconds > 0 ? o.shown / o.seconds : 0;
    std::printf(
        "%s: %lld sent, %lld taken (%.0f a second), %lld dropped; accounted for: %lld "
        "of %lld\n",
        who, qlonglong(o.sent), qlonglong(o.shown), perSecond, qlonglong(o.dropped),
        qlonglong(o.shown + o.dropped), qlonglong(o.sent));
}

}  // namespace

// udp_flood [RATE [SECONDS [BYTES]]]: 100,000 datagrams a second of 64 bytes for 10 s by default,
// offscreen.
int main(int argc, char** argv)
{
    Flood flood;
    if (argc > 1)
        flood.rate = QByteArray(argv[1]).toInt();
    if (argc > 2)
        flood.seconds = QByteArray(argv[2]).toInt();
    if (argc > 3)
        flood.size = QByteArray(argv[3]).toInt();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    ui::Application app(argc, argv);
    UnattendedUi unattended;
    ui::setHandler(&unattended);
    std::printf("udp flood: %d datagrams a second of %d bytes for %d s, offscreen\n", flood.rate,
                flood.size, flood.seconds);

    const Outcome reference = FloodSocat(flood);
    const Outcome ours = FloodWindow(flood);
    Print("socat -u UDP-RECV:PORT /dev/null", reference);
    Print("vastel window", ours);
    std::printf("  longest gap of a 10 ms timer in the window: %.1f ms\n", ours.longestStallMs);
    std::printf("  peak memory: vastel %.1f MB, socat %.1f MB\n", ours.peak / 1e6,
                reference.peak / 1e6);
    const double oursRate = ours.seconds > 0 ? ours.shown / ours.seconds : 0;
    const double socatRate = reference.seconds > 0 ? reference.shown / reference.seconds : 0;
    std::printf("ratio: %.2f (datagrams taken a second, vastel / socat)\n",
                socatRate > 0 ? oursRate / socatRate : 0);
    return ours.shown + ours.dropped == ours.sent ? 0 : 1;
}

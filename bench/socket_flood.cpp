// Benchmark: a loopback flood drained by SocketComponent (one receiveText per FD_READ) beside nc,
// same sender.
#include "bench/FloodSender.h"
#include "bench/ProcessProbes.h"
#include "net/SocketComponent.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {
constexpr std::int64_t DefaultFlood = std::int64_t(1) << 30;

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The flood into SocketComponent in notification mode; its duration in seconds, nothing on failure.
std::optional<double> FloodTSockets(std::int64_t bytes)
{
    SocketComponent sockets;
    sockets.setNonBlocking(true);
    sockets.setMaximumReceiveLength(8192);
    sockets.setListensOnAddressOnly(true);
    sockets.setHost("127.0.0.1");
    const std::uint16_t port = FreeLoopbackPort();
    sockets.setPort(QString::number(port));

    QEventLoop loop;
    std::int64_t received = 0;
    std::chrono::steady_clock::time_point closed;
    bool failed = false;
    sockets.onSessionAvailable = [](SocketComponent* s, int) {
        s->acceptSession();
        s->cancelListen();
    };
    sockets.onDataAvailable = [&received](SocketComponent* s, int) {
        received += s->receiveText().size();
    };
    sockets.onSessionClosed = [&](SocketComponent*, int) {
        closed = std::chrono::steady_clock::now();
        loop.quit();
    };
    sockets.onErrorOccurred = [&](SocketComponent*, int, int error, const QString& text) {
        std::fprintf(stderr, "SocketComponent: error %d %s\n", error, qPrintable(text));
        failed = true;
        loop.quit();
    };
    sockets.startListening();
    FloodSender sender(port, bytes);
    loop.exec();
    const bool sent = sender.Finish();
    if (failed || !sent || received != bytes) {
        std::fprintf(stderr, "SocketComponent: received %lld of %lld bytes\n", (long long)received,
                     (long long)bytes);
        return std::nullopt;
    }
    return Seconds(sender.Connected(), closed);
}

// The same flood into `nc -l 127.0.0.1 <port> > /dev/null`; its duration in seconds.
std::optional<double> FloodNetcat(std::int64_t bytes)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess nc;
    if (!StartNcListener(nc, port, QProcess::nullDevice())) {
        std::fprintf(stderr, "nc: cannot start (is netcat-openbsd installed?)\n");
        return std::nullopt;
    }
    FloodSender sender(port, bytes);
    const bool sent = sender.Finish();
    nc.waitForFinished(-1);
    const auto finished = std::chrono::steady_clock::now();
    if (!sent || nc.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "nc: the flood did not go through\n");
        return std::nullopt;
    }
    return Seconds(sender.Connected(), finished);
}

void PrintRate(const char* name, std::int64_t bytes, double seconds)
{
    std::printf("%-9s %8.1f MB/s  (%.3f s)\n", name, double(bytes) / seconds / 1e6, seconds);
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::int64_t bytes = argc > 1 ? std::atoll(argv[1]) : DefaultFlood;
    std::printf(
        "flood: %lld bytes over 127.0.0.1, SocketComponent receiving 8192 bytes per FD_READ\n",
        (long long)bytes);
    std::printf("event dispatcher: %s\n",
                QAbstractEventDispatcher::instance()->metaObject()->className());

    const auto sockets = FloodTSockets(bytes);
    const auto netcat = FloodNetcat(bytes);
    if (!sockets || !netcat)
        return 1;
    PrintRate("SocketComponent", bytes, *sockets);
    PrintRate("nc", bytes, *netcat);
    std::printf("ratio: %.2f\n", *netcat / *sockets);
    return 0;
}

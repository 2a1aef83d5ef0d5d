// Benchmark: a loopback flood drained by SocketComponent (one receiveText per FD_READ) beside the
// floor (bench/floor, recv and discard) and nc, same sender, medians of three rounds.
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
#include <vector>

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

// The same flood into bench/floor discarding it; its duration in seconds.
std::optional<double> FloodFloor(std::int64_t bytes)
{
    const std::uint16_t port = FreeLoopbackPort();
    QProcess floor;
    if (!StartFloor(floor, port, QString())) {
        std::fprintf(stderr, "floor: cannot start\n");
        return std::nullopt;
    }
    FloodSender sender(port, bytes);
    const bool sent = sender.Finish();
    floor.waitForFinished(-1);
    const auto finished = std::chrono::steady_clock::now();
    if (!sent || floor.exitStatus() != QProcess::NormalExit || floor.exitCode() != 0) {
        std::fprintf(stderr, "floor: the flood did not go through\n");
        return std::nullopt;
    }
    return Seconds(sender.Connected(), finished);
}

void PrintRate(const char* name, std::int64_t bytes, double seconds)
{
    std::printf("%-42s %8.1f MB/s  (%.3f s, median of 3)\n", name, double(bytes) / seconds / 1e6,
                seconds);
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

    std::vector<double> sockets, floor, netcat;
    for (int round = 0; round < 3; ++round) {
        const auto ours = FloodTSockets(bytes);
        const auto plain = FloodFloor(bytes);
        const auto nc = FloodNetcat(bytes);
        if (!ours || !plain || !nc)
            return 1;
        sockets.push_back(*ours);
        floor.push_back(*plain);
        netcat.push_back(*nc);
    }
    const double ours = Median(sockets), plain = Median(floor), nc = Median(netcat);
    PrintRate("SocketComponent", bytes, ours);
    PrintRate(FloorDiscardName, bytes, plain);
    PrintRate("nc -l > /dev/null", bytes, nc);
    std::printf("ratio: %.2f (SocketComponent / %s)\n", plain / ours, FloorDiscardName);
    std::printf("ratio: %.2f (SocketComponent / nc -l > /dev/null)\n", nc / ours);
    return 0;
}

// Benchmark: the transcript's memory for the entries of a long session, simulated where the disk
// could not hold the bytes: as many entries as 8 KiB receives of 1, 10 and 100 GiB make, each of
// one byte, through the view (its store's index and its layout's row counts); once without peers,
// and once from 1000 peers in turn, as a listener that keeps listening tags its entries.
//
// Usage: index_memory [GiB ...]   (default 1 10 100) Each run goes in a child process of its own,
// so that its peak memory is its own. The figure is absolute (what a session of that length
// costs), so no reference tool runs beside it.
#include "bench/ProcessProbes.h"
#include "controls/TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 ReceiveSize = 8192;

constexpr quint32 Peers = 1000;

// Adds the entries of `gib` GiB of receives, from `peers` peers in turn (0: none), running the
// event loop every so often as the socket notifications would, until every row is counted; prints
// the peak memory.
int RunView(qint64 gib, quint32 peers)
{
    QTemporaryDir folder;
    TranscriptStore::Options options;
    options.directory = folder.path();
    TranscriptView view(options);
    view.resize(569, 220);
    view.show();
    QCoreApplication::processEvents();
    const qint64 before = StatusBytes("VmRSS:");
    const qint64 entries = (gib << 30) / ReceiveSize;
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < entries; ++i) {
        view.addLine(QByteArrayView("r", 1), Qt::darkBlue, peers ? quint32(i % peers) + 1 : 0);
        if (i % 256 == 0)
            QCoreApplication::processEvents();
        while (view.writesBehind())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    while (!view.rowsCounted())
        QCoreApplication::processEvents();
    const qint64 peak = StatusBytes("VmHWM:");
    std::printf(
        "%4lld GiB of 8 KiB receives, %4u peers: %10lld entries in %6.1f s, peak memory %7.1f MB "
        "(%.1f MB before them; %.2f bytes per entry); the view holds %.1f MB\n",
        gib, peers, qlonglong(entries), clock.nsecsElapsed() / 1e9, peak / 1e6, before / 1e6,
        double(peak - before) / double(entries), view.bytesHeld() / 1e6);
    return 0;
}

QByteArray RunChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QByteArray output = child.readAllStandardOutput();
    std::fputs(output.constData(), stdout);
    std::fflush(stdout);
    return output;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--view")
        return RunView(args[2].toLongLong(), args[3].toUInt());
    QList<qint64> sizes;
    for (int i = 1; i < args.size(); ++i)
        sizes << args[i].toLongLong();
    if (sizes.isEmpty())
        sizes = {1, 10, 100};
    std::printf(
        "The transcript's memory for the entries of long sessions, one byte each "
        "(offscreen).\n");
    std::fflush(stdout);
    for (const qint64 gib : sizes)
        for (const quint32 peers : {0u, Peers})
            RunChild({"--view", QString::number(gib), QString::number(peers)});
    return 0;
}

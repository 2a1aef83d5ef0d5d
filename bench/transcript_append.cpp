// Benchmark: a flood of 8 KiB chunks appended to the transcript view, beside a stock
// QPlainTextEdit.
//
// Usage: transcript_append [MiB] [--full-disk]   (default 100; the stock widget gets an eighth,
// from 4 to 16 MiB) Each run happens in a child process of its own, so that its peak memory is its
// own. Then the transcript's decoding and row counting alone, for text and for random bytes. With
// --full-disk (as root), the view also runs with its file on a tmpfs of 1 MiB, so that it keeps the
// newest bytes in memory and drops the oldest, beside the same run on a disk with room.
//        transcript_append --walk   the row walk alone, with each set of instructions, beside wc
//        -m.
#include "bench/ProcessProbes.h"
#include "controls/TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/mount.h>

namespace {

constexpr qsizetype ChunkSize = 8192;
const QColor Navy(0, 0, 128);

QByteArray Chunk(const QString& pattern)
{
    if (pattern == "no-breaks")
        return QByteArray(ChunkSize, 'n');
    if (pattern == "random-bytes") {
        QByteArray chunk(ChunkSize, Qt::Uninitialized);
        QRandomGenerator random(1);
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), ChunkSize / 4);
        return chunk;
    }
    QByteArray chunk;
    for (int line = 0; chunk.size() < ChunkSize; ++line)
        chunk += QByteArray::number(line).rightJustified(6, '0') + QByteArray(72, 'l') + "\r\n";
    return chunk.left(ChunkSize);
}

// The largest gap between the ticks of a 10 ms timer: how long the event loop was held up.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
    }
    void start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start(10);
    }
    qint64 Stop()
    {
        timer_.stop();
        return std::max(longest_, clock_.elapsed());
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void RunLoopFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The transcript's own font, for the stock widget too.
QFont TranscriptFont() { return TranscriptView().font(); }

// Appends `total` bytes chunk by chunk, with the event loop run after each chunk as the socket
// notifications would; returns the seconds taken and the longest stall.
std::pair<double, qint64> Flood(qint64 total, const QByteArray& chunk,
                                const std::function<void()>& append)
{
    StallMeter stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    for (qint64 added = 0; added < total; added += chunk.size()) {
        append();
        QCoreApplication::processEvents();
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    return {seconds, stalls.Stop()};
}

void Report(const char* widget, const QString& pattern, qint64 total, double seconds, qint64 stall,
            qint64 rssBefore)
{
    const qint64 peak = StatusBytes("VmHWM:");
    std::printf(
        "%-15s %-13s %5lld MiB %8.1f MB/s  longest stall %4lld ms  peak RSS %7.1f MiB = %.2f x the "
        "bytes "
        "(%.2f x above the %.0f MiB before the flood)\n",
        widget, qPrintable(pattern), total >> 20, total / seconds / 1e6, stall, peak / 1048576.0,
        double(peak) / total, double(peak - rssBefore) / total, rssBefore / 1048576.0);
}

// A tmpfs of 1 MiB on a folder of its own, for the transcript's file: the disk is full at once.
class FullDisk {
public:
    FullDisk()
    {
        if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", 0, "size=1m")
            == 0)
            mounted_ = true;
        else
            std::fprintf(stderr, "cannot mount a tmpfs: %s\n", std::strerror(errno));
    }
    ~FullDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};

int RunView(const QString& pattern, qint64 total, bool fullDisk)
{
    const QByteArray chunk = Chunk(pattern);
    std::optional<FullDisk> disk;
    TranscriptStore::Options options;
    if (fullDisk) {
        disk.emplace();
        if (!disk->mounted())
            return 1;
        options.directory = disk->path();
    }
    TranscriptView view(options);
    view.resize(569, 220);
    view.show();
    QObject::connect(&view, &TranscriptView::changed, &view, &TranscriptView::scrollToBottom);
    RunLoopFor(100);
    const qint64 rssBefore = StatusBytes("VmRSS:");
    const auto [seconds, stall] = Flood(total, chunk, [&] { view.addLine(chunk, Navy); });
    Report(fullDisk ? "View, full disk" : "TranscriptView", pattern, total, seconds, stall,
           rssBefore);

    StallMeter stalls;
    stalls.start();
    view.resize(420, 300);
    RunLoopFor(2000);
    const qint64 stall2 = stalls.Stop();
    // Whatever re-wrapping is left after two seconds is done now, at once.
    QElapsedTimer rest;
    rest.start();
    view.firstVisibleLine();
    std::printf(
        "%-15s %-13s held %.3f x the bytes added; after a resize: longest stall %lld ms, "
        "re-wrapping left after 2 s %lld ms\n",
        "", qPrintable(pattern), double(view.bytesHeld()) / view.bytesAdded(), stall2,
        rest.elapsed());
    return 0;
}

int RunStock(const QString& pattern, qint64 total)
{
    const QByteArray chunk = Chunk(pattern);
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setFont(TranscriptFont());
    edit.resize(569, 220);
    edit.show();
    RunLoopFor(100);
    const qint64 rssBefore = StatusBytes("VmRSS:");
    const auto [seconds, stall] = Flood(total, chunk, [&] {
        edit.appendPlainText(QString::fromUtf8(chunk));
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    });
    Report("QPlainTextEdit", pattern, total, seconds, stall, rssBefore);
    return 0;
}

// Runs one child and passes its output on; returns the MB/s it reported (0 when it did not).
double RunChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QByteArray output = child.readAllStandardOutput();
    std::fputs(output.constData(), stdout);
    std::fflush(stdout);
    const QRegularExpressionMatch rate =
        QRegularExpression(R"(([\d.]+) MB/s)").match(QString::fromUtf8(output));
    return rate.hasMatch() ? rate.captured(1).toDouble() : 0;
}

// Decoding (what a copy does) and row counting (what the layout does) over 64 MiB of the pattern.
void MeasureDecoding(const QString& pattern)
{
    const QByteArray chunk = Chunk(pattern);
    QByteArray bytes;
    while (bytes.size() < (64 << 20))
        bytes += chunk;
    QElapsedTimer clock;
    clock.start();
    const qint64 rows = transcript::countRows(bytes, 80);
    const double countSeconds = clock.nsecsElapsed() / 1e9;
    clock.start();
    const qsizetype chars = transcript::displayedText(bytes, 0, bytes.size()).size();
    const double decodeSeconds = clock.nsecsElapsed() / 1e9;
    std::printf(
        "%-15s %-13s row counting %7.0f MB/s (%lld rows), decoding %6.0f MB/s (%lld characters)\n",
        "TranscriptText", qPrintable(pattern), bytes.size() / countSeconds / 1e6, rows,
        bytes.size() / decodeSeconds / 1e6, qlonglong(chars));
}

// Row counting of 8 KiB entries (as the window receives them) with each set of instructions this
// processor has, in nanoseconds a byte, beside `wc -m` (which decodes UTF-8 too) over the same
// bytes in the same run.
void MeasureWalks(const QString& pattern)
{
    const QByteArray chunk = Chunk(pattern);
    constexpr int Entries = (64 << 20) / ChunkSize;
    const auto bestOfFive = [](const std::function<void()>& run) {
        double best = 0;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer clock;
            clock.start();
            run();
            const double seconds = clock.nsecsElapsed() / 1e9;
            best = round == 0 ? seconds : std::min(best, seconds);
        }
        return best * 1e9 / (double(Entries) * ChunkSize);
    };
    std::printf("%-15s %-13s", "row walk", qPrintable(pattern));
    const char* names[] = {"portable", "SSSE3", "AVX2"};
    for (int set = 0; set <= int(transcript::bestWalkInstructions()); ++set) {
        qint64 rows = 0;
        const double ns = bestOfFive([&] {
            rows = 0;
            for (int entry = 0; entry < Entries; ++entry)
                rows += transcript::walkWith(transcript::WalkInstructions(set), chunk, 80, {},
                                             transcript::NoRow, chunk.size())
                            .row;
        });
        std::printf(" %s %.3f ns/byte (%lld rows);", names[set], ns, rows);
    }
    QTemporaryDir dir;
    QFile file(dir.filePath("bytes"));
    file.open(QIODevice::WriteOnly);
    for (int entry = 0; entry < Entries; ++entry)
        file.write(chunk);
    file.close();
    const double wc = bestOfFive([&] {
        QProcess count;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", "C.UTF-8");
        count.setProcessEnvironment(environment);
        count.start("wc", {"-m", file.fileName()});
        count.waitForFinished(-1);
    });
    std::printf(" wc -m %.3f ns/byte\n", wc);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--run") {
        const qint64 total = args[4].toLongLong() << 20;
        if (args[2] == "stock")
            return RunStock(args[3], total);
        return RunView(args[3], total, args[2] == "view-full-disk");
    }
    if (args.contains("--walk")) {
        for (const QString& pattern : QStringList{"80-byte-lines", "random-bytes"})
            MeasureWalks(pattern);
        return 0;
    }
    const bool fullDisk = args.contains("--full-disk");
    const qint64 mebibytes =
        args.size() > 1 && args[1] != "--full-disk" ? std::max(1LL, args[1].toLongLong()) : 100;
    const qint64 stockMebibytes = std::clamp(mebibytes / 8, 4LL, 16LL);
    std::printf(
        "Appending 8 KiB chunks, each one entry, the event loop run after each (offscreen).\n"
        "A stall is the largest gap between ticks of a 10 ms timer, so 10 ms means none.\n");
    std::fflush(stdout);
    const QStringList patterns = {"80-byte-lines", "no-breaks", "random-bytes"};
    for (const QString& pattern : patterns) {
        const double view = RunChild({"--run", "view", pattern, QString::number(mebibytes)});
        const double stock = RunChild({"--run", "stock", pattern, QString::number(stockMebibytes)});
        if (view > 0 && stock > 0)
            std::printf("ratio: %.2f x QPlainTextEdit's rate, %s\n", view / stock,
                        qPrintable(pattern));
        if (!fullDisk)
            continue;
        const double full =
            RunChild({"--run", "view-full-disk", pattern, QString::number(mebibytes)});
        if (view > 0 && full > 0)
            std::printf("ratio: %.2f x the rate with room on the disk, %s, full disk\n",
                        full / view, qPrintable(pattern));
    }
    for (const QString& pattern : patterns)
        MeasureDecoding(pattern);
    for (const QString& pattern : patterns)
        MeasureWalks(pattern);
    return 0;
}

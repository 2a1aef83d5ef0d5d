// The capture's fault table: each row a real fault on a real path, met by the real window during a
// flood from 127.0.0.1.
#include "tests/gui/CaptureFlood.h"
#include "tests/support/FifoCat.h"
#include "tests/support/FileFaults.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// A key must be answered within 200 ms throughout; the sanitizer build runs every step several
// times slower, so there the bound only catches a window that blocks for good.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 KeyAnswerBoundMs = 1000;
#else
constexpr qint64 KeyAnswerBoundMs = 200;
#endif

// What one row set up, and holds until the test ends.
struct Scene {
    QString dir;
    QString skip;  // why this machine cannot make the fault
    std::vector<std::shared_ptr<void>> held;
    int reader = -1;
    QByteArray drained;
    std::atomic<bool> stopDrain = false;
    std::thread drain;
    std::unique_ptr<FifoCat> cat;
    QString path(const char* name) const { return dir + '/' + name; }

    ~Scene()
    {
        stopDrain = true;
        if (drain.joinable())
            drain.join();
        if (reader >= 0)
            ::close(reader);
    }
};

// A capture line that starts with `text`, in the given colour.
struct Line {
    QString text;
    const char* colour;
};

struct Fault {
    const char* name;
    // Makes the fault (or the stage for it); the capture file's path.
    std::function<QString(Scene&)> before;
    // Runs once the first half has been shown and before the second half is sent.
    std::function<void(Scene&)> midFlood;
    std::function<std::vector<Line>(const Scene&)> lines;
    // Checks the files once the flood has been shown whole.
    std::function<void(const Scene&, const QByteArray& first, const QByteArray& second)> check;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

std::vector<Line> Fails(const QString& reason)
{
    return {{"*** Capture failed: " + reason, "(red)"}};
}

QString MakeFifo(Scene& scene)
{
    const QString fifo = scene.path("fifo");
    EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    return fifo;
}

// A FIFO held open by a reader that reads nothing until told to.
QString FifoWithIdleReader(Scene& scene)
{
    const QString fifo = MakeFifo(scene);
    scene.reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(scene.reader, 0);
    return fifo;
}

void StartReading(Scene& scene)
{
    scene.drain = std::thread([&scene] {
        char buffer[65536];
        while (!scene.stopDrain) {
            const ssize_t n = ::read(scene.reader, buffer, sizeof buffer);
            if (n > 0)
                scene.drained.append(buffer, n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

void NoFileAt(const QString& path) { EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString(); }

const Fault Faults[] = {
    {"missing_folder",
     [](Scene& s) { return s.path("missing/cap.txt"); },
     {},
     [](const Scene&) { return Fails("No such file or directory"); },
     [](const Scene& s, auto&, auto&) { NoFileAt(s.path("missing")); }},
    {"read_only_folder",
     [](Scene& s) {
         QDir(s.dir).mkdir("ro");
         auto folder = std::make_shared<UnwritableFolder>(s.path("ro"));
         if (!folder->apply())
             s.skip = folder->failure();
         s.held.push_back(folder);
         return s.path("ro/cap.txt");
     },
     {},
     [](const Scene&) { return Fails(UnwritableFolder(QString()).expectedError()); },
     [](const Scene& s, auto&, auto&) { NoFileAt(s.path("ro/cap.txt")); }},
    {"dev_full",
     [](Scene&) { return QString("/dev/full"); },
     {},
     [](const Scene&) { return Fails("No space left on device"); },
     {}},
    {"fifo_without_reader",
     MakeFifo,
     {},
     [](const Scene&) { return Fails("No such device or address"); },
     {}},
    {"fifo_reader_never_reads_then_closes",
     FifoWithIdleReader,
     // Writing into a pipe whose reader has gone raises SIGPIPE: this process must live on.
     [](Scene& s) { ::close(std::exchange(s.reader, -1)); },
     [](const Scene&) { return Fails("The reader is not reading"); },
     {}},
    {"fifo_reader_stalls_then_reads", FifoWithIdleReader, StartReading,
     [](const Scene&) {
         auto lines = Fails("The reader is not reading");
         lines.push_back({"*** Capture resumed", "(black)"});
         return lines;
     },
     [](const Scene& s, const QByteArray& first, const QByteArray& second) {
         EXPECT_TRUE(s.drained.startsWith(first.left(64 * 1024)))
             << "what the pipe took before it filled";
         EXPECT_TRUE(s.drained.endsWith(second)) << "everything after the reader came back";
     }},
    {"fifo_read_by_cat",
     [](Scene& s) {
         const QString fifo = MakeFifo(s);
         s.cat = std::make_unique<FifoCat>(fifo, s.path("cat.out"));
         EXPECT_TRUE(s.cat->reading());
         return fifo;
     },
     // The capture has had the FIFO open since the first chunk: from here on cat has no writer
     // but the capture.
     [](Scene& s) { s.cat->letGo(); }, [](const Scene&) { return std::vector<Line>{}; },
     [](const Scene& s, const QByteArray& first, const QByteArray& second) {
         EXPECT_TRUE(s.cat->waitFor(first.size() + second.size(), 10000) == first + second)
             << "cat reads every byte";
         EXPECT_TRUE(s.cat->running()) << "no end of data while the capture goes on";
     }},
    {"directory",
     [](Scene& s) { return s.dir; },
     {},
     [](const Scene&) { return Fails("Is a directory"); },
     {}},
    {"file_deleted_mid_flood", [](Scene& s) { return s.path("cap.txt"); },
     [](Scene& s) {
         // Kept under another name, to be read afterwards: deleting the name is the fault.
         ASSERT_EQ(::link(QFile::encodeName(s.path("cap.txt")).constData(),
                          QFile::encodeName(s.path("old.txt")).constData()),
                   0);
         ASSERT_TRUE(QFile::remove(s.path("cap.txt")));
     },
     [](const Scene&) { return std::vector<Line>{}; },
     [](const Scene& s, const QByteArray& first, const QByteArray& second) {
         EXPECT_EQ(ReadFile(s.path("old.txt")), first);
         EXPECT_EQ(ReadFile(s.path("cap.txt")), second) << "made again at the path";
     }},
    {"file_made_read_only_mid_flood", [](Scene& s) { return s.path("cap.txt"); },
     [](Scene& s) {
         auto file = std::make_shared<UnwritableFile>(s.path("cap.txt"));
         if (!file->apply())
             s.skip = file->failure();
         s.held.push_back(file);
     },
     [](const Scene& s) { return Fails(UnwritableFile(s.dir).expectedError()); },
     [](const Scene& s, const QByteArray& first, auto&) {
         EXPECT_EQ(ReadFile(s.path("cap.txt")), first);
     }},
    {"file_system_fills_mid_chunk",
     [](Scene& s) {
         QDir(s.dir).mkdir("small");
         auto mount = std::make_shared<ScratchMount>(s.path("small"), "size=64k");
         if (!mount->mounted())
             s.skip = mount->failure();
         s.held.push_back(mount);
         return s.path("small/cap.txt");
     },
     {},
     [](const Scene&) { return Fails("No space left on device"); },
     [](const Scene& s, const QByteArray& first, auto&) {
         const QByteArray captured = ReadFile(s.path("small/cap.txt"));
         EXPECT_GT(captured.size(), 0);
         EXPECT_EQ(captured, first.left(captured.size())) << "an exact prefix";
     }},
};

class CaptureFaults : public CaptureFlood, public testing::WithParamInterface<Fault> {};

TEST_P(CaptureFaults, ToldOnceNothingShownIsLostAndTheWindowKeepsAnswering)
{
    const Fault& fault = GetParam();
    Scene scene;
    scene.dir = dir.path();
    const QString path = fault.before(scene);
    if (!scene.skip.isEmpty())
        GTEST_SKIP() << "cannot make this fault here: " << scene.skip.toStdString();
    Start(path);
    KeyProbe probe(control<InputLine>(program->mainWindow, "inputLine"));
    // The probe's typist is running before the flood: a short flood on a busy machine could
    // otherwise end before its first key.
    ASSERT_TRUE(peer::PumpUntil([&] { return probe.answered() > 0; }, 5000))
        << "the key probe does not run";
    const int answeredBefore = probe.answered();
    const QByteArray first = RandomBytes(256 * 1024, 1);
    const QByteArray second = RandomBytes(256 * 1024, 2);
    Flood(first, second);
    ASSERT_TRUE(
        peer::PumpUntil([&] { return Shown().size() >= first.size() && CaptureSettled(); }, 60000));
    if (fault.midFlood)
        fault.midFlood(scene);
    Go();
    ASSERT_TRUE(peer::PumpUntil([&] { return SessionEnded() && CaptureSettled(); }, 60000));
    if (!scene.skip.isEmpty())
        GTEST_SKIP() << "cannot make this fault here: " << scene.skip.toStdString();

    EXPECT_EQ(Shown(), first + second);
    const QStringList lines = CaptureLines();
    const std::vector<Line> expected = fault.lines(scene);
    ASSERT_EQ(lines.size(), qsizetype(expected.size())) << lines.join('\n').toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(expected[i].text) && lines[i].endsWith(expected[i].colour))
            << lines[i].toStdString();
    if (fault.check)
        fault.check(scene, first, second);
    EXPECT_TRUE(peer::PumpUntil([&] { return probe.answered() > answeredBefore; }, 5000))
        << "no key was answered after the flood began";
    EXPECT_LT(probe.longestAnswerMs(), KeyAnswerBoundMs) << "a key waited that long";
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureFaults, testing::ValuesIn(Faults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

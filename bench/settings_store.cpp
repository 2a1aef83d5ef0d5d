// Benchmark: loading and saving the session settings from a large store file, beside cp and a
// plain read of the same file.
#include "settings/SavedMessages.h"
#include "settings/SessionSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

double SecondsFor(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const QByteArray Header = "Windows Registry Editor Version 5.00\n";
const QByteArray OwnKey =
    "\n[HKEY_LOCAL_MACHINE\\Software\\Ardo\\Vastel\\Settings]\n"
    "\"IP_port\"=\"6379\"\n\"IP_addres\"=\"127.0.0.1\"\n"
    "\"Add_1310_chars\"=dword:00000001\n\"Save_data\"=dword:00000000\n"
    "\"Filename\"=\"/home/me/capture.txt\"\n";

// Another program's keys, one value each, ahead of ours: about 90 bytes a key.
QByteArray ManyKeys(qsizetype bytes)
{
    QByteArray text = Header;
    for (int n = 0; text.size() < bytes; ++n)
        text += "\n[HKEY_CURRENT_USER\\Software\\Other\\Program\\Key" + QByteArray::number(n)
                + "]\n\"Setting\"=\"value number " + QByteArray::number(n) + "\"\n";
    return text + OwnKey;
}

// One key of another program holding many values.
QByteArray ManyValues(qsizetype bytes)
{
    QByteArray text = Header + "\n[HKEY_CURRENT_USER\\Software\\Other\\Program]\n";
    for (int n = 0; text.size() < bytes; ++n)
        text += "\"Value" + QByteArray::number(n) + "\"=\"text of value " + QByteArray::number(n)
                + "\"\n";
    return text + OwnKey;
}

// One value of our own key as large as the file, as stored messages would make it.
QByteArray OneLargeValue(qsizetype bytes)
{
    return Header + OwnKey + "\"Messages\"=\"" + QByteArray(bytes, 'm') + "\"\n";
}

bool Copy(const QString& from, const QString& to)
{
    QProcess cp;
    cp.start("cp", {from, to});
    return cp.waitForFinished(-1) && cp.exitCode() == 0;
}

void Report(const char* shape, const QString& store, const QByteArray& text)
{
    // The store the last shape left goes first, so that its freeing is not timed.
    QFile::remove(store);
    try {
        loadSettings();
    } catch (const std::exception&) {
    }
    QFile file(store);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(store));
    file.close();

    QString failure;
    const auto guarded = [&](const std::function<void()>& run) {
        try {
            run();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
    };
    const double load = SecondsFor([&] { guarded(loadSettings); });
    const double again = SecondsFor([&] { guarded(loadSettings); });
    const double save = SecondsFor([&] { guarded([] { saveSettings("6379", "127.0.0.1"); }); });
    const double saveAgain =
        SecondsFor([&] { guarded([] { saveSettings("6379", "127.0.0.1"); }); });
    const double read = SecondsFor([&] {
        QFile in(store);
        if (!in.open(QIODevice::ReadOnly) || in.readAll().size() < text.size())
            failure = "a short read";
    });
    const double cp = SecondsFor([&] {
        if (!Copy(store, store + ".copy"))
            failure = "cp failing";
    });
    QFile::remove(store + ".copy");

    std::printf(
        "%-16s %6.1f MB  load %8.3f s  again %8.3f s  save %8.3f s  again %8.3f s"
        "  | QFile read %6.3f s  cp %6.3f s%s%s\n",
        shape, text.size() / 1e6, load, again, save, saveAgain, read, cp,
        failure.isEmpty() ? "" : "  FAILED: ", qPrintable(failure));
}

// Ten thousand saved messages, and one of 1 MB in hex: saved and loaded back through their key.
void ReportMessages(const QString& store)
{
    QFile::remove(store);
    std::vector<SavedMessage> messages;
    for (int i = 0; i < 10000; ++i)
        messages.push_back(
            {QString("message %1").arg(i), i % 2 == 1, "GET key:" + QByteArray::number(i) + "\\n"});
    messages.push_back({"large", true, QByteArray(1 << 20, '\xff')});
    MessageStore loaded;
    const double save = SecondsFor([&] { saveMessages(messages); });
    // Another file of the same bytes, so that the load parses it rather than keep what it has.
    QFile::copy(store, store + ".copy");
    QFile::remove(store);
    QFile::rename(store + ".copy", store);
    const double load = SecondsFor([&] { loadMessageStore(loaded); });
    const double read = SecondsFor([&] {
        QFile in(store);
        in.open(QIODevice::ReadOnly);
        in.readAll();
    });
    std::printf("%-16s %6.1f MB  load %8.3f s  save %8.3f s  | QFile read %6.3f s%s\n",
                "10001 messages", QFile(store).size() / 1e6, load, save, read,
                loaded.messages == messages ? "" : "  FAILED: not read back");
}

}  // namespace

// Arguments: the file sizes in MB (default 1 and 10).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toDouble();
    if (sizes.isEmpty())
        sizes = {1, 10};

    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QDir().mkpath(home.filePath("vastel"));
    const QString store = home.filePath("vastel/registry.reg");

    std::printf(
        "settings store: loadSettings and saveSettings on a store file of each shape;\n"
        "\"again\" repeats the step on the file it left\n");
    for (double megabytes : sizes) {
        const auto bytes = qsizetype(megabytes * 1e6);
        Report("many keys", store, ManyKeys(bytes));
        Report("many values", store, ManyValues(bytes));
        Report("one large value", store, OneLargeValue(bytes));
    }
    ReportMessages(store);
    return 0;
}

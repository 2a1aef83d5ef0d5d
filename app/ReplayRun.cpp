// The replay run from the command line: no window and no display, the verdict as the exit status.
#include "app/ReplayRun.h"

#include "platform/rtl/Exception.h"
#include "replay/RecordedSession.h"
#include "replay/ReplayReport.h"
#include "replay/SessionReplay.h"
#include "settings/SessionSettings.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace {

enum Status { AsRecorded = 0, Differs = 1, BadInput = 2, Unreachable = 3, Interrupted = 130 };

// SIGINT's handler writes to this pipe; the loop reads it and ends.
int interruptPipe[2] = {-1, -1};

void interrupted(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

void print(std::FILE* to, const QString& text)
{
    std::fputs((text + '\n').toLocal8Bit().constData(), to);
    std::fflush(to);
}

// ANSI colours only for a terminal that shows them, and not when NO_COLOR is set.
bool colourFor(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) && qgetenv("TERM") != "dumb"
           && qEnvironmentVariableIsEmpty("NO_COLOR");
}

// A listener presents the certificate and key the window's Options hold.
bool readTlsFiles(SessionReplay::Options& options)
{
    try {
        loadSettings();
    } catch (const Exception&) {
        // What could be read stays; a value that failed keeps its default.
    }
    options.certificateFile = sessionSettings.tlsCertificateFile;
    options.keyFile = sessionSettings.tlsKeyFile;
    return !options.certificateFile.isEmpty() && !options.keyFile.isEmpty();
}

}  // namespace

int runReplay(const ReplayCommand& command, char* programName)
{
    const auto read = readCapture(command.file);
    if (const auto* error = std::get_if<QString>(&read)) {
        print(stderr, "vastel: " + command.file + ": " + *error);
        return BadInput;
    }
    const Capture& capture = std::get<Capture>(read);
    QString note;
    const auto chosen = chooseStream(capture, command.stream, command.udp, note);
    if (!note.isEmpty() && !command.quiet)
        print(stderr, "vastel: " + command.file + ": " + note);
    if (const auto* error = std::get_if<QString>(&chosen)) {
        print(stderr, "vastel: " + command.file + ": " + *error);
        return BadInput;
    }
    const RecordedStream& stream = *std::get<const RecordedStream*>(chosen);
    if (command.tls && stream.transport == Transport::Udp) {
        print(stderr, "vastel: --tls: the stream to replay is a UDP flow");
        return BadInput;
    }

    SessionReplay::Options options;
    options.plays = command.listen ? Side::Server : Side::Client;
    options.host = command.host.value_or(stream.server.addressText());
    options.port = command.port.value_or(QString::number(stream.server.port()));
    options.tls = command.tls;
    if (command.tls && command.listen && !readTlsFiles(options)) {
        print(stderr,
              "vastel: --tls --listen needs a certificate file and a key file: choose "
              "them in Options");
        return BadInput;
    }
    for (const QString& pattern : command.ignore)
        options.ignore.emplace_back(pattern);
    options.turnTimeLimit = command.turnTimeLimit;
    options.keepListening = command.keepListening;

    int argc = 1;
    QCoreApplication application(argc, &programName);
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        print(stderr, "vastel: no pipe for the interrupt");
        return BadInput;
    }
    QSocketNotifier interrupt(interruptPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, &application,
                     [] { QCoreApplication::exit(Interrupted); });
    struct sigaction action = {};
    action.sa_handler = interrupted;
    ::sigaction(SIGINT, &action, nullptr);

    SessionReplay replay(stream, options);
    const bool colour = colourFor(stdout);
    replay.onNote = [&](const QString& line) {
        if (!command.quiet)
            print(stdout, line);
    };
    replay.onTurn = [&](int turn, bool sent, qint64 bytes) {
        if (!command.quiet)
            print(stdout, QString("turn %1: %2 %3 bytes%4")
                              .arg(turn)
                              .arg(sent ? "sent" : "received")
                              .arg(bytes)
                              .arg(sent ? "" : " as recorded"));
    };
    replay.onFinished = [&](const ReplayVerdict& verdict) {
        int status = AsRecorded;
        switch (verdict.outcome) {
        case ReplayVerdict::Outcome::Matched:
            if (!command.quiet)
                print(stdout, verdict.text);
            break;
        case ReplayVerdict::Outcome::Differed:
            for (const QString& line : verdictLines(verdict, colour))
                print(stdout, line);
            status = Differs;
            break;
        case ReplayVerdict::Outcome::Unreachable:
            print(stderr, "vastel: " + verdict.text);
            status = Unreachable;
            break;
        }
        // A listener that keeps listening goes on to the next client.
        if (!replay.listening())
            QCoreApplication::exit(status);
    };
    try {
        replay.start();
    } catch (const EConvertError& error) {
        print(stderr, "vastel: " + error.Message());
        return BadInput;
    }
    const int status = QCoreApplication::exec();
    replay.stop();
    return status;
}

// The program's command line: what to start with, or the text to print and the status to exit with.
#pragma once

#include "app/ReplayCommandLine.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the window does at once when it opens.
enum class SessionStart { None, Connect, Listen };

struct CommandLine {
    // The window opens; host and port, when given, are this run's instead of the stored ones.
    bool runsWindow = true;
    std::optional<QString> host;
    std::optional<QString> port;
    SessionStart start = SessionStart::None;
    // UDP instead of TCP for this run; the stored protocol is left as it is.
    bool udp = false;
    // With Listen: keep listening for this run, accepting every connection until Cancel.
    bool keepListening = false;
    // Set: no window opens; the replay runs.
    std::optional<ReplayCommand> replay;

    // When the window does not open: the text for stdout (help, version) or stderr (an error and
    // the usage), and the exit status, 0 or 2.
    QString output;
    bool outputIsError = false;
    int exitStatus = 0;
};

// Reads the arguments, the program name first. Needs no application object, so --help and
// --version work without a display.
CommandLine parseCommandLine(const QStringList& arguments);

// The arguments as the program received them, decoded from the locale's encoding.
QStringList argumentList(int argc, char** argv);

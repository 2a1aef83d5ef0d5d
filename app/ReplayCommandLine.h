// The replay's command line: vastel --replay SESSION.pcap [HOST [PORT]], or with --listen
// [PORT], and the options that go with them.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct ReplayCommand {
    QString file;
    // Default: the recorded server's address and port.
    std::optional<QString> host;
    std::optional<QString> port;
    // Play the server's side, on port.
    bool listen = false;
    bool keepListening = false;
    // Patterns, each valid, masked in both the recording and what is received.
    QStringList ignore;
    int turnTimeLimit = 10000;  // milliseconds
    bool quiet = false;
    bool tls = false;
    bool udp = false;
    std::optional<int> stream;
};

// What the replay's arguments ask for: a replay, help or the version, or the error and its usage.
struct ReplayArguments {
    std::optional<ReplayCommand> command;
    bool help = false;
    bool version = false;
    QString error;  // with the replay's usage after it
};

// True when the arguments ask for a replay (--replay is among them).
bool isReplayCommand(const QStringList& arguments);
// Reads the arguments, the program name first.
ReplayArguments parseReplayArguments(const QStringList& arguments);
// The replay's part of --help.
QString replayHelp();

// The program's command line: what to start with, or the text to print and the status to exit with.
#include "app/CommandLine.h"

#include "resources/ProgramInfo.h"

#include <QCommandLineParser>

namespace {

const QString Usage =
    "Usage: vastel [HOST [PORT]]\n"
    "       vastel -l|--listen [-k|--keep-listening] [PORT]\n"
    "       vastel -h|--help | -v|--version\n";

const QString Help =
    Usage + "\n"
            "A TCP client and server with a window. Given HOST and PORT, vastel connects at once;\n"
            "with --listen it listens at once on PORT, or on the stored port, and accepts the\n"
            "first connection. HOST and PORT serve this run only: the stored settings change\n"
            "only when OK is pressed in the IP Setup dialog. With --udp the run speaks UDP:\n"
            "Connect sets HOST and PORT as the peer, Listen takes datagrams from anyone, and\n"
            "each line sent is one datagram. With --keep-listening the listen stays open until\n"
            "Cancel and accepts every connection, each peer apart.\n"
            "\n"
            "Options:\n"
            "  -l, --listen   listen at once instead of connecting\n"
            "  -u, --udp      UDP instead of TCP for this run\n"
            "  -k, --keep-listening\n"
            "                 with --listen: accept every connection until Cancel, for this run\n"
            "  -h, --help     print this help and exit\n"
            "  -v, --version  print the version and exit\n"
            "\n"
        + replayHelp();

CommandLine printed(const QString& text, bool isError, int status)
{
    CommandLine result;
    result.runsWindow = false;
    result.output = text;
    result.outputIsError = isError;
    result.exitStatus = status;
    return result;
}

CommandLine usageError(const QString& message)
{
    return printed("vastel: " + message + "\n" + Usage, true, 2);
}

CommandLine replayCommandLine(const QStringList& arguments)
{
    const ReplayArguments replay = parseReplayArguments(arguments);
    if (replay.help)
        return printed(Help, false, 0);
    if (replay.version)
        return printed(QString("vastel ") + program::Version + "\n", false, 0);
    if (!replay.command)
        return printed(replay.error, true, 2);
    CommandLine result;
    result.runsWindow = false;
    result.replay = replay.command;
    return result;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    if (isReplayCommand(arguments))
        return replayCommandLine(arguments);
    QCommandLineParser parser;
    const QCommandLineOption listen(QStringList{"l", "listen"});
    const QCommandLineOption udp(QStringList{"u", "udp"});
    const QCommandLineOption keepListening(QStringList{"k", "keep-listening"});
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    parser.addOptions({listen, udp, keepListening, help, version});
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return printed(Help, false, 0);
    if (parser.isSet(version))
        return printed(QString("vastel ") + program::Version + "\n", false, 0);

    const QStringList values = parser.positionalArguments();
    const bool listens = parser.isSet(listen);
    if (parser.isSet(keepListening) && !listens)
        return usageError("--keep-listening goes with --listen.");
    // HOST and PORT, or with --listen only PORT.
    const qsizetype allowed = listens ? 1 : 2;
    if (values.size() > allowed)
        return usageError("Unexpected argument '" + values[allowed] + "'.");

    CommandLine result;
    result.udp = parser.isSet(udp);
    result.keepListening = parser.isSet(keepListening);
    if (listens) {
        result.start = SessionStart::Listen;
        if (!values.isEmpty())
            result.port = values[0];
        return result;
    }
    if (values.size() >= 1)
        result.host = values[0];
    if (values.size() == 2) {
        result.port = values[1];
        result.start = SessionStart::Connect;
    }
    return result;
}

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

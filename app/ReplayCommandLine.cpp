// The replay's command line: vastel --replay SESSION.pcap [HOST [PORT]], or with --listen
// [PORT], and the options that go with them.
#include "app/ReplayCommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString ReplayUsage =
    "Usage: vastel --replay SESSION.pcap [HOST [PORT]] [OPTIONS]\n"
    "       vastel --replay SESSION.pcap --listen [PORT] [--keep-listening] [OPTIONS]\n";

ReplayArguments failed(const QString& message)
{
    ReplayArguments result;
    result.error = "vastel: " + message + "\n" + ReplayUsage;
    return result;
}

}  // namespace

bool isReplayCommand(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i] == "--replay" || arguments[i].startsWith("--replay="))
            return true;
    return false;
}

QString replayHelp()
{
    return "Replay (no window, no display needed):\n"
           "  --replay SESSION.pcap  play this end's side of a saved session again (the end\n"
           "                         that connected, or that sent the first datagram) and\n"
           "                         check that the peer answers as recorded; HOST and PORT\n"
           "                         default to the recorded server's\n"
           "  -l, --listen           play the server's side instead, on PORT (default: the\n"
           "                         recorded server's port), for the first client\n"
           "  --keep-listening       with --listen: one client after another until stopped\n"
           "  --ignore REGEX         mask what REGEX matches in the recording and in the bytes\n"
           "                         received before comparing them; repeatable\n"
           "  --timeout SECONDS      the time each turn may take (default 10)\n"
           "  --stream N             replay stream N of the capture, counted from 0\n"
           "  -u, --udp              replay a UDP flow of the capture\n"
           "  --tls                  over TLS; a listener presents the certificate and key\n"
           "                         chosen in Options\n"
           "  --quiet                print nothing but a difference or an error\n"
           "Exit status: 0 as recorded, 1 a difference, 2 bad usage or a capture that cannot\n"
           "be replayed, 3 the peer cannot be reached, 130 interrupted.\n";
}

ReplayArguments parseReplayArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption replay("replay", {}, "SESSION.pcap");
    const QCommandLineOption listen(QStringList{"l", "listen"});
    const QCommandLineOption keepListening("keep-listening");
    const QCommandLineOption ignore("ignore", {}, "REGEX");
    const QCommandLineOption timeout("timeout", {}, "SECONDS");
    const QCommandLineOption stream("stream", {}, "N");
    const QCommandLineOption udp(QStringList{"u", "udp"});
    const QCommandLineOption tls("tls");
    const QCommandLineOption quiet("quiet");
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    parser.addOptions(
        {replay, listen, keepListening, ignore, timeout, stream, udp, tls, quiet, help, version});
    if (!parser.parse(arguments))
        return failed(parser.errorText());
    ReplayArguments result;
    result.help = parser.isSet(help);
    result.version = parser.isSet(version);
    if (result.help || result.version)
        return result;

    ReplayCommand command;
    const QStringList files = parser.values(replay);
    if (files.size() > 1)
        return failed("--replay is given more than once.");
    command.file = files.value(0);
    if (command.file.isEmpty())
        return failed("--replay needs the name of a capture file.");
    command.listen = parser.isSet(listen);
    command.keepListening = parser.isSet(keepListening);
    if (command.keepListening && !command.listen)
        return failed("--keep-listening goes with --listen.");
    const QStringList values = parser.positionalArguments();
    const qsizetype allowed = command.listen ? 1 : 2;
    if (values.size() > allowed)
        return failed("Unexpected argument '" + values[allowed] + "'.");
    if (command.listen) {
        if (!values.isEmpty())
            command.port = values[0];
    } else {
        if (!values.isEmpty())
            command.host = values[0];
        if (values.size() == 2)
            command.port = values[1];
    }
    for (const QString& pattern : parser.values(ignore)) {
        const QRegularExpression expression(pattern);
        if (!expression.isValid())
            return failed(QString("--ignore '%1': %2 at offset %3.")
                              .arg(pattern, expression.errorString())
                              .arg(expression.patternErrorOffset()));
        command.ignore << pattern;
    }
    if (parser.isSet(timeout)) {
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        // At least a millisecond, at most what a timer takes (24 days).
        if (!ok || !(seconds > 0) || seconds > 2e6)
            return failed("--timeout '" + parser.value(timeout)
                          + "' is not a number of seconds above 0.");
        command.turnTimeLimit = std::max(1, int(std::lround(seconds * 1000)));
    }
    if (parser.isSet(stream)) {
        bool ok = false;
        const int number = parser.value(stream).toInt(&ok);
        if (!ok || number < 0)
            return failed("--stream '" + parser.value(stream) + "' is not a stream number.");
        command.stream = number;
    }
    command.udp = parser.isSet(udp);
    command.tls = parser.isSet(tls);
    if (command.udp && command.tls)
        return failed("--tls and -u do not go together: TLS runs over TCP.");
    command.quiet = parser.isSet(quiet);
    result.command = command;
    return result;
}

// The command line read into what the window starts with: host, port, connect or listen.
#include "app/CommandLine.h"

#include "resources/ProgramInfo.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* name;
    QStringList arguments;  // after the program name
    std::optional<QString> host;
    std::optional<QString> port;
    SessionStart start;
    bool udp = false;
    bool keepListening = false;
};

class CommandLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, GivesThisRunsHostPortAndStart)
{
    const CommandLine line = parseCommandLine(QStringList{"vastel"} + GetParam().arguments);
    ASSERT_TRUE(line.runsWindow) << line.output.toStdString();
    EXPECT_EQ(line.host, GetParam().host);
    EXPECT_EQ(line.port, GetParam().port);
    EXPECT_EQ(line.start, GetParam().start);
    EXPECT_EQ(line.udp, GetParam().udp);
    EXPECT_EQ(line.keepListening, GetParam().keepListening);
    EXPECT_TRUE(line.output.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineParse,
    testing::Values(
        ParseCase{"nothing", {}, std::nullopt, std::nullopt, SessionStart::None},
        ParseCase{"host_only", {"example.org"}, "example.org", std::nullopt, SessionStart::None},
        ParseCase{"host_and_port", {"127.0.0.1", "7"}, "127.0.0.1", "7", SessionStart::Connect},
        ParseCase{
            "service_name", {"localhost", "echo"}, "localhost", "echo", SessionStart::Connect},
        ParseCase{"empty_host_is_given", {"", "80"}, "", "80", SessionStart::Connect},
        ParseCase{
            "listen_on_stored_port", {"-l"}, std::nullopt, std::nullopt, SessionStart::Listen},
        ParseCase{
            "listen_on_port", {"--listen", "2323"}, std::nullopt, "2323", SessionStart::Listen},
        ParseCase{"option_after_port", {"2323", "-l"}, std::nullopt, "2323", SessionStart::Listen},
        ParseCase{"dash_host_after_end_of_options",
                  {"--", "-x", "80"},
                  "-x",
                  "80",
                  SessionStart::Connect},
        ParseCase{"udp_connect",
                  {"-u", "127.0.0.1", "53"},
                  "127.0.0.1",
                  "53",
                  SessionStart::Connect,
                  true},
        ParseCase{"udp_listen",
                  {"--listen", "--udp", "514"},
                  std::nullopt,
                  "514",
                  SessionStart::Listen,
                  true},
        ParseCase{"udp_short_options_together",
                  {"-lu"},
                  std::nullopt,
                  std::nullopt,
                  SessionStart::Listen,
                  true},
        ParseCase{"udp_host_only",
                  {"example.org", "--udp"},
                  "example.org",
                  std::nullopt,
                  SessionStart::None,
                  true},
        ParseCase{"keep_listening",
                  {"-l", "--keep-listening", "2323"},
                  std::nullopt,
                  "2323",
                  SessionStart::Listen,
                  false,
                  true},
        ParseCase{"keep_listening_udp_short_options_together",
                  {"-lku"},
                  std::nullopt,
                  std::nullopt,
                  SessionStart::Listen,
                  true,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrintCase {
    const char* name;
    QStringList arguments;
    int status;
    bool isError;
    QString firstLine;
};

class CommandLinePrint : public testing::TestWithParam<PrintCase> {};

TEST_P(CommandLinePrint, EndsBeforeTheWindowWithItsTextAndStatus)
{
    const CommandLine line = parseCommandLine(QStringList{"vastel"} + GetParam().arguments);
    EXPECT_FALSE(line.runsWindow);
    EXPECT_EQ(line.exitStatus, GetParam().status);
    EXPECT_EQ(line.outputIsError, GetParam().isError);
    EXPECT_EQ(line.output.section('\n', 0, 0), GetParam().firstLine);
    EXPECT_TRUE(line.output.endsWith('\n'));
    if (GetParam().isError) {
        EXPECT_EQ(line.output.section('\n', 1, 1), "Usage: vastel [HOST [PORT]]");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLinePrint,
    testing::Values(
        PrintCase{"help", {"--help"}, 0, false, "Usage: vastel [HOST [PORT]]"},
        PrintCase{"version", {"-v"}, 0, false, QString("vastel ") + program::Version},
        PrintCase{"help_before_version", {"-v", "-h"}, 0, false, "Usage: vastel [HOST [PORT]]"},
        PrintCase{"unknown_option", {"-q"}, 2, true, "vastel: Unknown option 'q'."},
        PrintCase{"unknown_before_help",
                  {"--help", "--bogus"},
                  2,
                  true,
                  "vastel: Unknown option 'bogus'."},
        PrintCase{"third_argument", {"a", "b", "c"}, 2, true, "vastel: Unexpected argument 'c'."},
        PrintCase{
            "host_when_listening", {"-l", "a", "b"}, 2, true, "vastel: Unexpected argument 'b'."},
        PrintCase{"keep_listening_without_listen",
                  {"-k", "a", "7"},
                  2,
                  true,
                  "vastel: --keep-listening goes with --listen."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

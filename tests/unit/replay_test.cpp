// The replay's parts without a network: bytes matched against a recording with masks, sessions
// read back from the program's own pcap files, and the replay's command line.
#include "app/CommandLine.h"
#include "app/PcapWriter.h"
#include "net/HostAddresses.h"
#include "replay/RecordedSession.h"
#include "replay/StreamMatch.h"
#include "tests/support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct MatchCase {
    const char* name;
    QByteArray expected;
    QList<QByteArray> chunks;  // received, in this order
    QStringList patterns;
    bool complete;
    // The first difference: offsets in the recording and in what was received; -1 for none.
    qsizetype expectedOffset = -1, receivedOffset = -1;
};

void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class Match : public testing::TestWithParam<MatchCase> {};

TEST_P(Match, FindsTheFirstDifferenceWithMaskedPartsStandingForAnyText)
{
    std::vector<QRegularExpression> patterns;
    for (const QString& pattern : GetParam().patterns)
        patterns.emplace_back(pattern);
    StreamMatch match(GetParam().expected, patterns);
    for (const QByteArray& chunk : GetParam().chunks)
        match.take(chunk);
    match.end();
    EXPECT_EQ(match.complete(), GetParam().complete);
    const auto difference = match.difference();
    ASSERT_EQ(difference.has_value(), GetParam().expectedOffset >= 0);
    if (difference) {
        EXPECT_EQ(difference->expectedOffset, GetParam().expectedOffset);
        EXPECT_EQ(difference->receivedOffset, GetParam().receivedOffset);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Match,
    testing::Values(
        MatchCase{"same_bytes", "+PONG\r\n", {"+PONG\r\n"}, {}, true},
        MatchCase{"same_bytes_one_at_a_time", "abc", {"a", "b", "c"}, {}, true},
        MatchCase{"a_byte_differs", "hello 1\r\n", {"hel", "lo 2\r\n"}, {}, false, 6, 6},
        MatchCase{"more_than_recorded", "abc", {"abcd"}, {}, false, 3, 3},
        MatchCase{"less_than_recorded", "abc", {"ab"}, {}, false},
        MatchCase{"nothing_received", "abc", {}, {}, false},
        MatchCase{"masked_date",
                  "Date: Mon, 01 Jan\r\nX",
                  {"Date: Tue, 02 Feb\r\nX"},
                  {"Date: [^\\r]*"},
                  true},
        MatchCase{"masked_part_of_another_length", "id=12;ok", {"id=3456;ok"}, {"\\d+"}, true},
        MatchCase{
            "masked_part_split_across_chunks", "id=12;ok", {"id=34", "56;o", "k"}, {"\\d+"}, true},
        MatchCase{"masked_part_at_the_end", "n=12", {"n=3", "4"}, {"\\d+"}, true},
        MatchCase{
            "difference_after_a_masked_part", "id=12;ok", {"id=999;no"}, {"\\d+"}, false, 6, 7},
        MatchCase{"mask_where_the_recording_has_none", "id=x", {"id=5"}, {"\\d"}, false, 3, 3},
        MatchCase{"either_of_two_patterns", "a1b22c", {"a9b7c"}, {"\\d\\d", "\\d"}, true},
        MatchCase{"empty_matches_mask_nothing", "abc", {"abd"}, {"x*"}, false, 2, 2},
        MatchCase{"bytes_as_latin1",
                  QByteArray("\xc0\x00\x02\x07", 4),
                  {QByteArray("\xc0\x00\x02\x08", 4)},
                  {"\\xc0\\x00\\x02."},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatchHeldBack, ReachesAnOffsetWhenTheHeldBackPartWouldMatchAsItStands)
{
    StreamMatch match("n=12;", {QRegularExpression("\\d+")});
    ASSERT_TRUE(match.take("n=34"));
    // The number may go on: it is held back, but as it stands it matches up to the ';'.
    EXPECT_EQ(match.matchedExpected(), 2);
    EXPECT_TRUE(match.reaches(4));
    EXPECT_FALSE(match.complete());
    ASSERT_TRUE(match.take(";"));
    EXPECT_TRUE(match.complete());
}

Endpoint Loopback(const char* address, quint16 port)
{
    return Endpoint(hostAddresses(address, winsock::htons(port)).front());
}

struct Written {
    Endpoint local, peer;
    bool localOpened;
    QList<std::pair<bool, QByteArray>> data;  // from the local end?, bytes
};

// A pcap of the sessions, as the window's save writes it.
QString WritePcap(const QTemporaryDir& folder, const QList<Written>& sessions)
{
    const QString path = folder.filePath("sessions.pcap");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
        PcapWriter writer(fd);
        qint64 time = 1700000000000000;
        for (const Written& session : sessions) {
            PcapWriter::Connection connection =
                writer.beginSession(session.local, session.peer, session.localOpened, time);
            for (const auto& [fromLocal, bytes] : session.data)
                writer.addData(connection, fromLocal, bytes, ++time);
            writer.endSession(connection, ++time);
        }
        EXPECT_TRUE(writer.finish());
    }
    ::close(fd);
    return path;
}

struct ReadCase {
    const char* name;
    const char* local;
    const char* peer;
    bool localOpened;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadBack : public testing::TestWithParam<ReadCase> {};

// Either family, either end opening: the client is the end that sent the SYN, the bytes come in
// order, both closes at the end; more than a segment's worth is one stream again.
TEST_P(ReadBack, GivesTheClientServerBytesAndClosesOfASavedSession)
{
    if (hostAddresses(GetParam().local, 0).empty())
        GTEST_SKIP() << "no address of this family here";
    QTemporaryDir folder;
    const Endpoint local = Loopback(GetParam().local, 40000);
    const Endpoint peer = Loopback(GetParam().peer, 6379);
    const QByteArray big(70000, 'z');
    const QString path = WritePcap(
        folder, {{local,
                  peer,
                  GetParam().localOpened,
                  {{true, "PING\r\n"}, {false, "+PONG\r\n"}, {true, "GET k\r\n"}, {false, big}}}});
    const auto read = readCapture(path);
    ASSERT_TRUE(std::holds_alternative<Capture>(read)) << std::get<QString>(read).toStdString();
    const Capture& capture = std::get<Capture>(read);
    ASSERT_EQ(capture.streams.size(), 1u);
    const RecordedStream& stream = capture.streams.front();
    EXPECT_EQ(stream.transport, Transport::Tcp);
    EXPECT_EQ(stream.client, GetParam().localOpened ? local : peer);
    EXPECT_EQ(stream.server, GetParam().localOpened ? peer : local);
    EXPECT_TRUE(stream.problem.isEmpty()) << stream.problem.toStdString();
    const Side localSide = GetParam().localOpened ? Side::Client : Side::Server;
    QList<std::pair<Side, QByteArray>> runs;
    QList<Side> closes;
    for (const RecordedEvent& event : stream.events) {
        if (event.kind != RecordedEvent::Kind::Data) {
            closes << event.from;
            continue;
        }
        if (!runs.isEmpty() && runs.back().first == event.from)
            runs.back().second += event.bytes;
        else
            runs.append({event.from, event.bytes});
    }
    const Side peerSide = otherSide(localSide);
    EXPECT_EQ(runs, (QList<std::pair<Side, QByteArray>>{{localSide, "PING\r\n"},
                                                        {peerSide, "+PONG\r\n"},
                                                        {localSide, "GET k\r\n"},
                                                        {peerSide, big}}));
    // The window's save writes this end's FIN first.
    EXPECT_EQ(closes, (QList<Side>{localSide, peerSide}));
    EXPECT_EQ(stream.bytesFrom(localSide), 13);
}

INSTANTIATE_TEST_SUITE_P(Families, ReadBack,
                         testing::Values(ReadCase{"ipv4_connected", "127.0.0.1", "127.0.0.1", true},
                                         ReadCase{"ipv4_accepted", "127.0.0.1", "127.0.0.1", false},
                                         ReadCase{"ipv6_connected", "::1", "::1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadBackStreams, SeveralSessionsAreStreamsToChooseFrom)
{
    QTemporaryDir folder;
    const Endpoint server = Loopback("127.0.0.1", 7);
    const QString path =
        WritePcap(folder, {{Loopback("127.0.0.1", 40001), server, true, {{true, "one"}}},
                           {Loopback("127.0.0.1", 40002), server, true, {}},
                           {Loopback("127.0.0.1", 40003), server, true, {{true, "three"}}}});
    const auto read = readCapture(path);
    ASSERT_TRUE(std::holds_alternative<Capture>(read));
    const Capture& capture = std::get<Capture>(read);
    // The session without a byte is no stream to replay.
    ASSERT_EQ(capture.streams.size(), 2u);
    QString note;
    const auto first = chooseStream(capture, std::nullopt, false, note);
    ASSERT_TRUE(std::holds_alternative<const RecordedStream*>(first));
    EXPECT_EQ(std::get<const RecordedStream*>(first)->client.port(), 40001);
    EXPECT_EQ(note,
              "the capture holds 2 streams:\n"
              "  0: TCP 127.0.0.1:40001 > 127.0.0.1:7, 3 + 0 bytes\n"
              "  1: TCP 127.0.0.1:40003 > 127.0.0.1:7, 5 + 0 bytes\n"
              "replaying stream 0 (--stream N takes another)");
    const auto second = chooseStream(capture, 1, false, note);
    ASSERT_TRUE(std::holds_alternative<const RecordedStream*>(second));
    EXPECT_EQ(std::get<const RecordedStream*>(second)->client.port(), 40003);
    const auto none = chooseStream(capture, 2, false, note);
    ASSERT_TRUE(std::holds_alternative<QString>(none));
    EXPECT_EQ(std::get<QString>(none), "it holds no stream 2: its streams are 0 to 1");
}

struct ReplayLineCase {
    const char* name;
    QStringList arguments;  // after the program name
    std::optional<QString> host, port;
    bool listen;
    QStringList ignore;
    int turnTimeLimit;
    std::optional<int> stream;
};

void PrintTo(const ReplayLineCase& c, std::ostream* out) { *out << c.name; }

class ReplayLine : public testing::TestWithParam<ReplayLineCase> {};

TEST_P(ReplayLine, OpensNoWindowAndGivesTheReplaysSettings)
{
    const CommandLine line = parseCommandLine(QStringList{"vastel"} + GetParam().arguments);
    ASSERT_TRUE(line.replay) << line.output.toStdString();
    EXPECT_FALSE(line.runsWindow);
    const ReplayCommand& command = *line.replay;
    EXPECT_EQ(command.file, "s.pcap");
    EXPECT_EQ(command.host, GetParam().host);
    EXPECT_EQ(command.port, GetParam().port);
    EXPECT_EQ(command.listen, GetParam().listen);
    EXPECT_EQ(command.ignore, GetParam().ignore);
    EXPECT_EQ(command.turnTimeLimit, GetParam().turnTimeLimit);
    EXPECT_EQ(command.stream, GetParam().stream);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReplayLine,
    testing::Values(
        ReplayLineCase{"recorded_server", {"--replay", "s.pcap"}, {}, {}, false, {}, 10000, {}},
        ReplayLineCase{
            "host_and_port", {"--replay=s.pcap", "h", "80"}, "h", "80", false, {}, 10000, {}},
        ReplayLineCase{"listen_on_port",
                       {"--listen", "--replay", "s.pcap", "7000"},
                       {},
                       "7000",
                       true,
                       {},
                       10000,
                       {}},
        ReplayLineCase{"ignores_timeout_stream",
                       {"--replay", "s.pcap", "--ignore", "a+", "--ignore", "b", "--timeout",
                        "0.25", "--stream", "3"},
                       {},
                       {},
                       false,
                       {"a+", "b"},
                       250,
                       3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The main window over UDP against real programs on 127.0.0.1 and ::1: socat and nc -u, a DNS
// server (dnsmasq) asked in hex, logger sending syslog lines, and dig answered by a typed hex line.
#include "tests/gui/Program.h"
#include "tests/gui/UdpWindow.h"
#include "tests/unit/socket_peer.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <memory>

namespace {

struct Family {
    const char* name;
    peer::Loopback loopback;
    QString address;
};
const Family families[] = {{"IPv4", peer::Loopback::IPv4, "127.0.0.1"},
                           {"IPv6", peer::Loopback::IPv6, "::1"}};

// A UDP port of the family that is free now.
std::uint16_t FreePort(peer::Loopback family)
{
    const peer::DatagramPeer probe(family);
    return probe.port();
}

// A port free now for UDP and for TCP too: a DNS server listens on both.
std::uint16_t FreeDnsPort(peer::Loopback family)
{
    for (;;) {
        const std::uint16_t port = FreePort(family);
        QTcpServer tcp;
        if (tcp.listen(family == peer::Loopback::IPv6 ? QHostAddress::LocalHostIPv6
                                                      : QHostAddress::LocalHost,
                       port))
            return port;
    }
}

// True once something is bound at the port: a bind of our own there fails.
bool Taken(peer::Loopback family, std::uint16_t port)
{
    try {
        const peer::DatagramPeer probe(family, port);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

// The query for the A record of vastel.test, id 0x1234, recursion desired, as hex input.
const QString Query =
    "12 34 01 00 00 01 00 00 00 00 00 00 "
    "06 76 61 73 74 65 6c 04 74 65 73 74 00 00 01 00 01";

class UdpPeers : public UdpWindow {
protected:
    // Starts a program and waits until it has bound the port.
    void Run(const QString& name, const QStringList& arguments, peer::Loopback family,
             std::uint16_t port)
    {
        process = std::make_unique<QProcess>();
        process->start(name, arguments);
        ASSERT_TRUE(process->waitForStarted()) << name.toStdString();
        ASSERT_TRUE(program->WaitFor([&] { return Taken(family, port); }))
            << name.toStdString() << ": " << process->readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        if (process) {
            process->kill();
            process->waitForFinished();
        }
        UdpWindow::TearDown();
    }

    // The received datagrams since `entry`.
    QList<QByteArray> ReceivedSince(qsizetype entry) const
    {
        QList<QByteArray> received;
        const QList<QColor> colours = program->Colours();
        for (qsizetype i = entry; i < View()->entryCount(); ++i)
            if (colours[i] == TranscriptColour::Navy)
                received << View()->entryBytes(i);
        return received;
    }

    std::unique_ptr<QProcess> process;
};

TEST_F(UdpPeers, SocatEchoesEachDatagramOverBothFamilies)
{
    Start();
    for (const Family& family : families) {
        if (family.loopback == peer::Loopback::IPv6 && !peer::HasIPv6Loopback())
            continue;
        SCOPED_TRACE(family.name);
        const std::uint16_t port = FreePort(family.loopback);
        const QString listen = family.loopback == peer::Loopback::IPv6
                                   ? "UDP6-LISTEN:" + QString::number(port) + ",bind=[::1]"
                                   : "UDP4-LISTEN:" + QString::number(port) + ",bind=127.0.0.1";
        Run("socat", {listen, "PIPE"}, family.loopback, port);
        Connect(family.address, port);
        const qsizetype start = View()->entryCount();
        Type("first");
        ASSERT_TRUE(program->WaitFor([&] { return ReceivedSince(start).size() == 1; }));
        Type("second");
        ASSERT_TRUE(program->WaitFor([&] { return ReceivedSince(start).size() == 2; }));
        EXPECT_EQ(ReceivedSince(start), (QList<QByteArray>{"first\r\n", "second\r\n"}));
        control<QToolButton>(program->mainWindow, "cancelButton")->click();
        process->kill();
        process->waitForFinished();
    }
}

// nc -u sends what it reads as one datagram per read and prints what comes back.
TEST_F(UdpPeers, NetcatTalksWithTheListener)
{
    const std::uint16_t port = Listen("127.0.0.1", true);
    process = std::make_unique<QProcess>();
    process->start("nc", {"-u", "127.0.0.1", QString::number(port)});
    ASSERT_TRUE(process->waitForStarted());
    process->write("from nc\n");
    ASSERT_TRUE(program->WaitFor([&] { return EntriesSince(0).contains("from nc\n"); }))
        << process->readAllStandardError().toStdString();
    EXPECT_TRUE(program->Lines().filter("Datagrams from 127.0.0.1 at port ").size() == 1);
    Type("to nc");
    QByteArray printed;
    ASSERT_TRUE(program->WaitFor(
        [&] { return printed.append(process->readAllStandardOutput()).contains("to nc\r\n"); }));
}

// A real DNS server answers a query typed in hex; the answer carries the configured address.
TEST_F(UdpPeers, DnsmasqAnswersAQueryTypedInHex)
{
    Start();
    for (const Family& family : families) {
        if (family.loopback == peer::Loopback::IPv6 && !peer::HasIPv6Loopback())
            continue;
        SCOPED_TRACE(family.name);
        const std::uint16_t port = FreeDnsPort(family.loopback);
        Run("dnsmasq",
            {"--no-daemon", "--conf-file=/dev/null", "--port=" + QString::number(port),
             "--listen-address=" + family.address, "--bind-interfaces", "--no-resolv", "--no-hosts",
             "--pid-file=", "--address=/vastel.test/192.0.2.7",
             // It stays this user rather than changing to nobody.
             "--user=" + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name)},
            family.loopback, port);
        Connect(family.address, port);
        const qsizetype start = View()->entryCount();
        SetHexInput(true);
        Type(Query);
        SetHexInput(false);
        ASSERT_TRUE(program->WaitFor([&] { return !ReceivedSince(start).isEmpty(); }))
            << process->readAllStandardError().toStdString();
        const QByteArray answer = ReceivedSince(start).first();
        EXPECT_TRUE(answer.startsWith("\x12\x34")) << answer.toHex().constData();
        EXPECT_EQ(quint8(answer[2]) & 0x80, 0x80) << "a response";
        EXPECT_TRUE(answer.endsWith(QByteArray("\xc0\x00\x02\x07", 4)))
            << answer.toHex().constData();
        control<QToolButton>(program->mainWindow, "cancelButton")->click();
        process->kill();
        process->waitForFinished();
    }
}

// logger sends each syslog line as one datagram to the listener.
TEST_F(UdpPeers, LoggerSendsSyslogLinesToTheListener)
{
    const std::uint16_t port = Listen("127.0.0.1", true);
    for (const char* text : {"first syslog line", "second syslog line"}) {
        QProcess logger;
        logger.start("logger", {"-n", "127.0.0.1", "-P", QString::number(port), "--udp", text});
        ASSERT_TRUE(logger.waitForFinished());
        EXPECT_EQ(logger.exitCode(), 0) << logger.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(program->WaitFor([&] { return ReceivedSince(0).size() == 2; }));
    const QList<QByteArray> lines = ReceivedSince(0);
    EXPECT_TRUE(lines[0].startsWith("<")) << "a syslog priority first";
    EXPECT_TRUE(lines[0].contains("first syslog line")) << lines[0].constData();
    EXPECT_TRUE(lines[1].contains("second syslog line")) << lines[1].constData();
}

// dig asks the listener; the answer is typed back as one hex line, built from the query's id and
// question, and dig prints the address it carries.
TEST_F(UdpPeers, DigIsAnsweredByAHexLineTypedBack)
{
    const std::uint16_t port = Listen("127.0.0.1", true);
    process = std::make_unique<QProcess>();
    process->start("dig", {"@127.0.0.1", "-p", QString::number(port), "vastel.test", "A", "+noedns",
                           "+tries=1", "+time=10"});
    ASSERT_TRUE(process->waitForStarted());
    ASSERT_TRUE(program->WaitFor([&] { return ReceivedSince(0).size() == 1; }, 10000));
    const QByteArray query = ReceivedSince(0).first();
    ASSERT_GT(query.size(), 12);
    // Header: the query's id, a response with recursion, one question, one answer.
    QByteArray answer = query.left(2) + QByteArray::fromHex("818000010001 0000 0000");
    answer += query.mid(12);  // the question as asked
    answer += QByteArray::fromHex("c00c 0001 0001 00000e10 0004 c0000209");
    SetHexInput(true);
    Type(QString::fromLatin1(answer.toHex(' ')));
    SetHexInput(false);
    ASSERT_TRUE(process->waitForFinished(15000));
    const QString printed = QString::fromUtf8(process->readAllStandardOutput());
    EXPECT_TRUE(printed.contains("192.0.2.9")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("status: NOERROR")) << printed.toStdString();
}

}  // namespace

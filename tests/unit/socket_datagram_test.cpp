// SocketComponent's UDP mode on 127.0.0.1 and ::1: the peer set at once, one datagram per send
// and per receive, a listener's senders, the errors a datagram meets, drops and broadcast.
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Family {
    const char* name;
    peer::Loopback loopback;
    const char* address;
    int longest;
};
const Family families[] = {{"IPv4", peer::Loopback::IPv4, "127.0.0.1", 65507},
                           {"IPv6", peer::Loopback::IPv6, "::1", 65527}};

std::vector<Family> Families()
{
    std::vector<Family> available = {families[0]};
    if (peer::HasIPv6Loopback())
        available.push_back(families[1]);
    return available;
}

class SocketDatagrams : public SocketTest {
protected:
    void SetUp() override
    {
        RecordEvents();
        sockets.setProtocol(SocketComponent::Protocol::Udp);
        // Each datagram raised is received, as the window does.
        react = [this](const RecordedEvent& e) {
            if (e.name == "read" && receiving) {
                if (auto datagram = sockets.receiveDatagram(e.socket))
                    received.push_back(*datagram);
            }
        };
    }

    void ConnectTo(const char* host, std::uint16_t port)
    {
        sockets.setHost(host);
        sockets.setPort(QString::number(port));
        sockets.connectToHost();
        ASSERT_TRUE(PumpUntilEvent({"connected", "error"}));
        ASSERT_EQ(Count("connected"), 1) << "first event: " << events.front().name.toStdString();
    }

    void Listen(const QString& host = "0.0.0.0", bool addressOnly = false)
    {
        sockets.setHost(host);
        sockets.setListensOnAddressOnly(addressOnly);
        sockets.setPort("0");
        sockets.startListening();
        ASSERT_EQ(Count("error"), 0);
        port = sockets.localEndpoint(sockets.listenSocket()).port();
        ASSERT_NE(port, 0);
    }

    bool PumpUntilReceived(size_t count)
    {
        return peer::PumpUntil([&] { return received.size() >= count; });
    }

    bool receiving = true;
    std::vector<SocketComponent::Datagram> received;
    std::uint16_t port = 0;
};

TEST_F(SocketDatagrams, ConnectSetsThePeerAtOnceAndEachSendIsOneDatagram)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        events.clear();
        received.clear();
        const peer::DatagramPeer remote(family.loopback);
        ConnectTo(family.address, remote.port());
        const int s = sockets.dataSocket();
        const Endpoint local = sockets.localEndpoint(s);
        EXPECT_NE(local.port(), 0) << "an ephemeral port was bound";
        EXPECT_EQ(local.addressText(), family.address);
        EXPECT_EQ(sockets.datagramPeer().addressText(), family.address);
        EXPECT_EQ(sockets.datagramPeer().port(), remote.port());
        EXPECT_EQ(sockets.maximumDatagramSize(), family.longest);

        const QList<QByteArray> sent = {"one", "", peer::Pattern(1400),
                                        peer::Pattern(family.longest)};
        for (const QByteArray& datagram : sent)
            sockets.sendText(datagram);
        for (const QByteArray& datagram : sent) {
            std::uint16_t from = 0;
            const auto got = remote.Receive(5000, &from);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->size(), datagram.size());
            EXPECT_TRUE(*got == datagram);
            EXPECT_EQ(from, local.port());
        }

        for (const QByteArray& datagram : sent)
            ASSERT_TRUE(remote.SendTo(local.port(), datagram));
        ASSERT_TRUE(PumpUntilReceived(sent.size()));
        for (size_t i = 0; i < received.size(); ++i) {
            EXPECT_TRUE(received[i].bytes == sent[qsizetype(i)]) << "datagram " << i;
            EXPECT_EQ(received[i].source.port(), remote.port());
            EXPECT_EQ(received[i].destination, local);
            EXPECT_EQ(received[i].droppedBefore, 0u);
        }
        EXPECT_EQ(Count("error"), 0);
        sockets.closeConnection();
    }
}

TEST_F(SocketDatagrams, DatagramTooLongForTheFamilyIsReportedAndNothingGoesOut)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        events.clear();
        const peer::DatagramPeer remote(family.loopback);
        ConnectTo(family.address, remote.port());
        sockets.sendText(QByteArray(family.longest + 1, 'x'));
        ASSERT_EQ(Count("error"), 1);
        EXPECT_EQ(events.back(), RecordedEvent("error", sockets.dataSocket(), winsock::WSAEMSGSIZE,
                                               "Message too long"));
        EXPECT_FALSE(remote.Receive(200).has_value());
        sockets.closeConnection();
    }
}

// Each refusal is told (a datagram socket has no connection to lose), and the socket goes on.
TEST_F(SocketDatagrams, PortUnreachableIsReportedEachTimeAndTheSocketStays)
{
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        events.clear();
        std::uint16_t closedPort;
        {
            const peer::DatagramPeer gone(family.loopback);
            closedPort = gone.port();
        }
        ConnectTo(family.address, closedPort);
        const int s = sockets.dataSocket();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            sockets.sendText("ping");
            ASSERT_TRUE(peer::PumpUntil([&] { return Count("error") == attempt; }));
            EXPECT_EQ(events.back(), RecordedEvent("error", s, winsock::WSAECONNRESET,
                                                   "Connection reset by peer"));
        }
        EXPECT_EQ(sockets.dataSocket(), s);
        // The same socket reaches a peer that is there.
        const peer::DatagramPeer live(family.loopback, closedPort);
        sockets.sendText("again");
        EXPECT_EQ(live.Receive(), QByteArray("again"));
        sockets.closeConnection();
    }
}

TEST_F(SocketDatagrams, ListenerOnEveryAddressHearsBothFamiliesAndAnswersTheLastSender)
{
    Listen();
    sockets.sendText("nobody yet");
    ASSERT_EQ(Count("error"), 1);
    EXPECT_EQ(events.back().error, winsock::WSAEDESTADDRREQ);
    EXPECT_FALSE(sockets.datagramPeer().isValid());

    for (const Family& family : Families()) {
        SCOPED_TRACE(family.name);
        received.clear();
        const peer::DatagramPeer first(family.loopback), second(family.loopback);
        ASSERT_TRUE(first.SendTo(port, "from the first"));
        ASSERT_TRUE(PumpUntilReceived(1));
        ASSERT_TRUE(second.SendTo(port, "from the second"));
        ASSERT_TRUE(PumpUntilReceived(2));
        EXPECT_EQ(received[0].bytes, "from the first");
        EXPECT_EQ(received[0].source.addressText(), family.address);
        EXPECT_EQ(received[0].source.port(), first.port());
        EXPECT_EQ(received[1].source.port(), second.port());
        for (const auto& datagram : received) {
            EXPECT_EQ(datagram.destination.addressText(), family.address);
            EXPECT_EQ(datagram.destination.port(), port);
        }
        EXPECT_EQ(sockets.datagramPeer(), received[1].source);
        sockets.sendText("to the last sender");
        EXPECT_EQ(second.Receive(), QByteArray("to the last sender"));
        EXPECT_FALSE(first.Receive(100).has_value());
    }
    EXPECT_EQ(Count("error"), 1);
}

TEST_F(SocketDatagrams, ListenerOnItsAddressOnlyHearsThatAddressOnly)
{
    if (!peer::HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    Listen("::1", true);
    EXPECT_EQ(sockets.localEndpoint(sockets.listenSocket()).addressText(), "::1");
    const peer::DatagramPeer ipv4(peer::Loopback::IPv4), ipv6(peer::Loopback::IPv6);
    ipv4.SendTo(port, "not heard");
    ASSERT_TRUE(ipv6.SendTo(port, "heard"));
    ASSERT_TRUE(PumpUntilReceived(1));
    peer::WaitForLoopback();
    peer::PumpPending();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, "heard");
}

// A listener sends to any sender it heard, not only the last, from the socket that sender
// reached: on every address an IPv6 sender's is the IPv6-only one; on "::" alone an IPv4 sender
// is a mapped address. Each goes to its own sender alone, and the last sender stays the peer.
TEST_F(SocketDatagrams, ListenerSendsToAChosenSenderOfEitherFamily)
{
    struct Case {
        const char* host;
        bool addressOnly;
    };
    std::vector<Case> cases = {{"0.0.0.0", false}};
    if (peer::HasIPv6Loopback())
        cases.push_back({"::", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        received.clear();
        Listen(c.host, c.addressOnly);
        std::vector<std::unique_ptr<peer::DatagramPeer>> senders;
        for (const Family& family : Families())
            for (int n = 0; n < 2; ++n) {
                senders.push_back(std::make_unique<peer::DatagramPeer>(family.loopback));
                ASSERT_TRUE(senders.back()->SendTo(port, "hello"));
                ASSERT_TRUE(PumpUntilReceived(senders.size()));
            }
        const Endpoint last = sockets.datagramPeer();
        for (std::size_t i = 0; i < senders.size(); ++i)
            sockets.sendDatagramTo(received[i].source, "to " + QByteArray::number(int(i)));
        for (std::size_t i = 0; i < senders.size(); ++i) {
            EXPECT_EQ(senders[i]->Receive(), "to " + QByteArray::number(int(i)));
            EXPECT_FALSE(senders[i]->Receive(50).has_value()) << "one datagram each";
        }
        EXPECT_EQ(sockets.datagramPeer(), last);
        EXPECT_EQ(Count("error"), 0);
    }
    Endpoint nobody;
    sockets.sendDatagramTo(nobody, "nowhere");
    ASSERT_EQ(Count("error"), 1);
    EXPECT_EQ(events.back().error, winsock::WSAEDESTADDRREQ);
}

// A reader that lags leaves the datagrams to the system, which drops what it has no room for and
// tells how many with the next datagram taken.
TEST_F(SocketDatagrams, DropsAreToldWithTheNextDatagramAndALaggingReadComesAgain)
{
    Listen("127.0.0.1", true);
    const winsock::u_long small = 4096;
    ASSERT_EQ(winsock::setsockopt(sockets.listenSocket(), winsock::SOL_SOCKET, winsock::SO_RCVBUF,
                                  reinterpret_cast<const char*>(&small), sizeof small),
              0);
    receiving = false;
    const peer::DatagramPeer sender;
    constexpr int Flood = 2000;
    for (int i = 0; i < Flood; ++i)
        ASSERT_TRUE(sender.SendTo(port, peer::Pattern(200, i)));
    ASSERT_TRUE(PumpUntilEvent({"read"}));
    peer::WaitForLoopback();
    receiving = true;
    sockets.resumeReceiving();
    // The buffer is emptied before the last datagram, which then finds room.
    for (size_t before = 0; before != received.size();) {
        before = received.size();
        peer::WaitForLoopback();
        peer::PumpPending();
    }
    ASSERT_TRUE(sender.SendTo(port, "last"));
    ASSERT_TRUE(
        peer::PumpUntil([&] { return !received.empty() && received.back().bytes == "last"; }));
    winsock::u_long dropped = 0;
    for (const auto& datagram : received)
        dropped += datagram.droppedBefore;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(received.size() + dropped, size_t(Flood) + 1) << received.size() << " received";
}

// 127.255.255.255 is the loopback's broadcast address: Linux refuses to connect to it without
// SO_BROADCAST, which the component sets for such a host.
TEST_F(SocketDatagrams, BroadcastHostGetsSoBroadcast)
{
    using namespace winsock;
    const SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in any;
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(receiver, &any, sizeof any), 0);
    int length = sizeof any;
    ASSERT_EQ(getsockname(receiver, &any, &length), 0);
    ConnectTo("127.255.255.255", ntohs(any.sin_port));
    sockets.sendText("to all");
    char buffer[16];
    EXPECT_EQ(recv(receiver, buffer, sizeof buffer, 0), 6);
    EXPECT_EQ(Count("error"), 0);
    closesocket(receiver);
}

}  // namespace

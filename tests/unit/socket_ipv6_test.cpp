// SocketComponent over IPv6 and both families: host texts, a name's addresses in turn, listening on
// ::1 and 127.0.0.1.
#include "net/Endpoint.h"
#include "net/HostAddresses.h"
#include "tests/unit/socket_peer.h"
#include "tests/unit/socket_recorder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using peer::Loopback;

class SocketIPv6 : public SocketTest {
protected:
    void SetUp() override
    {
        if (!peer::HasIPv6Loopback())
            GTEST_SKIP() << "no ::1 here: IPv6 is switched off";
        RecordEvents();
        sockets.onConnectAttemptFailed = [this](SocketComponent* sender, const QString& next,
                                                int error, const QString& text) {
            EXPECT_EQ(sender, &sockets);
            attempts.push_back({next, error, text});
        };
    }

    void TearDown() override
    {
        for (int fd : clients)
            peer::Close(fd);
    }

    // Connects to host at port and waits for the outcome: connected, or an error.
    void ConnectTo(const QString& host, std::uint16_t port)
    {
        sockets.setHost(host);
        sockets.setPort(QString::number(port));
        sockets.connectToHost();
        ASSERT_TRUE(peer::PumpUntil([&] { return Count("connected") + Count("error") > 0; }));
    }

    // Listens on a free port; the port.
    std::uint16_t Listen(bool addressOnly, const QString& host)
    {
        sockets.setListensOnAddressOnly(addressOnly);
        sockets.setHost(host);
        sockets.setPort("0");
        sockets.startListening();
        EXPECT_EQ(Count("error"), 0);
        return std::uint16_t(sockets.localEndpoint(sockets.listenSocket()).port());
    }

    // A client from the loopback of the family; true when the component accepted it.
    bool Accepts(std::uint16_t port, Loopback family)
    {
        const int fd = peer::Connect(port, family);
        if (fd < 0)
            return false;
        clients.push_back(fd);
        const long before = Count("available");
        return peer::PumpUntil([&] { return Count("available") > before; })
               && sockets.acceptSession() > 0;
    }

    // The addresses of a name here, as texts.
    static QStringList AddressesOf(const QString& name)
    {
        QStringList texts;
        for (const auto& address : hostAddresses(name, 0))
            texts << Endpoint(address).addressText();
        return texts;
    }

    struct Attempt {
        QString next;
        int error;
        QString text;
        bool operator==(const Attempt&) const = default;
    };
    std::vector<Attempt> attempts;
    std::vector<int> clients;
};

TEST_F(SocketIPv6, ConnectsToAnIPv6OnlyListenerByItsLiteral)
{
    for (const QString host : {"::1", "[::1]"}) {
        events.clear();
        peer::Listener listener(0, Loopback::IPv6);
        ConnectTo(host, listener.port());
        ASSERT_EQ(Count("connected"), 1) << host.toStdString();
        const int s = sockets.dataSocket();
        EXPECT_EQ(sockets.peerEndpoint(s).addressText(), "::1");
        EXPECT_EQ(sockets.peerEndpoint(s).port(), listener.port());
        EXPECT_NE(sockets.localEndpoint(s).port(), 0);
        const int accepted = listener.Accept();
        ASSERT_GE(accepted, 0);
        sockets.sendText("over IPv6");
        EXPECT_EQ(peer::Receive(accepted, 9), "over IPv6");
        peer::Close(accepted);
        sockets.abortConnection();
    }
    EXPECT_TRUE(attempts.empty());
}

TEST_F(SocketIPv6, LinkLocalLiteralWithAScopeIsUsedWithoutALookUp)
{
    peer::Listener listener;
    ConnectTo("fe80::1%lo", listener.port());
    ASSERT_EQ(Count("error"), 1) << "nothing listens on fe80::1";
    EXPECT_LT(events.back().error, 11000)
        << "the connect failed, not a look-up: " << events.back().error;
}

// A zone is an interface, by name or index. It is kept where it tells links apart (link-local),
// dropped where the address is the same on every interface, and an unknown one is not found.
TEST_F(SocketIPv6, ZonesAreAcceptedWhereTheyMeanSomething)
{
    const QString lo = QString::number(winsock::if_nametoindex("lo"));
    ASSERT_NE(lo, "0");
    const struct {
        QString host;
        QStringList addresses;
    } cases[] = {
        {"::1%lo", {"::1"}},
        {"[::1%lo]", {"::1"}},
        {"::1%" + lo, {"::1"}},
        {"fe80::1%lo", {"fe80::1%lo"}},
        {"fe80::1%" + lo, {"fe80::1%lo"}},
        {"::1%nosuchinterface", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressesOf(c.host), c.addresses) << c.host.toStdString();
        if (c.addresses.isEmpty()) {
            EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAHOST_NOT_FOUND);
        }
    }
    peer::Listener listener(0, Loopback::IPv6);
    ConnectTo("::1%lo", listener.port());
    EXPECT_EQ(Count("connected"), 1) << testing::PrintToString(events);
    EXPECT_EQ(Endpoint(listenAddress("::1%lo", 0)).addressText(), "::1");
}

// A name that the hosts file lists only as ::1 (the run under a hosts file of its own names one
// in VASTEL_IPV6_ONLY_NAME): ::1 is its one address, and the connect goes there without a
// refusal from 127.0.0.1 first.
TEST_F(SocketIPv6, NameListedOnlyAsIPv6IsTriedOnIPv6Only)
{
    const QString name = qEnvironmentVariable("VASTEL_IPV6_ONLY_NAME");
    if (name.isEmpty())
        GTEST_SKIP() << "run by socket_ipv6_only_name_test, under a hosts file of its own";
    EXPECT_EQ(AddressesOf(name), QStringList{"::1"});
    peer::Listener listener(0, Loopback::IPv6);
    ConnectTo(name, listener.port());
    EXPECT_EQ(Count("connected"), 1) << testing::PrintToString(events);
    EXPECT_TRUE(attempts.empty()) << "an attempt on 127.0.0.1 came first";
}

TEST_F(SocketIPv6, NameWithAnIPv6AddressOnlyIsReached)
{
    const QString name = "ip6-localhost";
    if (AddressesOf(name) != QStringList{"::1"})
        GTEST_SKIP() << "\"ip6-localhost\" resolves to \""
                     << AddressesOf(name).join(", ").toStdString()
                     << "\" here, not to ::1 alone (/etc/hosts; glibc gives 127.0.0.1 for ::1 to "
                        "an IPv4 look-up)";
    peer::Listener listener(0, Loopback::IPv6);
    ConnectTo(name, listener.port());
    ASSERT_EQ(Count("connected"), 1);
    EXPECT_EQ(sockets.peerEndpoint(sockets.dataSocket()).addressText(), "::1");
    EXPECT_TRUE(attempts.empty());
}

// "localhost" as the resolver gives it with both loopback addresses: 127.0.0.1 comes first, as
// it always did; where it refuses, ::1 is tried next. When ::1 refuses as well, that last failure
// is the connect's error.
TEST_F(SocketIPv6, NameWhoseFirstAddressRefusesIsReachedAtTheNext)
{
    if (AddressesOf("localhost") != QStringList{"127.0.0.1", "::1"})
        GTEST_SKIP() << "\"localhost\" resolves to "
                     << AddressesOf("localhost").join(", ").toStdString()
                     << " here, not to 127.0.0.1 and ::1 (/etc/hosts)";
    for (const bool ipv6Listens : {true, false}) {
        events.clear();
        attempts.clear();
        std::optional<peer::Listener> listener(std::in_place, 0, Loopback::IPv6);
        const std::uint16_t port = listener->port();
        if (!ipv6Listens)
            listener.reset();
        ConnectTo("localhost", port);
        const std::vector<Attempt> expected = {{"::1", 10061, "Connection refused"}};
        EXPECT_EQ(attempts, expected) << "the first address's failure";
        if (ipv6Listens) {
            ASSERT_EQ(Count("connected"), 1);
            EXPECT_EQ(sockets.peerEndpoint(sockets.dataSocket()).addressText(), "::1");
            const int accepted = listener->Accept();
            EXPECT_GE(accepted, 0);
            peer::Close(accepted);
        } else {
            ASSERT_EQ(Count("error"), 1);
            EXPECT_EQ(events.back().error, 10061);
        }
        sockets.abortConnection();
    }
}

TEST_F(SocketIPv6, ListeningOnEveryAddressAcceptsBothFamilies)
{
    for (const QString host : {"", "10.1.2.3"}) {
        const std::uint16_t port = Listen(false, host);
        ASSERT_TRUE(Accepts(port, Loopback::IPv6)) << host.toStdString();
        EXPECT_EQ(sockets.peerEndpoint(sockets.dataSocket()).addressText(), "::1");
        ASSERT_TRUE(Accepts(port, Loopback::IPv4));
        EXPECT_EQ(sockets.peerEndpoint(sockets.dataSocket()).addressText(), "127.0.0.1")
            << "an IPv4 peer shows dotted";
        sockets.cancelListen();
        EXPECT_EQ(peer::Connect(port, Loopback::IPv6), -1)
            << "the IPv6 listener went with the IPv4 one";
        EXPECT_EQ(peer::Connect(port, Loopback::IPv4), -1);
    }
    // The host is used when only its address is wanted, and an empty host is every address.
    const std::uint16_t port = Listen(true, "");
    EXPECT_TRUE(Accepts(port, Loopback::IPv6));
    EXPECT_TRUE(Accepts(port, Loopback::IPv4));
    sockets.cancelListen();
    EXPECT_EQ(Count("error"), 0);
}

// A port taken on the IPv6 side only: IPv4 listens alone, and the component tells why.
TEST_F(SocketIPv6, ListeningOnEveryAddressTellsAPortTakenOnIPv6)
{
    const peer::Listener holder(0, Loopback::IPv6);
    sockets.setListensOnAddressOnly(false);
    sockets.setHost("");
    sockets.setPort(QString::number(holder.port()));
    sockets.startListening();
    EXPECT_EQ(sockets.ipv6ListenError(), winsock::WSAEADDRINUSE);
    EXPECT_TRUE(Accepts(holder.port(), Loopback::IPv4));
    sockets.cancelListen();
    EXPECT_EQ(Count("error"), 0);

    Listen(false, "");
    EXPECT_EQ(sockets.ipv6ListenError(), 0) << "a port the system picks is free on both sides";
    sockets.cancelListen();
}

TEST_F(SocketIPv6, ListeningOnOneAddressRefusesTheOtherFamily)
{
    struct Case {
        QString host;
        Loopback accepted;
        Loopback refused;
    };
    const Case cases[] = {
        {"127.0.0.1", Loopback::IPv4, Loopback::IPv6},
        {"::1", Loopback::IPv6, Loopback::IPv4},
        {"[::1]", Loopback::IPv6, Loopback::IPv4},
    };
    for (const Case& c : cases) {
        const std::uint16_t port = Listen(true, c.host);
        EXPECT_EQ(peer::Connect(port, c.refused), -1) << c.host.toStdString();
        EXPECT_TRUE(Accepts(port, c.accepted)) << c.host.toStdString();
        sockets.cancelListen();
    }
    EXPECT_EQ(Count("error"), 0);
}

struct TextCase {
    QString host;
    QStringList addresses;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.host.toStdString(); }

class HostTexts : public testing::TestWithParam<TextCase> {};

// Numeric host texts are their own addresses, and turn back into the same texts.
TEST_P(HostTexts, GiveTheirAddresses)
{
    const auto addresses = hostAddresses(GetParam().host, winsock::htons(80));
    QStringList texts;
    for (const auto& address : addresses) {
        texts << Endpoint(address).addressText();
        EXPECT_EQ(Endpoint(address).port(), 80);
    }
    EXPECT_EQ(texts, GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostTexts,
                         testing::Values(TextCase{"10.1.2.3", {"10.1.2.3"}},
                                         TextCase{"127.1", {"127.0.0.1"}}, TextCase{"::1", {"::1"}},
                                         TextCase{"[::1]", {"::1"}},
                                         TextCase{"[2001:db8::a]", {"2001:db8::a"}},
                                         TextCase{"fe80::1%lo", {"fe80::1%lo"}}, TextCase{"[]", {}},
                                         TextCase{"no-such-host.invalid", {}}));

TEST(HostAddressTexts, UnknownNameLeavesTheIPv4LookUpsError)
{
    EXPECT_TRUE(hostAddresses("no-such-host.invalid", 0).empty());
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAHOST_NOT_FOUND);
}

// A socket address as an endpoint, and its texts: IPv6 bracketed with its scope, an IPv4-mapped
// address (a dual-stack socket's IPv4 peer) as the IPv4 one, the zero address of a failed query.
TEST(EndpointTexts, FollowTheFamily)
{
    using Family = Endpoint::Family;
    const struct {
        const char* literal;  // empty: the socket address of a failed query
        std::uint16_t port;
        Family family;
        int addressSize;
        const char* address;
        const char* text;
    } cases[] = {
        {"127.0.0.1", 80, Family::IPv4, 4, "127.0.0.1", "127.0.0.1:80"},
        {"::1", 80, Family::IPv6, 16, "::1", "[::1]:80"},
        {"fe80::1%lo", 8080, Family::IPv6, 16, "fe80::1%lo", "[fe80::1%lo]:8080"},
        {"::ffff:192.0.2.7", 443, Family::IPv4, 4, "192.0.2.7", "192.0.2.7:443"},
        {"", 0, Family::Unspecified, 0, "0.0.0.0", "0.0.0.0:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const Endpoint endpoint(*c.literal ? listenAddress(c.literal, winsock::htons(c.port))
                                           : winsock::sockaddr_storage{});
        EXPECT_EQ(endpoint.family(), c.family);
        EXPECT_EQ(endpoint.isValid(), c.family != Family::Unspecified);
        EXPECT_EQ(int(endpoint.addressBytes().size()), c.addressSize);
        EXPECT_EQ(endpoint.port(), c.port);
        EXPECT_EQ(endpoint.addressText(), c.address);
        EXPECT_EQ(endpoint.text(), c.text);
    }
}

TEST(HostAddressTexts, ListenAddressIsNumericOnly)
{
    EXPECT_EQ(Endpoint(listenAddress("127.0.0.1", 0)).addressText(), "127.0.0.1");
    EXPECT_EQ(Endpoint(listenAddress("[::1]", 0)).addressText(), "::1");
    EXPECT_EQ(Endpoint(listenAddress("localhost", 0)).addressText(), "255.255.255.255")
        << "a name gives the all-ones address";
}

}  // namespace

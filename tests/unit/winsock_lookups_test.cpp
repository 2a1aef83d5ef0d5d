// The look-ups, dotted addresses and byte order of the sockets layer.
#include "platform/winsock/WinSock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace winsock;

namespace {

TEST(WinSockAddresses, DottedAddressesConvertBothWays)
{
    struct Case {
        const char* text;
        bool valid;
        const char* dotted;
    };
    const Case cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},
        {"10.1.2.3", true, "10.1.2.3"},
        {"0x7f.1", true, "127.0.0.1"},
        {"1.2.3.256", false, ""},
        {"abc", false, ""},
        {"", false, ""},
        {"localhost", false, ""},
        // Nothing may follow the address, not even after a blank.
        {"127.0.0.1 junk", false, ""},
        {"127.0.0.1 ", false, ""},
        {"127.0.0.1\t1", false, ""},
    };
    for (const Case& c : cases) {
        const winsock::u_long address = inet_addr(c.text);
        EXPECT_EQ(address != INADDR_NONE, c.valid) << c.text;
        if (c.valid) {
            EXPECT_STREQ(inet_ntoa(in_addr{address}), c.dotted) << c.text;
        }
    }
}

TEST(WinSockAddresses, ByteOrderPutsTheHighByteFirst)
{
    const winsock::u_short port = htons(0x1234);
    unsigned char bytes[2];
    std::memcpy(bytes, &port, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(ntohs(port), 0x1234);
    const winsock::u_long address = htonl(0x7f000001);
    EXPECT_STREQ(inet_ntoa(in_addr{address}), "127.0.0.1");
    EXPECT_EQ(ntohl(address), 0x7f000001u);
}

TEST(WinSockLookUps, HostNamesResolveToTheirFirstAddress)
{
    const hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    const auto first = ResolveFirstAddress("localhost");
    ASSERT_TRUE(first.has_value());
    EXPECT_STREQ(inet_ntoa(*first), "127.0.0.1");
    const auto dotted = ResolveFirstAddress("10.1.2.3");
    ASSERT_TRUE(dotted.has_value());
    EXPECT_STREQ(inet_ntoa(*dotted), "10.1.2.3");
}

TEST(WinSockLookUps, UnknownHostIsHostNotFound)
{
    WSASetLastError(0);
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_FALSE(ResolveFirstAddress("no-such-host.invalid").has_value());
}

TEST(WinSockLookUps, ServicesAndProtocolsComeFromTheSystemDatabases)
{
    const servent* ftp = getservbyname("ftp", "tcp");
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(winsock::u_short(ftp->s_port), htons(21));
    EXPECT_STREQ(ftp->s_name, "ftp");
    EXPECT_EQ(getservbyname("no-such-service", "tcp"), nullptr);
    EXPECT_EQ(getservbyname("80", "tcp"), nullptr) << "a number is not a service name";

    const protoent* tcp = getprotobyname("tcp");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->p_proto, IPPROTO_TCP);
}

// Qualified: unistd.h declares a gethostname of its own.
TEST(WinSockLookUps, LocalHostNameFitsOrFails)
{
    char name[128];
    ASSERT_EQ(winsock::gethostname(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    char tiny[1];
    EXPECT_EQ(winsock::gethostname(tiny, sizeof tiny), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// getaddrinfo's results in Windows Sockets' layout, and getnameinfo's numeric texts of them.
TEST(WinSockLookUps, AddressInfoOfBothFamiliesAndTheirNumericTexts)
{
    struct Case {
        const char* node;
        int family;
        const char* numeric;  // nullptr: the look-up fails with `error`
        int error;
    };
    const Case cases[] = {
        {"::1", AF_INET6, "::1", 0},
        {"127.0.0.1", AF_INET, "127.0.0.1", 0},
        {"fe80::1%lo", AF_INET6, "fe80::1%lo", 0},
        {"[::1]", AF_UNSPEC, nullptr, WSAHOST_NOT_FOUND},
        {"no-such-host.invalid", AF_UNSPEC, nullptr, WSAHOST_NOT_FOUND},
    };
    for (const Case& c : cases) {
        addrinfo hints;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int result = getaddrinfo(c.node, "80", &hints, &found);
        if (!c.numeric) {
            EXPECT_EQ(result, c.error) << c.node;
            EXPECT_EQ(WSAGetLastError(), c.error) << c.node;
            continue;
        }
        ASSERT_EQ(result, 0) << c.node;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->ai_family, c.family) << c.node;
        EXPECT_EQ(int(found->ai_addrlen), c.family == AF_INET6 ? 28 : 16) << c.node;
        char host[NI_MAXHOST];
        char service[NI_MAXSERV];
        ASSERT_EQ(getnameinfo(found->ai_addr, int(found->ai_addrlen), host, sizeof host, service,
                              sizeof service, NI_NUMERICHOST | NI_NUMERICSERV),
                  0);
        EXPECT_STREQ(host, c.numeric);
        EXPECT_STREQ(service, "80");
        freeaddrinfo(found);
    }
}

}  // namespace

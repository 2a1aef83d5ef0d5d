// Test support: the sockets layer started for each test, loopback addresses and datagram sockets.
#pragma once

#include "platform/winsock/WinSock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

class WinSockTest : public testing::Test {
protected:
    void SetUp() override
    {
        winsock::WSADATA data;
        ASSERT_EQ(winsock::WSAStartup(0x0101, &data), 0);
    }
    void TearDown() override { winsock::WSACleanup(); }

    static winsock::sockaddr_in Loopback(std::uint16_t port)
    {
        winsock::sockaddr_in address;
        address.sin_family = winsock::AF_INET;
        address.sin_port = winsock::htons(port);
        address.sin_addr.s_addr = winsock::inet_addr("127.0.0.1");
        return address;
    }

    // A socket address of either family, with its length.
    struct Address {
        winsock::sockaddr_storage storage;
        int length = sizeof storage;

        const winsock::sockaddr* get() const
        {
            return reinterpret_cast<const winsock::sockaddr*>(&storage);
        }
        winsock::sockaddr* get() { return reinterpret_cast<winsock::sockaddr*>(&storage); }
        // Both families keep the port at the same place.
        std::uint16_t port() const
        {
            return winsock::ntohs(reinterpret_cast<const winsock::sockaddr_in&>(storage).sin_port);
        }
    };

    // 127.0.0.1 or ::1 at `port`.
    static Address LoopbackOf(int af, std::uint16_t port)
    {
        Address address;
        if (af == winsock::AF_INET6) {
            winsock::sockaddr_in6 in6;
            in6.sin6_family = winsock::AF_INET6;
            in6.sin6_port = winsock::htons(port);
            in6.sin6_addr.s6_addr[15] = 1;
            std::memcpy(static_cast<void*>(&address.storage), &in6, sizeof in6);
            address.length = sizeof in6;
        } else {
            const winsock::sockaddr_in in = Loopback(port);
            std::memcpy(static_cast<void*>(&address.storage), &in, sizeof in);
            address.length = sizeof in;
        }
        return address;
    }

    static Address NameOf(winsock::SOCKET s)
    {
        Address address;
        EXPECT_EQ(winsock::getsockname(s, address.get(), &address.length), 0);
        return address;
    }

    // A UDP socket bound to the family's loopback address at a free port.
    static winsock::SOCKET DatagramSocket(int af)
    {
        const winsock::SOCKET s = winsock::socket(af, winsock::SOCK_DGRAM, winsock::IPPROTO_UDP);
        EXPECT_NE(s, winsock::INVALID_SOCKET);
        const Address address = LoopbackOf(af, 0);
        EXPECT_EQ(winsock::bind(s, address.get(), address.length), 0);
        return s;
    }
};

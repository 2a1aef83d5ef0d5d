// Test support: the sockets layer started for each test, and loopback addresses.
#pragma once

#include "platform/winsock/WinSock.h"

#include <gtest/gtest.h>

#include <cstdint>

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
};

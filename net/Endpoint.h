// Endpoint: one end of a TCP connection or of a datagram as a value, an IPv4 or IPv6 address and a
// port.
#pragma once

#include "platform/winsock/WinSock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <span>

class Endpoint {
public:
    // Unspecified: the endpoint of a failed query, or of a socket address of no IP family.
    enum class Family { Unspecified, IPv4, IPv6 };

    Endpoint() = default;
    // An IPv4-mapped IPv6 address (a dual-stack socket's IPv4 peer) is the IPv4 endpoint it
    // stands for: that is what its packets carry.
    explicit Endpoint(const winsock::sockaddr_storage& address);

    bool isValid() const { return family_ != Family::Unspecified; }
    Family family() const { return family_; }
    // The address in network byte order: 4 bytes for IPv4, 16 for IPv6, none when unspecified.
    std::span<const std::uint8_t> addressBytes() const;
    // In host byte order.
    std::uint16_t port() const { return port_; }
    // The interface of a link-local IPv6 address; 0 for any other.
    std::uint32_t scopeId() const { return scopeId_; }
    // A multicast group: 224.0.0.0/4 or ff00::/8.
    bool isMulticast() const;

    // The numeric address: "127.0.0.1", "::1", "fe80::1%lo"; "0.0.0.0" when unspecified.
    QString addressText() const;
    // "address:port", "[address]:port" for IPv6: "127.0.0.1:80", "[::1]:80".
    QString text() const;

    bool operator==(const Endpoint&) const = default;

private:
    Family family_ = Family::Unspecified;
    std::array<std::uint8_t, 16> address_{};
    std::uint16_t port_ = 0;
    std::uint32_t scopeId_ = 0;
};

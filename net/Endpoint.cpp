// Endpoint: one end of a TCP connection or of a datagram as a value, an IPv4 or IPv6 address and a
// port.
#include "net/Endpoint.h"

#include <cstring>

namespace {
constexpr std::uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}  // namespace

Endpoint::Endpoint(const winsock::sockaddr_storage& address)
{
    if (address.ss_family == winsock::AF_INET) {
        winsock::sockaddr_in in;
        std::memcpy(static_cast<void*>(&in), &address, sizeof in);
        family_ = Family::IPv4;
        std::memcpy(address_.data(), &in.sin_addr.s_addr, 4);
        port_ = winsock::ntohs(in.sin_port);
    } else if (address.ss_family == winsock::AF_INET6) {
        winsock::sockaddr_in6 in;
        std::memcpy(static_cast<void*>(&in), &address, sizeof in);
        port_ = winsock::ntohs(in.sin6_port);
        if (std::memcmp(in.sin6_addr.s6_addr, MappedPrefix, sizeof MappedPrefix) == 0) {
            family_ = Family::IPv4;
            std::memcpy(address_.data(), in.sin6_addr.s6_addr + 12, 4);
        } else {
            family_ = Family::IPv6;
            std::memcpy(address_.data(), in.sin6_addr.s6_addr, 16);
            scopeId_ = in.sin6_scope_id;
        }
    }
}

std::span<const std::uint8_t> Endpoint::addressBytes() const
{
    const std::size_t size = family_ == Family::IPv6 ? 16 : family_ == Family::IPv4 ? 4 : 0;
    return {address_.data(), size};
}

bool Endpoint::isMulticast() const
{
    if (family_ == Family::IPv4)
        return (address_[0] & 0xf0) == 0xe0;
    return family_ == Family::IPv6 && address_[0] == 0xff;
}

QString Endpoint::addressText() const
{
    if (family_ == Family::IPv6) {
        winsock::sockaddr_in6 in;
        in.sin6_family = winsock::AF_INET6;
        std::memcpy(in.sin6_addr.s6_addr, address_.data(), 16);
        in.sin6_scope_id = scopeId_;
        char text[winsock::NI_MAXHOST] = {};
        winsock::getnameinfo(reinterpret_cast<const winsock::sockaddr*>(&in), sizeof in, text,
                             sizeof text, nullptr, 0, winsock::NI_NUMERICHOST);
        return QString::fromLatin1(text);
    }
    // Unspecified gives the zero address, as a failed query always showed.
    winsock::in_addr in;
    std::memcpy(&in.s_addr, address_.data(), 4);
    return QString::fromLatin1(winsock::inet_ntoa(in));
}

QString Endpoint::text() const
{
    const QString address = addressText();
    return (family_ == Family::IPv6 ? "[" + address + "]" : address) + ":" + QString::number(port_);
}

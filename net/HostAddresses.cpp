// Host texts to socket addresses of both families.
#include "net/HostAddresses.h"

#include <algorithm>
#include <cstring>

namespace {
winsock::sockaddr_storage ipv4Address(winsock::u_long address, winsock::u_short port)
{
    winsock::sockaddr_in in;
    in.sin_family = winsock::AF_INET;
    in.sin_port = port;
    in.sin_addr.s_addr = address;
    winsock::sockaddr_storage storage;
    std::memcpy(static_cast<void*>(&storage), &in, sizeof in);
    return storage;
}

// The IPv6 addresses of a name or literal, in the resolver's order.
std::vector<winsock::sockaddr_storage> ipv6Addresses(const char* host, winsock::u_short port,
                                                     int flags)
{
    winsock::addrinfo hints;
    hints.ai_family = winsock::AF_INET6;
    hints.ai_socktype = winsock::SOCK_STREAM;
    hints.ai_flags = flags;
    winsock::addrinfo* found = nullptr;
    std::vector<winsock::sockaddr_storage> addresses;
    if (winsock::getaddrinfo(host, nullptr, &hints, &found) != 0)
        return addresses;
    for (const winsock::addrinfo* a = found; a; a = a->ai_next) {
        winsock::sockaddr_in6 in;
        std::memcpy(static_cast<void*>(&in), a->ai_addr, sizeof in);
        in.sin6_port = port;
        winsock::sockaddr_storage& storage = addresses.emplace_back();
        std::memcpy(static_cast<void*>(&storage), &in, sizeof in);
    }
    winsock::freeaddrinfo(found);
    return addresses;
}
}  // namespace

QString withoutBrackets(const QString& host)
{
    return host.size() > 2 && host.startsWith('[') && host.endsWith(']')
               ? host.mid(1, host.size() - 2)
               : host;
}

// The IPv4 part looks the name up as gethostbyname does, so that a name's IPv4 addresses and
// their order are what they always were.
std::vector<winsock::sockaddr_storage> hostAddresses(const QString& host, winsock::u_short port)
{
    const QByteArray text = withoutBrackets(host).toUtf8();
    const winsock::u_long dotted = winsock::inet_addr(text.constData());
    if (dotted != winsock::INADDR_NONE)
        return {ipv4Address(dotted, port)};
    std::vector<winsock::sockaddr_storage> addresses;
    const winsock::hostent* entry = winsock::gethostbyname(text.constData());
    const int ipv4Error = winsock::WSAGetLastError();
    // The resolver may give an address twice (the hosts file's lines for both families): each
    // is tried once.
    const auto add = [&addresses](const winsock::sockaddr_storage& address) {
        const auto same = [&](const winsock::sockaddr_storage& a) {
            return std::memcmp(&a, &address, sizeof a) == 0;
        };
        if (std::none_of(addresses.begin(), addresses.end(), same))
            addresses.push_back(address);
    };
    for (char** a = entry ? entry->h_addr_list : nullptr; a && *a; ++a) {
        winsock::u_long address;
        std::memcpy(&address, *a, sizeof address);
        add(ipv4Address(address, port));
    }
    for (const winsock::sockaddr_storage& address : ipv6Addresses(text.constData(), port, 0))
        add(address);
    if (addresses.empty())
        winsock::WSASetLastError(ipv4Error);
    return addresses;
}

winsock::sockaddr_storage listenAddress(const QString& host, winsock::u_short port)
{
    const QByteArray text = withoutBrackets(host).toUtf8();
    const winsock::u_long dotted = winsock::inet_addr(text.constData());
    if (dotted == winsock::INADDR_NONE) {
        const auto literal = ipv6Addresses(text.constData(), port, winsock::AI_NUMERICHOST);
        if (!literal.empty())
            return literal.front();
    }
    return ipv4Address(dotted, port);
}

winsock::sockaddr_storage anyAddress(int family, winsock::u_short port)
{
    if (family != winsock::AF_INET6)
        return ipv4Address(winsock::INADDR_ANY, port);
    winsock::sockaddr_in6 in;
    in.sin6_family = winsock::AF_INET6;
    in.sin6_port = port;
    winsock::sockaddr_storage storage;
    std::memcpy(static_cast<void*>(&storage), &in, sizeof in);
    return storage;
}

int addressLength(const winsock::sockaddr_storage& address)
{
    return address.ss_family == winsock::AF_INET6 ? int(sizeof(winsock::sockaddr_in6))
                                                  : int(sizeof(winsock::sockaddr_in));
}

// Host texts to socket addresses of both families.
#include "net/HostAddresses.h"

#include <algorithm>
#include <cstring>
#include <optional>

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

// The IPv6 addresses of a name or literal, in the resolver's order; with `family` AF_UNSPEC, also
// whether the name has IPv4 addresses. False when the look-up failed.
bool lookUp(const char* host, winsock::u_short port, int family, int flags,
            std::vector<winsock::sockaddr_storage>& ipv6, bool* hasIPv4 = nullptr)
{
    winsock::addrinfo hints;
    hints.ai_family = family;
    hints.ai_socktype = winsock::SOCK_STREAM;
    hints.ai_flags = flags;
    winsock::addrinfo* found = nullptr;
    if (winsock::getaddrinfo(host, nullptr, &hints, &found) != 0)
        return false;
    for (const winsock::addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == winsock::AF_INET && hasIPv4)
            *hasIPv4 = true;
        if (a->ai_family != winsock::AF_INET6)
            continue;
        winsock::sockaddr_in6 in;
        std::memcpy(static_cast<void*>(&in), a->ai_addr, sizeof in);
        in.sin6_port = port;
        winsock::sockaddr_storage& storage = ipv6.emplace_back();
        std::memcpy(static_cast<void*>(&storage), &in, sizeof in);
    }
    winsock::freeaddrinfo(found);
    return true;
}

// An IPv6 literal with a zone after '%' ("fe80::1%eth0", "fe80::1%2", "::1%lo"): the zone names
// an interface, by name or by index. A link-local address needs it to tell which link; any other
// address is the same on every interface, and its zone is dropped. Nothing for a text that is no
// such literal; an empty list, with 11001 left, for a zone that names no interface.
std::optional<std::vector<winsock::sockaddr_storage>> zonedLiteral(const QByteArray& text,
                                                                   winsock::u_short port)
{
    const qsizetype percent = text.indexOf('%');
    std::vector<winsock::sockaddr_storage> found;
    if (percent < 0
        || !lookUp(text.left(percent).constData(), port, winsock::AF_INET6, winsock::AI_NUMERICHOST,
                   found)
        || found.size() != 1)
        return std::nullopt;
    winsock::sockaddr_in6 in;
    std::memcpy(static_cast<void*>(&in), &found.front(), sizeof in);
    const QByteArray zone = text.mid(percent + 1);
    bool numeric = false;
    const unsigned index = zone.toUInt(&numeric);
    const unsigned scope = numeric ? index : winsock::if_nametoindex(zone.constData());
    if (scope == 0) {
        winsock::WSASetLastError(winsock::WSAHOST_NOT_FOUND);
        return std::vector<winsock::sockaddr_storage>{};
    }
    const bool linkLocal =
        in.sin6_addr.s6_addr[0] == 0xfe && (in.sin6_addr.s6_addr[1] & 0xc0) == 0x80;
    const bool multicastLinkLocal =
        in.sin6_addr.s6_addr[0] == 0xff && (in.sin6_addr.s6_addr[1] & 0x0f) == 0x02;
    in.sin6_scope_id = linkLocal || multicastLinkLocal ? scope : 0;
    std::memcpy(static_cast<void*>(&found.front()), &in, sizeof in);
    return found;
}
}  // namespace

QString withoutBrackets(const QString& host)
{
    return host.size() > 2 && host.startsWith('[') && host.endsWith(']')
               ? host.mid(1, host.size() - 2)
               : host;
}

// The IPv4 part looks the name up as gethostbyname does, so that a name's IPv4 addresses and
// their order are what they always were. It is asked only when the name has IPv4 addresses:
// glibc answers an IPv4 look-up of a name listed only as ::1 with 127.0.0.1, which the name does
// not have.
std::vector<winsock::sockaddr_storage> hostAddresses(const QString& host, winsock::u_short port)
{
    const QByteArray text = withoutBrackets(host).toUtf8();
    const winsock::u_long dotted = winsock::inet_addr(text.constData());
    if (dotted != winsock::INADDR_NONE)
        return {ipv4Address(dotted, port)};
    if (auto literal = zonedLiteral(text, port))
        return *literal;
    std::vector<winsock::sockaddr_storage> ipv6;
    bool hasIPv4 = false;
    // Where that look-up fails, the IPv4 one still tells its own error number.
    if (!lookUp(text.constData(), port, winsock::AF_UNSPEC, 0, ipv6, &hasIPv4))
        hasIPv4 = true;
    std::vector<winsock::sockaddr_storage> addresses;
    const winsock::hostent* entry = hasIPv4 ? winsock::gethostbyname(text.constData()) : nullptr;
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
    for (const winsock::sockaddr_storage& address : ipv6)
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
        std::vector<winsock::sockaddr_storage> literal =
            zonedLiteral(text, port).value_or(std::vector<winsock::sockaddr_storage>{});
        if (literal.empty())
            lookUp(text.constData(), port, winsock::AF_INET6, winsock::AI_NUMERICHOST, literal);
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

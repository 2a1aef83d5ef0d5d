// Dotted addresses and byte order.
#include "platform/winsock/SystemHeaders.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace winsock {

// inet_aton stops at a blank and ignores what follows; Windows Sockets takes the whole text or
// nothing, so "127.0.0.1 junk" is no address (a name to look up).
u_long inet_addr(const char* cp)
{
    ::in_addr address{};
    if (!cp || std::strpbrk(cp, " \t\n\v\f\r") || ::inet_aton(cp, &address) == 0)
        return INADDR_NONE;
    return address.s_addr;
}

char* inet_ntoa(in_addr in)
{
    static char text[sizeof "255.255.255.255"];
    unsigned char bytes[4];
    std::memcpy(bytes, &in.s_addr, sizeof bytes);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

u_short(htons)(u_short hostshort)
{
    if constexpr (std::endian::native == std::endian::little)
        return u_short(hostshort >> 8 | hostshort << 8);
    else
        return hostshort;
}

u_short(ntohs)(u_short netshort) { return (htons)(netshort); }

u_long(htonl)(u_long hostlong)
{
    if constexpr (std::endian::native == std::endian::little)
        return (hostlong >> 24) | ((hostlong >> 8) & 0xff00) | ((hostlong << 8) & 0xff0000)
               | (hostlong << 24);
    else
        return hostlong;
}

u_long(ntohl)(u_long netlong) { return (htonl)(netlong); }

}  // namespace winsock

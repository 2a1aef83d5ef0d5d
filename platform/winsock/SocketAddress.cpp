// Socket addresses of both families, between Windows Sockets' layout and the system's.
#include "platform/winsock/SocketAddress.h"

#include <cstring>

namespace winsock {

namespace {
int familyOf(const void* name)
{
    std::int16_t family;
    std::memcpy(&family, name, sizeof family);
    return family;
}
}  // namespace

int AddressLength(int family)
{
    return family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
}

// A socket address of ours as the system's; false (error left) for one too short or of another
// family.
bool ToSystemAddress(const sockaddr* name, int namelen, ::sockaddr_storage& out, socklen_t& length)
{
    if (!name || namelen < int(sizeof(sockaddr_in)) || namelen < AddressLength(familyOf(name))) {
        WSASetLastError(WSAEFAULT);
        return false;
    }
    out = {};
    if (familyOf(name) == AF_INET) {
        sockaddr_in in;
        std::memcpy(static_cast<void*>(&in), name, sizeof in);
        auto& system = reinterpret_cast<::sockaddr_in&>(out);
        system.sin_family = sys::afInet;
        system.sin_port = in.sin_port;
        system.sin_addr.s_addr = in.sin_addr.s_addr;
        length = sizeof system;
        return true;
    }
    if (familyOf(name) == AF_INET6) {
        sockaddr_in6 in;
        std::memcpy(static_cast<void*>(&in), name, sizeof in);
        auto& system = reinterpret_cast<::sockaddr_in6&>(out);
        system.sin6_family = sys::afInet6;
        system.sin6_port = in.sin6_port;
        system.sin6_flowinfo = in.sin6_flowinfo;
        std::memcpy(&system.sin6_addr, in.sin6_addr.s6_addr, 16);
        system.sin6_scope_id = in.sin6_scope_id;
        length = sizeof system;
        return true;
    }
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
}

// The system's socket address as ours; false (WSAEFAULT left) when it does not fit `*namelen`.
bool FromSystemAddress(const ::sockaddr_storage& address, sockaddr* name, int* namelen)
{
    if (address.ss_family == sys::afInet6) {
        if (*namelen < int(sizeof(sockaddr_in6))) {
            WSASetLastError(WSAEFAULT);
            return false;
        }
        const auto& system = reinterpret_cast<const ::sockaddr_in6&>(address);
        sockaddr_in6 out;
        out.sin6_family = AF_INET6;
        out.sin6_port = system.sin6_port;
        out.sin6_flowinfo = system.sin6_flowinfo;
        std::memcpy(out.sin6_addr.s6_addr, &system.sin6_addr, 16);
        out.sin6_scope_id = system.sin6_scope_id;
        std::memcpy(static_cast<void*>(name), &out, sizeof out);
        *namelen = sizeof out;
        return true;
    }
    if (*namelen < int(sizeof(sockaddr_in))) {
        WSASetLastError(WSAEFAULT);
        return false;
    }
    const auto& system = reinterpret_cast<const ::sockaddr_in&>(address);
    sockaddr_in out;
    out.sin_family = AF_INET;
    out.sin_port = system.sin_port;
    out.sin_addr.s_addr = system.sin_addr.s_addr;
    std::memcpy(static_cast<void*>(name), &out, sizeof out);
    *namelen = sizeof out;
    return true;
}

bool IsAnyAddress(const ::sockaddr_storage& address)
{
    if (address.ss_family == sys::afInet)
        return reinterpret_cast<const ::sockaddr_in&>(address).sin_addr.s_addr == INADDR_ANY;
    const auto& system = reinterpret_cast<const ::sockaddr_in6&>(address);
    return std::memcmp(&system.sin6_addr, &::in6addr_any, sizeof system.sin6_addr) == 0;
}

}  // namespace winsock

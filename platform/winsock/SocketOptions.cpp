// Socket options: Windows Sockets' levels, names and value layouts over the system's.
#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SocketTable.h"
#include "platform/winsock/SystemHeaders.h"

#include <cstring>

namespace winsock {

namespace {
// How a value is laid out on each side.
enum class Value {
    Flag,         // a DWORD, 0 or not; an int 0 or 1 to the system
    Number,       // a DWORD; an int
    BufferSize,   // a DWORD; an int, which Linux doubles when it is set
    Address,      // an in_addr on both sides
    Linger,       // linger (two u_shorts); ::linger (two ints)
    Membership,   // ip_mreq; ::ip_mreq, the same layout
    Membership6,  // ipv6_mreq; ::ipv6_mreq, the same layout
};

struct Option {
    int level, name;
    int systemLevel, systemName;
    Value value;
    // The socket type the option belongs to; 0 for both.
    int type;
};

constexpr int ipprotoIp = ::IPPROTO_IP;
constexpr Option options[] = {
    {SOL_SOCKET, SO_LINGER, sys::solSocket, sys::soLinger, Value::Linger, 0},
    {SOL_SOCKET, SO_SNDBUF, sys::solSocket, sys::soSndbuf, Value::BufferSize, 0},
    {SOL_SOCKET, SO_RCVBUF, sys::solSocket, sys::soRcvbuf, Value::BufferSize, 0},
    {SOL_SOCKET, SO_BROADCAST, sys::solSocket, sys::soBroadcast, Value::Flag, SOCK_DGRAM},
    {IPPROTO_IPV6, IPV6_V6ONLY, sys::ipprotoIpv6, sys::ipv6V6only, Value::Flag, 0},
    {IPPROTO_IP, IP_MULTICAST_IF, ipprotoIp, sys::ipMulticastIf, Value::Address, SOCK_DGRAM},
    {IPPROTO_IP, IP_MULTICAST_TTL, ipprotoIp, sys::ipMulticastTtl, Value::Number, SOCK_DGRAM},
    {IPPROTO_IP, IP_MULTICAST_LOOP, ipprotoIp, sys::ipMulticastLoop, Value::Flag, SOCK_DGRAM},
    {IPPROTO_IP, IP_ADD_MEMBERSHIP, ipprotoIp, sys::ipAddMembership, Value::Membership, SOCK_DGRAM},
    {IPPROTO_IP, IP_DROP_MEMBERSHIP, ipprotoIp, sys::ipDropMembership, Value::Membership,
     SOCK_DGRAM},
    {IPPROTO_IPV6, IPV6_MULTICAST_IF, sys::ipprotoIpv6, sys::ipv6MulticastIf, Value::Number,
     SOCK_DGRAM},
    {IPPROTO_IPV6, IPV6_MULTICAST_HOPS, sys::ipprotoIpv6, sys::ipv6MulticastHops, Value::Number,
     SOCK_DGRAM},
    {IPPROTO_IPV6, IPV6_MULTICAST_LOOP, sys::ipprotoIpv6, sys::ipv6MulticastLoop, Value::Flag,
     SOCK_DGRAM},
    {IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, sys::ipprotoIpv6, sys::ipv6AddMembership,
     Value::Membership6, SOCK_DGRAM},
    {IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, sys::ipprotoIpv6, sys::ipv6DropMembership,
     Value::Membership6, SOCK_DGRAM},
};

// The option, or nullptr (WSAENOPROTOOPT left) for one unknown or not of the socket's type.
const Option* findOption(const SocketEntry& e, int level, int name)
{
    for (const Option& option : options) {
        if (option.level == level && option.name == name) {
            if (option.type == 0 || option.type == e.type)
                return &option;
            break;
        }
    }
    WSASetLastError(WSAENOPROTOOPT);
    return nullptr;
}

// The length of the value in Windows Sockets' layout.
int valueLength(Value value)
{
    switch (value) {
    case Value::Linger:
        return sizeof(linger);
    case Value::Membership:
        return sizeof(ip_mreq);
    case Value::Membership6:
        return sizeof(ipv6_mreq);
    default:
        return sizeof(u_long);
    }
}

bool isMembership(Value value) { return value == Value::Membership || value == Value::Membership6; }

// Linux answers a second join of a group on an interface with EADDRINUSE and the leave of a group
// not joined with EADDRNOTAVAIL; Windows Sockets with WSAEADDRNOTAVAIL and WSAEINVAL.
int membershipError(const Option& option, int error)
{
    const bool join =
        option.systemName == sys::ipAddMembership || option.systemName == sys::ipv6AddMembership;
    if (error == EADDRINUSE && join)
        return WSAEADDRNOTAVAIL;
    if (error == EADDRNOTAVAIL && !join)
        return WSAEINVAL;
    return FromErrno(error);
}

int setSystemOption(const SocketEntry& e, const Option& option, const void* value, socklen_t length)
{
    if (::setsockopt(e.fd, option.systemLevel, option.systemName, value, length) == 0)
        return 0;
    return Fail(isMembership(option.value) ? membershipError(option, errno) : FromErrno(errno));
}
}  // namespace

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    const SocketEntry* e = SocketTable::Find(s);
    if (!e)
        return Fail(WSAENOTSOCK);
    const Option* option = findOption(*e, level, optname);
    if (!option)
        return SOCKET_ERROR;
    if (!optval || optlen < valueLength(option->value))
        return Fail(WSAEFAULT);
    // Windows Sockets joins a group only on a socket bound to its port; Linux would join first.
    if (isMembership(option->value) && e->state == SocketState::Fresh)
        return Fail(WSAEINVAL);
    switch (option->value) {
    case Value::Linger: {
        linger requested;
        std::memcpy(&requested, optval, sizeof requested);
        const ::linger value{requested.l_onoff != 0, requested.l_linger};
        return setSystemOption(*e, *option, &value, sizeof value);
    }
    case Value::Address:
        return setSystemOption(*e, *option, optval, sizeof(in_addr));
    case Value::Membership: {
        static_assert(sizeof(ip_mreq) == sizeof(::ip_mreq));
        return setSystemOption(*e, *option, optval, sizeof(::ip_mreq));
    }
    case Value::Membership6: {
        static_assert(sizeof(ipv6_mreq) == sizeof(::ipv6_mreq));
        return setSystemOption(*e, *option, optval, sizeof(::ipv6_mreq));
    }
    default: {
        u_long requested;
        std::memcpy(&requested, optval, sizeof requested);
        const int value = option->value == Value::Flag ? requested != 0 : int(requested);
        return setSystemOption(*e, *option, &value, sizeof value);
    }
    }
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    const SocketEntry* e = SocketTable::Find(s);
    if (!e)
        return Fail(WSAENOTSOCK);
    const Option* option = findOption(*e, level, optname);
    if (!option)
        return SOCKET_ERROR;
    // Joining and leaving are acts, not values to read.
    if (isMembership(option->value))
        return Fail(WSAENOPROTOOPT);
    if (!optval || !optlen || *optlen < valueLength(option->value))
        return Fail(WSAEFAULT);
    ::linger lingerValue{};
    int number = 0;
    in_addr address;
    void* value = option->value == Value::Linger    ? static_cast<void*>(&lingerValue)
                  : option->value == Value::Address ? static_cast<void*>(&address)
                                                    : static_cast<void*>(&number);
    socklen_t length = option->value == Value::Linger    ? sizeof lingerValue
                       : option->value == Value::Address ? sizeof address
                                                         : sizeof number;
    if (::getsockopt(e->fd, option->systemLevel, option->systemName, value, &length) != 0)
        return FailFromErrno();
    if (option->value == Value::Linger) {
        const linger out{u_short(lingerValue.l_onoff != 0), u_short(lingerValue.l_linger)};
        std::memcpy(optval, &out, sizeof out);
    } else if (option->value == Value::Address) {
        std::memcpy(optval, &address, sizeof address);
    } else {
        const u_long out = option->value == Value::Flag         ? u_long(number != 0)
                           : option->value == Value::BufferSize ? u_long(number / 2)
                                                                : u_long(number);
        std::memcpy(optval, &out, sizeof out);
    }
    *optlen = valueLength(option->value);
    return 0;
}

}  // namespace winsock

// The Windows Sockets interface over POSIX sockets: 1.1's IPv4 stream sockets, look-ups and
// notifications, and IPv6, datagrams and multicast as Windows Sockets 2 has them.
#pragma once

// The system's socket headers define several of the names below as macros: a source that needs
// those headers as well includes platform/winsock/SystemHeaders.h, which settles the clash. glibc
// also declares u_short and u_long globally, so spell them winsock::u_short and winsock::u_long.

#include <QEvent>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

class QObject;

namespace winsock {

using SOCKET = std::int32_t;
using u_short = std::uint16_t;
using u_long = std::uint32_t;
using WORD = std::uint16_t;

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_IP = 0;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr int IPPROTO_IPV6 = 41;
constexpr u_long INADDR_ANY = 0x00000000;
constexpr u_long INADDR_NONE = 0xffffffff;
constexpr u_long INADDR_BROADCAST = 0xffffffff;

// Socket options, at the level of the protocol they belong to.
constexpr int SOL_SOCKET = 0xffff;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_LINGER = 0x0080;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int IP_MULTICAST_IF = 9;
constexpr int IP_MULTICAST_TTL = 10;
constexpr int IP_MULTICAST_LOOP = 11;
constexpr int IP_ADD_MEMBERSHIP = 12;
constexpr int IP_DROP_MEMBERSHIP = 13;
constexpr int IPV6_MULTICAST_IF = 9;
constexpr int IPV6_MULTICAST_HOPS = 10;
constexpr int IPV6_MULTICAST_LOOP = 11;
constexpr int IPV6_ADD_MEMBERSHIP = 12;
constexpr int IPV6_JOIN_GROUP = IPV6_ADD_MEMBERSHIP;
constexpr int IPV6_DROP_MEMBERSHIP = 13;
constexpr int IPV6_LEAVE_GROUP = IPV6_DROP_MEMBERSHIP;
constexpr int IPV6_V6ONLY = 27;
constexpr long FIONBIO = 0x8004667e;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// Notification kinds; a notification's lParam holds the kind in its low 16 bits, the error above.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// The error numbers this layer reports (every one has a text in the socket component's table).
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
constexpr int WSATYPE_NOT_FOUND = 10109;

// getaddrinfo's results are Windows Sockets numbers.
constexpr int EAI_AGAIN = WSATRY_AGAIN;
constexpr int EAI_BADFLAGS = WSAEINVAL;
constexpr int EAI_FAIL = WSANO_RECOVERY;
constexpr int EAI_FAMILY = WSAEAFNOSUPPORT;
constexpr int EAI_MEMORY = WSAENOBUFS;
constexpr int EAI_NONAME = WSAHOST_NOT_FOUND;
constexpr int EAI_NODATA = WSANO_DATA;
constexpr int EAI_SERVICE = WSATYPE_NOT_FOUND;
constexpr int EAI_SOCKTYPE = WSAESOCKTNOSUPPORT;

constexpr int AI_PASSIVE = 0x01;
constexpr int AI_CANONNAME = 0x02;
constexpr int AI_NUMERICHOST = 0x04;
constexpr int NI_NUMERICHOST = 0x02;
constexpr int NI_NUMERICSERV = 0x08;
constexpr int NI_MAXHOST = 1025;
constexpr int NI_MAXSERV = 32;

// An IPv4 address in network byte order.
struct in_addr {
    u_long s_addr = 0;
};

// An IPv4 socket address: 16 bytes, port and address in network byte order.
struct sockaddr_in {
    std::int16_t sin_family = 0;
    u_short sin_port = 0;
    in_addr sin_addr;
    char sin_zero[8] = {};
};

// A socket address of any family: the family decides the layout that follows.
struct sockaddr {
    u_short sa_family = 0;
    char sa_data[14] = {};
};

struct in6_addr {
    unsigned char s6_addr[16] = {};
};

// An IPv6 socket address: 28 bytes, port in network byte order; the scope is the interface's
// index for a link-local address.
struct sockaddr_in6 {
    std::int16_t sin6_family = 0;
    u_short sin6_port = 0;
    u_long sin6_flowinfo = 0;
    in6_addr sin6_addr;
    u_long sin6_scope_id = 0;
};

// Room for the socket address of any family.
struct sockaddr_storage {
    std::int16_t ss_family = 0;
    char ss_data[126] = {};
};

// One result of getaddrinfo; the list is freed with freeaddrinfo.
struct addrinfo {
    int ai_flags = 0;
    int ai_family = 0;
    int ai_socktype = 0;
    int ai_protocol = 0;
    std::size_t ai_addrlen = 0;
    char* ai_canonname = nullptr;
    sockaddr* ai_addr = nullptr;
    addrinfo* ai_next = nullptr;
};

// A host entry: its addresses (4 bytes each, network byte order) end with a null pointer.
struct hostent {
    char* h_name = nullptr;
    char** h_aliases = nullptr;
    short h_addrtype = 0;
    short h_length = 0;
    char** h_addr_list = nullptr;
};

// A service entry; s_port is in network byte order.
struct servent {
    char* s_name = nullptr;
    char** s_aliases = nullptr;
    short s_port = 0;
    char* s_proto = nullptr;
};

struct protoent {
    char* p_name = nullptr;
    char** p_aliases = nullptr;
    short p_proto = 0;
};

struct linger {
    u_short l_onoff = 0;
    u_short l_linger = 0;
};

// An IPv4 multicast group and the address of the local interface that joins it (INADDR_ANY:
// the system's choice).
struct ip_mreq {
    in_addr imr_multiaddr;
    in_addr imr_interface;
};

// An IPv6 multicast group and the index of the interface that joins it (0: the system's choice).
struct ipv6_mreq {
    in6_addr ipv6mr_multiaddr;
    u_long ipv6mr_interface = 0;
};

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
};

// Start-up and clean-up, counted: the last WSACleanup closes every socket still open.
// WSAStartup returns 0 or the error number; WSACleanup returns 0 or SOCKET_ERROR.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
// The error number of the last failed call.
int WSAGetLastError();
void WSASetLastError(int error);

// Sockets. A failed call returns SOCKET_ERROR (INVALID_SOCKET for socket and accept) and leaves
// its error number for WSAGetLastError. A new socket is blocking until ioctlsocket or
// WSAAsyncSelect makes it non-blocking; an unknown or closed handle fails with WSAENOTSOCK.
// Addresses are sockaddr_in (AF_INET, 16 bytes) or sockaddr_in6 (AF_INET6, 28 bytes).
// A socket is SOCK_STREAM (TCP) or SOCK_DGRAM (UDP); listen and accept on a datagram socket fail
// with WSAEOPNOTSUPP.
SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// On a datagram socket: sets the peer that send goes to and recv takes datagrams from, binding
// the socket if it is not bound yet; it completes at once (no FD_CONNECT) and may be made again.
int connect(SOCKET s, const sockaddr* name, int namelen);
// On a datagram socket send and recv are sendto and recvfrom with the connect's peer; send on a
// datagram socket without one fails with WSAENOTCONN.
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
// recv without the copy: the bytes stay where the socket read them (ahead of the program, or
// into a buffer of its own), and *bytes points at them until the next receive on the socket or
// its close. The same results, errors and notifications as recv with a buffer of `len` bytes.
int ReceiveInPlace(SOCKET s, int len, const char** bytes);
// Datagrams: one datagram per call, its boundaries kept; a zero-length datagram is one too (recv
// returns 0, which on a datagram socket never means a close). sendto fails with WSAEMSGSIZE for
// a datagram too long for the family (more than 65,507 bytes over IPv4, 65,527 over IPv6),
// with WSAEACCES for a broadcast address without SO_BROADCAST, with WSAEADDRNOTAVAIL for the any
// address and with WSAEDESTADDRREQ for no address on a socket without a peer; a successful one
// binds an unbound socket. recvfrom on a socket never bound fails with WSAEINVAL; a datagram
// longer than `len` fills the buffer, the rest is lost, and the call fails with WSAEMSGSIZE.
// `from` receives the sender's address (WSAEFAULT before anything is taken when *fromlen is too
// short for the socket's family); it may be null. On a connected datagram socket, a datagram the
// peer's host refused (port unreachable) fails the next send or recv with WSAECONNRESET; the
// socket stays open and usable. On a stream socket `to` and `from` are ignored.
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int shutdown(SOCKET s, int how);
// Options, each with Windows Sockets 2's value layout: SO_LINGER (linger), SO_SNDBUF and
// SO_RCVBUF (DWORD sizes: the size asked for is the size reported, though Linux keeps twice as
// much for its bookkeeping) at SOL_SOCKET; IPV6_V6ONLY (DWORD) at IPPROTO_IPV6. On datagram
// sockets only (WSAENOPROTOOPT on a stream socket): SO_BROADCAST (DWORD) at SOL_SOCKET;
// IP_MULTICAST_TTL, IP_MULTICAST_LOOP (DWORDs), IP_MULTICAST_IF (in_addr), IP_ADD_MEMBERSHIP and
// IP_DROP_MEMBERSHIP (ip_mreq, set only) at IPPROTO_IP; IPV6_MULTICAST_HOPS, IPV6_MULTICAST_LOOP,
// IPV6_MULTICAST_IF (DWORDs), IPV6_JOIN_GROUP and IPV6_LEAVE_GROUP (ipv6_mreq, set only) at
// IPPROTO_IPV6. A group is joined only by a bound socket (WSAEINVAL before the bind). A value
// shorter than its layout fails with WSAEFAULT; getsockopt sets *optlen to the length written.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
int closesocket(SOCKET s);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);

// The IPv4 forms of the address calls, as Windows Sockets 1.1 programs make them.
inline int bind(SOCKET s, const sockaddr_in* name, int namelen)
{
    return bind(s, reinterpret_cast<const sockaddr*>(name), namelen);
}
inline int connect(SOCKET s, const sockaddr_in* name, int namelen)
{
    return connect(s, reinterpret_cast<const sockaddr*>(name), namelen);
}
inline int getsockname(SOCKET s, sockaddr_in* name, int* namelen)
{
    return getsockname(s, reinterpret_cast<sockaddr*>(name), namelen);
}
inline int getpeername(SOCKET s, sockaddr_in* name, int* namelen)
{
    return getpeername(s, reinterpret_cast<sockaddr*>(name), namelen);
}
inline int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr_in* to, int tolen)
{
    return sendto(s, buf, len, flags, reinterpret_cast<const sockaddr*>(to), tolen);
}
inline int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr_in* from, int* fromlen)
{
    return recvfrom(s, buf, len, flags, reinterpret_cast<sockaddr*>(from), fromlen);
}

// The datagrams the system dropped on a datagram socket before they could be received (its
// receive buffer was full): a running count since the socket was made, as the system told it
// with the last datagram that recv or recvfrom took, so 0 until then. The system tells drops
// with the next datagram that does arrive: a rise since the last receive means that datagrams
// were lost just before the one received. Returns 0 and sets *dropped, or SOCKET_ERROR
// (WSAENOTSOCK, WSAEFAULT for a null `dropped`, WSAEOPNOTSUPP for a stream socket).
int DroppedDatagrams(SOCKET s, u_long* dropped);

// Asks for notifications of the kinds in `events` to `target` as SocketMessage events carrying
// `msg`; makes the socket non-blocking. The empty set withdraws the request. A datagram socket
// gets FD_READ while a datagram (or a peer's refusal) waits, once per datagram: again after each
// recv or recvfrom while more wait; FD_WRITE at the request and after a send that failed with
// WSAEWOULDBLOCK; never FD_ACCEPT, FD_CONNECT or FD_CLOSE.
int WSAAsyncSelect(SOCKET s, QObject* target, unsigned msg, long events);
// The time the notifications of readable sockets take in one pass of the event loop, shared
// equally by the sockets served in it: a socket's FD_READs for what waits follow one another
// within its share, and each socket served has one at least.
inline constexpr std::chrono::microseconds ReadBudget{1000};

// Whether a blocking call waits now, and its cancellation (the call then fails with WSAEINTR).
bool WSAIsBlocking();
int WSACancelBlockingCall();

// Look-ups. The entries live in this layer's storage until the next look-up of the same kind;
// a failed look-up returns nullptr and leaves its error number.
int gethostname(char* name, int namelen);
hostent* gethostbyname(const char* name);
servent* getservbyname(const char* name, const char* proto);
protoent* getprotobyname(const char* name);
// The first IPv4 address of a host name (gethostbyname's h_addr_list[0]); nothing on failure.
std::optional<in_addr> ResolveFirstAddress(const char* name);
// A dotted address ("a.b.c.d" and its shorter and hex forms) in network byte order; INADDR_NONE
// for a text that is not one.
u_long inet_addr(const char* cp);
// The dotted form of an address, in a buffer that the next call overwrites.
char* inet_ntoa(in_addr in);

// Names and numeric texts of both families. getaddrinfo and getnameinfo return 0 or a Windows
// Sockets number (EAI_*), which they also leave for WSAGetLastError.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res);
void freeaddrinfo(addrinfo* ai);
int getnameinfo(const sockaddr* sa, int salen, char* host, u_long hostlen, char* serv,
                u_long servlen, int flags);
// The index of the network interface of that name ("lo", "eth0"), the scope of a link-local
// address on it; 0 when there is none.
u_long if_nametoindex(const char* name);

// Byte order. The names are in parentheses so that the system's macros of the same names cannot
// rewrite these declarations.
u_short(htons)(u_short hostshort);
u_short(ntohs)(u_short netshort);
u_long(htonl)(u_long hostlong);
u_long(ntohl)(u_long netlong);

// The event WSAAsyncSelect delivers to its target: the request's message, the socket as wParam,
// and kind | error << 16 as lParam. Delivered on the GUI thread, in the order the network produced
// the notifications.
class SocketMessage : public QEvent {
public:
    SocketMessage(unsigned message, SOCKET socket, long lParam);

    static QEvent::Type EventType();

    unsigned message;
    SOCKET wParam;
    long lParam;
};

}  // namespace winsock

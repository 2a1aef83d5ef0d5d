// The POSIX socket headers for this layer's own sources, made to live beside WinSock.h's names.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

// These names are macros in the system headers and constants of another value in WinSock.h: keep
// the system's values under names of our own, then drop the macros.
namespace sys {
constexpr int afUnspec = AF_UNSPEC;
constexpr int afInet = AF_INET;
constexpr int afInet6 = AF_INET6;
constexpr int ipprotoIpv6 = IPPROTO_IPV6;
constexpr int ipv6V6only = IPV6_V6ONLY;
constexpr int aiPassive = AI_PASSIVE;
constexpr int aiCanonname = AI_CANONNAME;
constexpr int aiNumerichost = AI_NUMERICHOST;
constexpr int niNumerichost = NI_NUMERICHOST;
constexpr int niNumericserv = NI_NUMERICSERV;
constexpr int eaiAgain = EAI_AGAIN;
constexpr int eaiBadflags = EAI_BADFLAGS;
constexpr int eaiFail = EAI_FAIL;
constexpr int eaiFamily = EAI_FAMILY;
constexpr int eaiMemory = EAI_MEMORY;
constexpr int eaiNoname = EAI_NONAME;
constexpr int eaiNodata = EAI_NODATA;
constexpr int eaiService = EAI_SERVICE;
constexpr int eaiSocktype = EAI_SOCKTYPE;
constexpr int solSocket = SOL_SOCKET;
constexpr int soBroadcast = SO_BROADCAST;
constexpr int soLinger = SO_LINGER;
constexpr int soSndbuf = SO_SNDBUF;
constexpr int soRcvbuf = SO_RCVBUF;
constexpr int ipMulticastIf = IP_MULTICAST_IF;
constexpr int ipMulticastTtl = IP_MULTICAST_TTL;
constexpr int ipMulticastLoop = IP_MULTICAST_LOOP;
constexpr int ipAddMembership = IP_ADD_MEMBERSHIP;
constexpr int ipDropMembership = IP_DROP_MEMBERSHIP;
constexpr int ipv6MulticastIf = IPV6_MULTICAST_IF;
constexpr int ipv6MulticastHops = IPV6_MULTICAST_HOPS;
constexpr int ipv6MulticastLoop = IPV6_MULTICAST_LOOP;
constexpr int ipv6AddMembership = IPV6_ADD_MEMBERSHIP;
constexpr int ipv6DropMembership = IPV6_DROP_MEMBERSHIP;
}  // namespace sys

#undef s6_addr
#undef AF_UNSPEC
#undef AF_INET
#undef AF_INET6
#undef IPPROTO_IPV6
#undef IPV6_V6ONLY
#undef EAI_AGAIN
#undef EAI_BADFLAGS
#undef EAI_FAIL
#undef EAI_FAMILY
#undef EAI_MEMORY
#undef EAI_NONAME
#undef EAI_NODATA
#undef EAI_SERVICE
#undef EAI_SOCKTYPE
#undef AI_PASSIVE
#undef AI_CANONNAME
#undef AI_NUMERICHOST
#undef NI_NUMERICHOST
#undef NI_NUMERICSERV
#undef NI_MAXHOST
#undef NI_MAXSERV
#undef SOL_SOCKET
#undef SO_BROADCAST
#undef SO_LINGER
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef IP_MULTICAST_IF
#undef IP_MULTICAST_TTL
#undef IP_MULTICAST_LOOP
#undef IP_ADD_MEMBERSHIP
#undef IP_DROP_MEMBERSHIP
#undef IPV6_MULTICAST_IF
#undef IPV6_MULTICAST_HOPS
#undef IPV6_MULTICAST_LOOP
#undef IPV6_ADD_MEMBERSHIP
#undef IPV6_JOIN_GROUP
#undef IPV6_DROP_MEMBERSHIP
#undef IPV6_LEAVE_GROUP
#undef FIONBIO
#undef INADDR_ANY
#undef INADDR_NONE
#undef INADDR_BROADCAST
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

#include "platform/winsock/WinSock.h"

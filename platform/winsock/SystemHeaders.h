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
constexpr int soLinger = SO_LINGER;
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
#undef SO_LINGER
#undef FIONBIO
#undef INADDR_ANY
#undef INADDR_NONE
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

#include "platform/winsock/WinSock.h"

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
constexpr int afInet = AF_INET;
constexpr int solSocket = SOL_SOCKET;
constexpr int soLinger = SO_LINGER;
}  // namespace sys

#undef AF_INET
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

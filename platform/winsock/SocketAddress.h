// Socket addresses of both families, between Windows Sockets' layout and the system's.
#pragma once

#include "platform/winsock/SystemHeaders.h"

namespace winsock {

// The length of a socket address of the family: 16 for AF_INET, 28 for AF_INET6.
int AddressLength(int family);
// A socket address of ours as the system's; false (WSAEFAULT or WSAEAFNOSUPPORT left) for one
// too short or of another family.
bool ToSystemAddress(const sockaddr* name, int namelen, ::sockaddr_storage& out, socklen_t& length);
// The system's socket address as ours; false (WSAEFAULT left) when it does not fit `*namelen`,
// which is set to the length written.
bool FromSystemAddress(const ::sockaddr_storage& address, sockaddr* name, int* namelen);
// The any address of either family, which Windows Sockets refuses as a destination.
bool IsAnyAddress(const ::sockaddr_storage& address);

}  // namespace winsock

// Host texts to socket addresses of both families.
#pragma once

#include "platform/winsock/WinSock.h"

#include <QString>

#include <vector>

// The text inside the brackets that may enclose an IPv6 address ("[::1]" gives "::1").
QString withoutBrackets(const QString& host);

// The addresses of a host text at `port` (network byte order), IPv4 ones first: a dotted IPv4
// text is its one address, without a look-up; an IPv6 literal with a zone ("fe80::1%eth0",
// "::1%lo") is its one address, the zone kept only where it means something (link-local);
// otherwise the name's IPv4 addresses, then its IPv6 ones, of the families the name has. Empty
// when there is none, with the IPv4 look-up's error number left (11001 for an unknown zone).
std::vector<winsock::sockaddr_storage> hostAddresses(const QString& host, winsock::u_short port);

// The address to listen on when only the one in `host` is wanted: a dotted IPv4 address or an
// IPv6 literal; any other text gives the all-ones IPv4 address, on which a bind fails.
winsock::sockaddr_storage listenAddress(const QString& host, winsock::u_short port);
// Every local address of the family at `port`.
winsock::sockaddr_storage anyAddress(int family, winsock::u_short port);

// The length of the family's socket address: 16 for IPv4, 28 for IPv6.
int addressLength(const winsock::sockaddr_storage& address);

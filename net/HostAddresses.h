// Host texts to socket addresses of both families, and socket addresses back to texts.
#pragma once

#include "platform/winsock/WinSock.h"

#include <QString>

#include <vector>

// The text inside the brackets that may enclose an IPv6 address ("[::1]" gives "::1").
QString withoutBrackets(const QString& host);

// The addresses of a host text at `port` (network byte order), IPv4 ones first: a dotted IPv4
// text is its one address, without a look-up; otherwise the name's IPv4 addresses, then its
// IPv6 ones. Empty when there is none, with the IPv4 look-up's error number left.
std::vector<winsock::sockaddr_storage> hostAddresses(const QString& host, winsock::u_short port);

// The address to listen on when only the one in `host` is wanted: a dotted IPv4 address or an
// IPv6 literal; any other text gives the all-ones IPv4 address, on which a bind fails.
winsock::sockaddr_storage listenAddress(const QString& host, winsock::u_short port);
// Every local address of the family at `port`.
winsock::sockaddr_storage anyAddress(int family, winsock::u_short port);

// The length of the family's socket address: 16 for IPv4, 28 for IPv6.
int addressLength(const winsock::sockaddr_storage& address);
// The numeric text of the address: dotted for IPv4 and for an IPv4-mapped IPv6 address (a
// dual-stack socket's IPv4 peer), else IPv6's form with its scope ("::1", "fe80::1%lo").
QString addressText(const winsock::sockaddr_storage& address);
// The port, in host byte order.
winsock::u_short addressPort(const winsock::sockaddr_storage& address);
// "address:port", or "[address]:port" for an IPv6 address.
QString endpointText(const QString& address, const QString& port);

// Datagram sockets: one datagram per send and per receive, over non-blocking descriptors.
#pragma once

#include "platform/winsock/SocketTable.h"

namespace winsock {

// Asks the system to tell, with each datagram received on the descriptor, how many it dropped.
void CountDroppedDatagrams(int fd);
// The connect of a datagram socket: sets its peer at once; 0 or SOCKET_ERROR.
int ConnectDatagram(SocketEntry& e, const ::sockaddr_storage& address, socklen_t length);
// Sends one datagram to `to`, or to the peer when `to` is null; the length sent or SOCKET_ERROR.
int SendDatagram(SOCKET s, SocketEntry* e, const char* buf, int len, const ::sockaddr_storage* to,
                 socklen_t tolen);
// Receives one datagram, and its sender into `from` unless null; the datagram's length or
// SOCKET_ERROR (WSAEMSGSIZE when it was longer than `len`, with the buffer filled).
int ReceiveDatagram(SOCKET s, SocketEntry* e, char* buf, int len, sockaddr* from, int* fromlen);

}  // namespace winsock

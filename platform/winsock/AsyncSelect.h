// Notifications for sockets with a WSAAsyncSelect request: descriptor readiness turned into events.
#pragma once

#include "platform/winsock/SocketTable.h"

namespace winsock {

// Switches the socket's readiness watching on or off to match its request and state. Readiness
// is watched only while a notification is due: the read side while armed, the write side while
// a connect or an FD_WRITE waits.
void Watch(SOCKET s, SocketEntry& entry);
// Gives a socket just accepted from `listener` the listener's request; its FD_WRITE follows.
void InheritRequest(SOCKET s, SocketEntry& accepted, const SocketEntry& listener);

}  // namespace winsock

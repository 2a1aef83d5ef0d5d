// The wait of a blocking call: a nested event loop that keeps the GUI thread's events flowing.
#pragma once

#include "platform/winsock/WinSock.h"

#include <QSocketNotifier>

namespace winsock {

// Waits until the descriptor is ready for `type`: 0 when it is, WSAEINTR when the wait was
// cancelled, WSAEINPROGRESS when another blocking call already waits (one at a time, as in
// Windows Sockets 1.1).
int WaitUntilReady(SOCKET s, int fd, QSocketNotifier::Type type);
bool IsBlocking();
// Ends the wait in progress; false when none waits.
bool CancelBlocking();
// Ends the wait in progress if it is on socket `s` (the socket is being closed).
void CancelBlockingOn(SOCKET s);

}  // namespace winsock

// The handle table: Windows Sockets handles, never reused in a run, over the sockets' descriptors.
#pragma once

#include "platform/winsock/SystemHeaders.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;

namespace winsock {

enum class SocketState { Fresh, Bound, Listening, Connecting, Connected, ConnectFailed };

// Deletes a notifier once control is back in the event loop: it may be the one whose activation
// is running now.
struct LaterDeleter {
    void operator()(QSocketNotifier* notifier) const;
};
using NotifierPtr = std::unique_ptr<QSocketNotifier, LaterDeleter>;

// One socket: its descriptor (always non-blocking underneath), what the program sees of it, and
// its notification request with Windows Sockets' re-enabling state.
struct SocketEntry {
    int fd = -1;
    // AF_INET or AF_INET6.
    int family = AF_INET;
    // SOCK_STREAM or SOCK_DGRAM.
    int type = SOCK_STREAM;
    SocketState state = SocketState::Fresh;
    // Blocking as the program sees it: calls wait in a nested event loop.
    bool blocking = true;
    // shutdown() ended our sending side: a later send fails with WSAESHUTDOWN, not as a reset.
    bool sendShut = false;
    // The peer reset the connection. The system tells a reset once, to whichever call meets it
    // first (the connect's outcome, a send, a receive); kept here so that FD_CLOSE and later
    // calls still tell it.
    bool resetSeen = false;
    // The peer's address from the connect or the accept: the system forgets it on a reset.
    ::sockaddr_storage peer{};
    socklen_t peerLength = 0;

    QPointer<QObject> target;
    unsigned message = 0;
    long events = 0;

    // An FD_READ, FD_ACCEPT or FD_CLOSE may be delivered; cleared by one, set again by recv/accept.
    bool readArmed = true;
    // What the read side took from the system when the socket became readable: one read tells
    // data from the stream's end, and the next recv takes it from here without a system call.
    std::vector<char> ahead;
    size_t aheadBegin = 0;
    size_t aheadEnd = 0;
    // The read filled the buffer: more may wait in the system.
    bool aheadFull = false;
    // Bytes the read side asks for: the length of the last recv, so that one recv takes it all.
    size_t aheadLength = 8192;
    // A delivery of the FD_READ for bytes still ahead is queued.
    bool aheadQueued = false;
    // The pass of the event loop in which the read side last served the socket.
    std::uint64_t servedInPass = 0;
    // The end of the stream (or its failure) was seen: the read side has nothing more to tell.
    bool closeSeen = false;
    // An FD_CONNECT or FD_WRITE is due once the socket is writable.
    bool writeWanted = false;
    // The FD_WRITE that follows a completed connect or accept is still due; read-side
    // notifications wait for it, so that they come in the order Windows Sockets posts them.
    bool firstWritePending = false;

    // A datagram socket's count of datagrams the system dropped, as told with the last one taken.
    u_long droppedDatagrams = 0;

    NotifierPtr readNotifier;
    NotifierPtr writeNotifier;
};

// Ends a connect that was in progress once the socket is writable: reads its outcome, sets the
// state to Connected or ConnectFailed, and returns the system's error number (0: connected). A
// reset is no failure of the connect: the connection was made, and the reset is remembered.
int FinishConnect(SocketEntry& e);
// Whether a system error number on a connected socket means the peer reset the connection
// (EPIPE: a reset after the peer's own close).
bool IsReset(int error);

// The table of open sockets.
namespace SocketTable {
// Takes ownership of an open descriptor; INVALID_SOCKET when the handles have run out.
SOCKET Add(int fd);
// The entry of an open socket, or nullptr for an unknown or closed handle.
SocketEntry* Find(SOCKET s);
// Stops the notifications of an open socket and any blocking wait on it, closes its descriptor
// and forgets the handle; false (errno set) when the descriptor's close failed.
bool Close(SOCKET s);
void CloseAll();
}  // namespace SocketTable

}  // namespace winsock

// Notifications for sockets with a WSAAsyncSelect request: descriptor readiness turned into events.
#include "platform/winsock/AsyncSelect.h"

#include "platform/winsock/ErrorMap.h"
#include "platform/winsock/SystemHeaders.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace winsock {

namespace {
// The least a connection's read side asks the system for at once.
constexpr size_t ReadAhead = 256 * 1024;

using Clock = std::chrono::steady_clock;

// The read side's turns in one pass of the event loop. The sockets served in a pass share its
// budget (ReadBudget) equally, as many ways as the pass before served sockets: one busy socket
// has it all, fifty have a fiftieth each, whatever order the event loop serves them in. A socket
// beyond that count (more became readable) takes one notification in this pass. A pass begins when
// the event dispatcher wakes or is about to block, or when a socket is served again (within a
// pass, the event loop serves each socket once).
struct Passes {
    std::uint64_t number = 1;
    // The dispatcher woke since the last socket was served: the next one begins a pass.
    bool fresh = true;
    int served = 0;
    int servedBefore = 1;
    QPointer<QAbstractEventDispatcher> watched;
};
Passes passes;

// Follows the passes of this thread's event loop.
void followPasses()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || passes.watched == dispatcher)
        return;
    passes.watched = dispatcher;
    const auto wake = [] { passes.fresh = true; };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, wake);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, wake);
}

// Begins the socket's turn in this pass; until when it may go on after its first notification.
Clock::time_point beginTurn(SocketEntry& e)
{
    if (passes.fresh || e.servedInPass == passes.number) {
        passes.fresh = false;
        ++passes.number;
        passes.servedBefore = std::max(passes.served, 1);
        passes.served = 0;
    }
    e.servedInPass = passes.number;
    const auto now = Clock::now();
    if (++passes.served > passes.servedBefore)
        return now;
    return now + ReadBudget / passes.servedBefore;
}

// Sent, not posted: the notification is handled inside the readiness event that produced it, so
// the order is the network's and no event is allocated per notification.
void deliver(SOCKET s, const SocketEntry& entry, long kind, int error)
{
    QObject* target = entry.target.data();
    if (!target)
        return;
    SocketMessage message(entry.message, s, kind | long(error) << 16);
    QCoreApplication::sendEvent(target, &message);
}

// A read-side notification may be delivered now.
bool readDue(const SocketEntry& e)
{
    if (!e.target || !e.readArmed || e.closeSeen || (e.firstWritePending && !e.resetSeen))
        return false;
    if (e.type == SOCK_DGRAM)
        return e.events & FD_READ;
    if (e.state == SocketState::Listening)
        return e.events & FD_ACCEPT;
    return e.state == SocketState::Connected && (e.events & (FD_READ | FD_CLOSE));
}

bool hasAhead(const SocketEntry& e) { return e.aheadBegin < e.aheadEnd; }

// The system is asked only once the bytes already taken from it have been received.
bool readWatched(const SocketEntry& e) { return readDue(e) && !hasAhead(e); }

// A reset connection never has room to send again.
bool writeWatched(const SocketEntry& e)
{
    if (!e.target || (e.resetSeen && e.state == SocketState::Connected))
        return false;
    if (e.type == SOCK_DGRAM)
        return e.writeWanted;
    return e.state == SocketState::Connecting
           || (e.state == SocketState::Connected && e.writeWanted);
}

void deliverRead(SOCKET s, SocketEntry* e)
{
    e->readArmed = false;
    if (e->events & FD_READ)
        deliver(s, *e, FD_READ, 0);
    // The watch stays on while the notification is handled, so that a recv inside the handler
    // costs no switching; it goes off here when nothing re-armed it.
    if ((e = SocketTable::Find(s)))
        Watch(s, *e);
}

// The end of the stream, or its failure: reached only once the data before it has been read.
void deliverClose(SOCKET s, SocketEntry* e, ssize_t n, int error)
{
    e->readArmed = false;
    e->closeSeen = true;
    e->resetSeen = e->resetSeen || (n < 0 && IsReset(error));
    const int code = e->resetSeen ? WSAECONNRESET : n == 0 ? 0 : FromErrno(error);
    Watch(s, *e);
    if (e->events & FD_CLOSE)
        deliver(s, *e, FD_CLOSE, code);
}

// Whether a datagram, or an error for the next receive to report, waits: poll takes nothing from
// the socket (a receive with MSG_PEEK would clear a pending error).
bool datagramWaits(int fd)
{
    ::pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLERR));
}

// Read readiness of a datagram socket: one FD_READ, and nothing read ahead, so that datagrams are
// never merged or split; the recv that takes the datagram arms the next FD_READ. While each
// FD_READ is answered by a recv and more datagrams wait, the next FD_READ follows here, for the
// socket's share of the pass, as a connection's chunks do.
void onDatagramReadable(SOCKET s)
{
    SocketEntry* first = SocketTable::Find(s);
    if (!first)
        return;
    const Clock::time_point until = beginTurn(*first);
    for (;;) {
        SocketEntry* e = SocketTable::Find(s);
        if (!e)
            return;
        if (!readWatched(*e)) {
            Watch(s, *e);
            return;
        }
        // A recv made outside a notification may have taken what the readiness told of.
        if (!datagramWaits(e->fd))
            return;
        deliverRead(s, e);
        if (Clock::now() >= until)
            return;
    }
}

// Read readiness: one FD_ACCEPT, FD_READ or FD_CLOSE, after which the read side stays quiet
// until accept or recv arms it again. A connection's bytes are read here at once, into the
// socket's buffer: that one read tells data (FD_READ) from the end of the stream (FD_CLOSE). The
// read asks the system for ReadAhead bytes at least, and recv takes them from the buffer in its
// own lengths. While each FD_READ is answered by a recv and bytes wait in the buffer, or a read
// filled it, the next FD_READ (and the next read) follow here, for the socket's share of the
// pass's budget: a pass through the event loop per chunk (and, on an X display, the display's own
// work at every pass) cost more than the chunk itself, and so did a system call per chunk.
void onReadable(SOCKET s)
{
    SocketEntry* first = SocketTable::Find(s);
    if (!first)
        return;
    const Clock::time_point until = beginTurn(*first);
    for (;;) {
        SocketEntry* e = SocketTable::Find(s);
        if (!e)
            return;
        if (readDue(*e) && hasAhead(*e)) {
            deliverRead(s, e);
        } else {
            if (!readWatched(*e)) {
                Watch(s, *e);
                return;
            }
            if (e->state == SocketState::Listening) {
                e->readArmed = false;
                deliver(s, *e, FD_ACCEPT, 0);
                if ((e = SocketTable::Find(s)))
                    Watch(s, *e);
                return;
            }
            const size_t length = std::max(e->aheadLength, ReadAhead);
            e->ahead.resize(std::max(e->ahead.size(), length));
            const ssize_t n = ::recv(e->fd, e->ahead.data(), length, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            if (n <= 0) {
                deliverClose(s, e, n, errno);
                return;
            }
            e->aheadBegin = 0;
            e->aheadEnd = size_t(n);
            e->aheadFull = size_t(n) == length;
            deliverRead(s, e);
        }
        if (Clock::now() >= until)
            return;
        e = SocketTable::Find(s);
        if (!e || (!hasAhead(*e) && !e->aheadFull))
            return;
    }
}

// The FD_READ for bytes still ahead after a recv that took only part of them, and those that
// follow it.
void onAhead(SOCKET s)
{
    SocketEntry* e = SocketTable::Find(s);
    if (!e)
        return;
    e->aheadQueued = false;
    if (readDue(*e) && hasAhead(*e))
        onReadable(s);
    else
        Watch(s, *e);
}

// Write readiness: the outcome of a connect, or room to send again.
void onWritable(SOCKET s)
{
    SocketEntry* e = SocketTable::Find(s);
    if (!e)
        return;
    if (!writeWatched(*e)) {
        Watch(s, *e);
        return;
    }
    if (e->state == SocketState::Connecting) {
        const int error = FinishConnect(*e);
        e->writeWanted = e->firstWritePending = !error && !e->resetSeen && (e->events & FD_WRITE);
        Watch(s, *e);
        if (e->events & FD_CONNECT)
            deliver(s, *e, FD_CONNECT, error ? FromErrno(error) : 0);
        return;
    }
    e->writeWanted = false;
    e->firstWritePending = false;
    Watch(s, *e);
    if (e->events & FD_WRITE)
        deliver(s, *e, FD_WRITE, 0);
}

void setWatching(NotifierPtr& notifier, bool on, SOCKET s, int fd, QSocketNotifier::Type type,
                 void (*handler)(SOCKET))
{
    if (!notifier) {
        if (!on)
            return;
        notifier.reset(new QSocketNotifier(fd, type));
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                         [s, handler] { handler(s); });
    }
    if (notifier->isEnabled() != on)
        notifier->setEnabled(on);
}
}  // namespace

void Watch(SOCKET s, SocketEntry& entry)
{
    setWatching(entry.readNotifier, readWatched(entry), s, entry.fd, QSocketNotifier::Read,
                entry.type == SOCK_DGRAM ? onDatagramReadable : onReadable);
    setWatching(entry.writeNotifier, writeWatched(entry), s, entry.fd, QSocketNotifier::Write,
                onWritable);
    // No readiness will tell of bytes already taken from the system: their FD_READ is queued.
    if (readDue(entry) && hasAhead(entry) && !entry.aheadQueued) {
        entry.aheadQueued = true;
        QMetaObject::invokeMethod(
            entry.target.data(), [s] { onAhead(s); }, Qt::QueuedConnection);
    }
}

void InheritRequest(SOCKET s, SocketEntry& accepted, const SocketEntry& listener)
{
    accepted.target = listener.target;
    accepted.message = listener.message;
    accepted.events = listener.events;
    accepted.blocking = listener.blocking;
    accepted.writeWanted = accepted.firstWritePending =
        accepted.target && (accepted.events & FD_WRITE);
    Watch(s, accepted);
}

int WSAAsyncSelect(SOCKET s, QObject* target, unsigned msg, long events)
{
    SocketEntry* e = SocketTable::Find(s);
    if (!e)
        return Fail(WSAENOTSOCK);
    if (events != 0 && !target)
        return Fail(WSAEINVAL);
    e->target = events != 0 ? target : nullptr;
    e->aheadQueued = false;
    e->message = msg;
    e->events = events;
    if (events != 0) {
        followPasses();
        e->blocking = false;
        e->readArmed = true;
        // A request on a connected socket tells at once that there is room to send; a datagram
        // socket can always send.
        e->writeWanted =
            (e->state == SocketState::Connected || e->type == SOCK_DGRAM) && (events & FD_WRITE);
    }
    Watch(s, *e);
    return 0;
}

}  // namespace winsock

// The handle table: Windows Sockets handles, never reused in a run, over the sockets' descriptors.
#include "platform/winsock/SocketTable.h"

#include "platform/winsock/BlockingCall.h"
#include "platform/winsock/SystemHeaders.h"

#include <QSocketNotifier>

#include <limits>
#include <unordered_map>

namespace winsock {

void LaterDeleter::operator()(QSocketNotifier* notifier) const
{
    notifier->setEnabled(false);
    notifier->deleteLater();
}

bool IsReset(int error) { return error == ECONNRESET || error == EPIPE; }

int FinishConnect(SocketEntry& e)
{
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(e.fd, sys::solSocket, SO_ERROR, &error, &length);
    // A connect the peer refused ends in ECONNREFUSED; ECONNRESET comes only from a connection
    // that was made, which the peer then reset before its outcome was read here.
    if (IsReset(error)) {
        e.resetSeen = true;
        error = 0;
    }
    e.state = error ? SocketState::ConnectFailed : SocketState::Connected;
    return error;
}

namespace {
// Never destroyed: sockets still open at exit belong to the process's end, not to the
// destruction of statics, which may come after the event dispatcher is gone.
std::unordered_map<SOCKET, std::unique_ptr<SocketEntry>>& entries()
{
    static auto* table = new std::unordered_map<SOCKET, std::unique_ptr<SocketEntry>>;
    return *table;
}

// Handles count up from 1 and are never given out twice: Linux reuses descriptor numbers at once,
// and a stale handle must never reach the socket that got its old descriptor.
SOCKET nextHandle = 1;

bool closeEntry(SOCKET s, std::unique_ptr<SocketEntry> entry)
{
    CancelBlockingOn(s);
    entry->readNotifier.reset();
    entry->writeNotifier.reset();
    return ::close(entry->fd) == 0 || errno == EINTR;
}
}  // namespace

SOCKET SocketTable::Add(int fd)
{
    if (nextHandle == std::numeric_limits<SOCKET>::max()) {
        ::close(fd);
        return INVALID_SOCKET;
    }
    const SOCKET s = nextHandle++;
    auto entry = std::make_unique<SocketEntry>();
    entry->fd = fd;
    entries().emplace(s, std::move(entry));
    return s;
}

SocketEntry* SocketTable::Find(SOCKET s)
{
    const auto found = entries().find(s);
    return found == entries().end() ? nullptr : found->second.get();
}

bool SocketTable::Close(SOCKET s)
{
    const auto found = entries().find(s);
    auto entry = std::move(found->second);
    entries().erase(found);
    return closeEntry(s, std::move(entry));
}

void SocketTable::CloseAll()
{
    auto all = std::move(entries());
    entries().clear();
    for (auto& [s, entry] : all)
        closeEntry(s, std::move(entry));
}

}  // namespace winsock

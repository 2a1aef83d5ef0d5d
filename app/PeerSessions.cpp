// PeerSessions: the peers of a listener that keeps listening, by component, source and number.
#include "app/PeerSessions.h"

#include "net/SocketComponent.h"

#include <QPointer>

#include <algorithm>

PeerSessions::PeerSessions() = default;

PeerSessions::~PeerSessions() = default;

void PeerSessions::restart()
{
    while (!peers_.empty())
        erase(peers_.end() - 1);
    lastNumber_ = 0;
}

PeerSessions::Peer& PeerSessions::add(std::unique_ptr<SocketComponent> socket,
                                      const Endpoint& remote)
{
    Peer& peer = peers_.emplace_back();
    peer.remote = remote;
    peer.socket = std::move(socket);
    return peer;
}

PeerSessions::Peer& PeerSessions::addSource(const Endpoint& remote)
{
    Peer& peer = peers_.emplace_back();
    peer.remote = remote;
    return peer;
}

quint32 PeerSessions::open(Peer& peer, std::size_t record)
{
    peer.number = ++lastNumber_;
    peer.record = record;
    peer.opened.start();
    return peer.number;
}

PeerSessions::Peer* PeerSessions::find(const SocketComponent* socket)
{
    if (!socket)
        return nullptr;
    const auto found = std::find_if(peers_.begin(), peers_.end(),
                                    [&](const Peer& peer) { return peer.socket.get() == socket; });
    return found == peers_.end() ? nullptr : &*found;
}

PeerSessions::Peer* PeerSessions::find(quint32 number)
{
    if (number == 0)
        return nullptr;
    const auto found = std::find_if(peers_.begin(), peers_.end(),
                                    [&](const Peer& peer) { return peer.number == number; });
    return found == peers_.end() ? nullptr : &*found;
}

PeerSessions::Peer* PeerSessions::find(const Endpoint& source)
{
    const auto found = std::find_if(peers_.begin(), peers_.end(), [&](const Peer& peer) {
        return !peer.socket && peer.remote == source;
    });
    return found == peers_.end() ? nullptr : &*found;
}

void PeerSessions::remove(const SocketComponent* socket)
{
    if (Peer* found = find(socket))
        erase(peers_.begin() + (found - peers_.data()));
}

void PeerSessions::remove(quint32 number)
{
    if (Peer* found = find(number))
        erase(peers_.begin() + (found - peers_.data()));
}

void PeerSessions::erase(std::vector<Peer>::iterator peer)
{
    if (peer->socket)
        peer->socket.release()->deleteLater();
    peers_.erase(peer);
}

std::size_t PeerSessions::openCount() const
{
    return std::size_t(std::count_if(peers_.begin(), peers_.end(),
                                     [](const Peer& peer) { return peer.number != 0; }));
}

std::vector<SocketComponent*> PeerSessions::sockets() const
{
    std::vector<SocketComponent*> all;
    for (const Peer& peer : peers_)
        if (peer.socket)
            all.push_back(peer.socket.get());
    return all;
}

std::vector<quint32> PeerSessions::openNumbers() const
{
    std::vector<quint32> numbers;
    for (const Peer& peer : peers_)
        if (peer.number != 0)
            numbers.push_back(peer.number);
    return numbers;
}

// A read raised again may end its peer (a reply that fails) and so change the list.
void PeerSessions::resumeReceiving()
{
    std::vector<QPointer<SocketComponent>> sockets;
    for (SocketComponent* socket : this->sockets())
        sockets.emplace_back(socket);
    for (const QPointer<SocketComponent>& socket : sockets)
        if (socket && find(socket.data()))
            socket->resumeReceiving();
}

void PeerSessions::setMatchers(const std::vector<ReplyMatcher>& fresh)
{
    for (Peer& peer : peers_)
        peer.matchers = fresh;
}

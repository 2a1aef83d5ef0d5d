// PeerSessions: the peers of a listener that keeps listening, numbered from #1 within one Listen:
// over TCP each accepted connection in a socket component of its own, over UDP each source.
#pragma once

#include "app/ReplyMatcher.h"
#include "app/TrafficCounters.h"
#include "net/Endpoint.h"

#include <QElapsedTimer>

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

class SocketComponent;

class PeerSessions {
public:
    struct Peer {
        // Null for a UDP source, whose datagrams come to the listener's own component.
        std::unique_ptr<SocketComponent> socket;
        Endpoint remote;
        // 0 while its TLS handshake runs; its number once its session opened.
        quint32 number = 0;
        // Its record among the window's sessions, once open.
        std::size_t record = 0;
        // What went each way since its session opened, and for how long it has been open.
        TrafficCount traffic;
        QElapsedTimer opened;
        // The automatic replies' watch on what this peer sends, one per rule that is on.
        std::vector<ReplyMatcher> matchers;
    };

    PeerSessions();
    // The components still here are deleted at once: none of their handlers runs then.
    ~PeerSessions();
    PeerSessions(const PeerSessions&) = delete;
    PeerSessions& operator=(const PeerSessions&) = delete;

    // A new Listen: numbers start again at #1.
    void restart();
    // Takes an accepted component in, with its remote end.
    Peer& add(std::unique_ptr<SocketComponent> socket, const Endpoint& remote);
    // A UDP source heard for the first time.
    Peer& addSource(const Endpoint& remote);
    // The peer's session opened: it gets the next number, and its record.
    quint32 open(Peer& peer, std::size_t record);
    // Null when the component is not (or no longer) a peer here. A pointer holds until the next
    // add or remove.
    Peer* find(const SocketComponent* socket);
    Peer* find(quint32 number);
    // The UDP source at that end; null when it is not (or no longer) a peer.
    Peer* find(const Endpoint& source);
    // Takes the peer out; its component is deleted from the event loop, since the peer's own
    // handler may be what removes it.
    void remove(const SocketComponent* socket);
    void remove(quint32 number);
    // Peers accepted, whether their session opened or their handshake still runs.
    std::size_t size() const { return peers_.size(); }
    std::size_t openCount() const;
    // Every connection's component, its session open or not.
    std::vector<SocketComponent*> sockets() const;
    // The numbers of the peers whose session opened, in the order they came.
    std::vector<quint32> openNumbers() const;
    // Each peer raises its untaken read again (SocketComponent::resumeReceiving).
    void resumeReceiving();
    // Every peer's matchers anew: copies of `fresh`.
    void setMatchers(const std::vector<ReplyMatcher>& fresh);

private:
    void erase(std::vector<Peer>::iterator peer);

    std::vector<Peer> peers_;
    quint32 lastNumber_ = 0;
};

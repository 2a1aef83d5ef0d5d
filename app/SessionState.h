// The states the main window's session can be in, and which commands each one offers.
#pragma once

// A new session mode adds its states here and a case to each switch over them, which the
// compiler then finds for it.
enum class SessionState {
    NoSetup,       // no host or no port yet: only IP Setup
    Idle,          // ready to Connect or Listen
    Opening,       // Connect or Listen pressed: resolving, connecting (over TLS the handshake too),
                   // or opening the listener
    Listening,     // the listener is open; over TLS also the accepted peer's handshake
    Connected,     // a session this end opened
    Accepted,      // a session a peer opened
    Replaying,     // a saved session played against the host and port
    UdpPeer,       // UDP: the peer set by Connect, datagrams to it and from it
    UdpListening,  // UDP: the port bound by Listen, datagrams from every sender, lines to the last
    Serving,  // Listen that keeps listening: the listener open until Cancel, every connection a
              // peer of its own, lines to the peers that "Send to" chooses
};

// The four session commands, each a menu item and a toolbar button together.
struct SessionCommands {
    bool connect = false;
    bool listen = false;
    bool cancel = false;
    bool setup = false;
};

// Opening, listening or in a session: only Cancel.
constexpr bool isBusy(SessionState state)
{
    return state != SessionState::NoSetup && state != SessionState::Idle;
}

constexpr bool isDatagramSession(SessionState state)
{
    return state == SessionState::UdpPeer || state == SessionState::UdpListening;
}

// Typed lines go out: a connection, or datagrams.
constexpr bool isInSession(SessionState state)
{
    return state == SessionState::Connected || state == SessionState::Accepted
           || isDatagramSession(state);
}

constexpr SessionCommands commandsFor(SessionState state)
{
    if (state == SessionState::NoSetup)
        return {.setup = true};
    if (state == SessionState::Idle)
        return {.connect = true, .listen = true, .setup = true};
    return {.cancel = true};
}

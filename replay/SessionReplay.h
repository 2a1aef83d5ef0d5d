// A recorded session played again: one side's bytes sent in order, the other side's checked as
// they come, over TCP (plain or TLS) or UDP, as the client or as the server.
#pragma once

#include "net/Endpoint.h"
#include "net/TlsSession.h"
#include "replay/RecordedSession.h"
#include "replay/StreamMatch.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QObject>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// How a replay ended, for one peer.
struct ReplayVerdict {
    enum class Outcome {
        Matched,      // every byte and the close as recorded
        Differed,     // a byte, a length, a close or the time a turn took
        Unreachable,  // no connection (or listener, or TLS session) could be opened
    };
    Outcome outcome = Outcome::Matched;
    // One line: what happened, and where (offset and turn) for a difference.
    QString text;
    // Differed: the recorded bytes and those received (of the stream, or of the datagram at
    // fault), and the offset in each where they part; empty when no bytes are at fault.
    QByteArray expected, received;
    qsizetype expectedAt = -1, receivedAt = -1;
};

class SessionReplay : public QObject {
public:
    struct Options {
        // The side this end plays: the client connects to host at port, the server listens on
        // port (every local address).
        Side plays = Side::Client;
        QString host;
        QString port;
        bool tls = false;
        QString certificateFile, keyFile;  // a TLS server's PEM chain and key
        // Masked in both the recording and what is received before they are compared.
        std::vector<QRegularExpression> ignore;
        // Milliseconds one turn (and the connect) may take.
        int turnTimeLimit = 10000;
        // As the server: after each client, the next.
        bool keepListening = false;
    };

    SessionReplay(const RecordedStream& stream, Options options);
    ~SessionReplay() override;

    // Connects or listens; the outcome arrives as onFinished. Throws EConvertError for a port that
    // is neither a service name nor an integer.
    void start();
    // Closes every socket; no event follows.
    void stop();

    // The sessions's connection is open (the client connected, the server accepted or heard its
    // first datagram), between these ends.
    std::function<void(const Endpoint& local, const Endpoint& peer)> onOpened;
    // A line about the connection: "Listening at port 6379", "Connected to 127.0.0.1 at port 80".
    std::function<void(const QString& line)> onNote;
    // Bytes as they go: sent by this end, or received from the peer.
    std::function<void(bool sent, const QByteArray& bytes)> onTraffic;
    // A turn is done: this end sent its bytes, or the peer's came as recorded.
    std::function<void(int turn, bool sent, qint64 bytes)> onTurn;
    // Once per peer; as a server that keeps listening, the next client is awaited after it.
    std::function<void(const ReplayVerdict& verdict)> onFinished;

    int turnCount() const { return turnCount_; }
    // As the server: the listener is open (between clients too, when it keeps listening).
    bool listening() const { return listener_ != winsock::INVALID_SOCKET; }

protected:
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // What this end does in order: send bytes (a segment or a datagram), or close its side.
    struct Step {
        bool closes = false;
        QByteArray bytes;
        qint64 peerBytesBefore = 0;   // what the peer had sent before it, in the recording
        int peerDatagramsBefore = 0;  // the same in datagrams
        int turn = 0;
        // The last step of one of this end's turns, and the bytes of that turn.
        bool endsTurn = false;
        qint64 turnBytes = 0;
    };
    // A turn of the peer's: where its bytes end in the peer's stream.
    struct PeerTurn {
        int turn = 0;
        qint64 end = 0;
        int datagrams = 0;  // the peer's datagrams up to its end
    };

    void buildScript(const RecordedStream& stream);
    bool udp() const { return transport_ == Transport::Udp; }
    QString peerName() const;
    int peerTurnAt(qint64 expectedOffset) const;

    void connectToNext();
    void listen();
    void acceptNext();
    void opened();
    void beginSession();
    void handle(int socket, int kind, int error);
    void readStream();
    void readDatagram(int socket);
    void received(const QByteArray& bytes);
    void receivedDatagram(const QByteArray& bytes);
    void peerEnded(bool reset);
    void tlsProgress();
    // Sends the steps whose turn has come; finishes once all are done and the peer's bytes came.
    void advance();
    bool peerReached(const Step& step) const;
    bool peerDone() const;
    void sendBytes(const QByteArray& bytes);
    void closeOurSide();
    void queue(const QByteArray& bytes);
    void flush();
    void restartTurnTimer();
    void turnTimedOut();
    void reportPeerTurns();

    void differ(const QString& text, const QByteArray& expected = {},
                const QByteArray& received = {}, qsizetype expectedAt = -1,
                qsizetype receivedAt = -1);
    // The first difference the match found, in the stream or in datagram number `datagram`.
    void differAt(const StreamMatch& match, int datagram = 0);
    void finish(ReplayVerdict verdict);
    void closeData();
    void closeListener();

    Transport transport_ = Transport::Tcp;
    Options options_;
    std::vector<Step> steps_;
    std::vector<PeerTurn> peerTurns_;
    QByteArray peerStream_;                  // TCP: what the peer sent, whole
    std::vector<QByteArray> peerDatagrams_;  // UDP: each datagram the peer sent
    std::optional<RecordedEvent::Kind> peerClose_;
    std::size_t peerCloseAfterSteps_ = 0;  // this end's data steps before the peer's close
    int turnCount_ = 0;
    Endpoint recordedPeer_;

    winsock::WSADATA startupData_;
    std::vector<winsock::sockaddr_storage> addresses_;
    std::size_t nextAddress_ = 0;
    int listener_ = winsock::INVALID_SOCKET;
    int data_ = winsock::INVALID_SOCKET;
    winsock::sockaddr_storage datagramPeer_;
    bool hasDatagramPeer_ = false;
    std::unique_ptr<TlsSession> tls_;
    int connectError_ = 0;
    bool begun_ = false;
    bool closedOurSide_ = false;

    std::size_t step_ = 0;
    std::unique_ptr<StreamMatch> match_;
    std::size_t datagram_ = 0;  // UDP: the peer's datagrams that came as recorded
    std::size_t turnsTold_ = 0;
    bool peerClosed_ = false;
    QByteArray outgoing_;
    bool shutdownAfterSend_ = false;
    std::optional<ReplayVerdict> finishAfterSend_;
    QBasicTimer turnTimer_;
};

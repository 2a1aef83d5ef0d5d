// A recorded session played again: one side's bytes sent in order, the other side's checked as
// they come, over TCP (plain or TLS) or UDP, as the client or as the server.
#include "replay/SessionReplay.h"

#include "net/HostAddresses.h"
#include "net/PortResolution.h"
#include "net/SocketComponent.h"

#include <QTimerEvent>

#include <algorithm>
#include <numeric>
#include <utility>

using winsock::INVALID_SOCKET;

namespace {

constexpr unsigned NotificationMessage = 1024;
constexpr long StreamEvents =
    winsock::FD_READ | winsock::FD_WRITE | winsock::FD_CONNECT | winsock::FD_CLOSE;
constexpr long DatagramEvents = winsock::FD_READ | winsock::FD_WRITE;
// The most one receive takes: a datagram of any size fits.
constexpr int ReceiveSize = 65536;

QString errorLine(int error)
{
    return QString("Error %1: %2").arg(error).arg(SocketComponent::errorText(error));
}

ReplayVerdict unreachable(const QString& text)
{
    ReplayVerdict verdict;
    verdict.outcome = ReplayVerdict::Outcome::Unreachable;
    verdict.text = text;
    return verdict;
}

ReplayVerdict matched(const QString& text)
{
    ReplayVerdict verdict;
    verdict.text = text;
    return verdict;
}

QString seconds(int milliseconds) { return QString::number(milliseconds / 1000.0) + " s"; }

}  // namespace

SessionReplay::SessionReplay(const RecordedStream& stream, Options options)
    : options_(std::move(options))
{
    winsock::WSAStartup(0x0101, &startupData_);
    buildScript(stream);
}

SessionReplay::~SessionReplay()
{
    stop();
    winsock::WSACleanup();
}

void SessionReplay::buildScript(const RecordedStream& stream)
{
    transport_ = stream.transport;
    const Side ours = options_.plays;
    recordedPeer_ = ours == Side::Client ? stream.server : stream.client;
    qint64 peerBytes = 0;
    int peerDatagrams = 0, turn = 0;
    std::optional<Side> lastSide;
    std::size_t dataSteps = 0;
    for (const RecordedEvent& event : stream.events) {
        if (event.kind != RecordedEvent::Kind::Data) {
            if (udp())
                continue;
            const bool closeStepTaken =
                std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.closes; });
            if (event.from == ours && !closeStepTaken)
                steps_.push_back({true, {}, peerBytes, peerDatagrams, turn});
            else if (event.from != ours && !peerClose_) {
                peerClose_ = event.kind;
                peerCloseAfterSteps_ = dataSteps;
            }
            continue;
        }
        if (!udp() && event.bytes.isEmpty())
            continue;
        if (event.from != lastSide) {
            ++turn;
            lastSide = event.from;
        }
        if (event.from == ours) {
            steps_.push_back({false, event.bytes, peerBytes, peerDatagrams, turn});
            ++dataSteps;
            continue;
        }
        if (udp())
            peerDatagrams_.push_back(event.bytes);
        else
            peerStream_ += event.bytes;
        peerBytes += event.bytes.size();
        ++peerDatagrams;
        if (peerTurns_.empty() || peerTurns_.back().turn != turn)
            peerTurns_.push_back({turn, peerBytes, peerDatagrams});
        peerTurns_.back().end = peerBytes;
        peerTurns_.back().datagrams = peerDatagrams;
    }
    if (!peerClose_)
        peerCloseAfterSteps_ = dataSteps;
    turnCount_ = turn;
    qint64 turnBytes = 0;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        Step& step = steps_[i];
        turnBytes += step.bytes.size();
        const bool last =
            i + 1 == steps_.size() || steps_[i + 1].closes || steps_[i + 1].turn != step.turn;
        if (!step.closes && last) {
            step.endsTurn = true;
            step.turnBytes = std::exchange(turnBytes, 0);
        }
    }
}

QString SessionReplay::peerName() const
{
    return options_.plays == Side::Client ? "server" : "client";
}

int SessionReplay::peerTurnAt(qint64 expectedOffset) const
{
    for (const PeerTurn& turn : peerTurns_)
        if ((udp() ? turn.datagrams : turn.end) > expectedOffset)
            return turn.turn;
    if (step_ > 0)
        return steps_[step_ - 1].turn + 1;
    return peerTurns_.empty() ? 1 : peerTurns_.back().turn;
}

void SessionReplay::start()
{
    const winsock::u_short port = resolvePort(options_.port);
    if (options_.plays == Side::Server) {
        listen();
        return;
    }
    addresses_ = hostAddresses(options_.host, port);
    nextAddress_ = 0;
    if (addresses_.empty()) {
        const int error = winsock::WSAGetLastError();
        // Told from the event loop, as every later outcome is.
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                finish(
                    unreachable("cannot find the host " + options_.host + ": " + errorLine(error)));
            },
            Qt::QueuedConnection);
        return;
    }
    connectToNext();
}

void SessionReplay::stop()
{
    turnTimer_.stop();
    closeData();
    closeListener();
    begun_ = false;
}

void SessionReplay::connectToNext()
{
    const int type = udp() ? winsock::SOCK_DGRAM : winsock::SOCK_STREAM;
    while (nextAddress_ < addresses_.size()) {
        const winsock::sockaddr_storage& address = addresses_[nextAddress_++];
        data_ = winsock::socket(address.ss_family, type, 0);
        if (data_ == INVALID_SOCKET) {
            connectError_ = winsock::WSAGetLastError();
            continue;
        }
        winsock::WSAAsyncSelect(data_, this, NotificationMessage,
                                udp() ? DatagramEvents : StreamEvents);
        const int result = winsock::connect(
            data_, reinterpret_cast<const winsock::sockaddr*>(&address), addressLength(address));
        if (result == 0 && udp()) {
            opened();
            return;
        }
        const int error = winsock::WSAGetLastError();
        if (result != 0 && error == winsock::WSAEWOULDBLOCK) {
            restartTurnTimer();
            return;
        }
        connectError_ = error;
        closeData();
    }
    finish(unreachable("cannot connect to " + options_.host + " at port " + options_.port + ": "
                       + errorLine(connectError_)));
}

void SessionReplay::listen()
{
    const winsock::u_short port = resolvePort(options_.port);
    const int type = udp() ? winsock::SOCK_DGRAM : winsock::SOCK_STREAM;
    int error = 0;
    // One socket for both families where the system has IPv6, else an IPv4 one.
    for (const int family : {winsock::AF_INET6, winsock::AF_INET}) {
        const int s = winsock::socket(family, type, 0);
        if (s == INVALID_SOCKET) {
            error = winsock::WSAGetLastError();
            continue;
        }
        const winsock::u_long dualStack = 0;
        if (family == winsock::AF_INET6)
            winsock::setsockopt(s, winsock::IPPROTO_IPV6, winsock::IPV6_V6ONLY,
                                reinterpret_cast<const char*>(&dualStack), sizeof dualStack);
        const winsock::sockaddr_storage address = anyAddress(family, port);
        if (winsock::bind(s, reinterpret_cast<const winsock::sockaddr*>(&address),
                          addressLength(address))
                != 0
            || (!udp() && winsock::listen(s, 5) != 0)) {
            error = winsock::WSAGetLastError();
            winsock::closesocket(s);
            continue;
        }
        listener_ = s;
        winsock::WSAAsyncSelect(s, this, NotificationMessage,
                                udp() ? winsock::FD_READ : winsock::FD_ACCEPT);
        winsock::sockaddr_storage bound;
        int length = sizeof bound;
        winsock::getsockname(s, reinterpret_cast<winsock::sockaddr*>(&bound), &length);
        if (onNote)
            onNote(QString("Listening at port %1%2")
                       .arg(Endpoint(bound).port())
                       .arg(udp() ? " for datagrams" : ""));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            finish(unreachable("cannot listen at port " + options_.port + ": " + errorLine(error)));
        },
        Qt::QueuedConnection);
}

void SessionReplay::acceptNext()
{
    if (udp() || listener_ == INVALID_SOCKET || data_ != INVALID_SOCKET)
        return;
    winsock::sockaddr_storage address;
    int length = sizeof address;
    const int s =
        winsock::accept(listener_, reinterpret_cast<winsock::sockaddr*>(&address), &length);
    // Nothing waits (FD_ACCEPT tells the next), or that client went away already.
    if (s == INVALID_SOCKET)
        return;
    data_ = s;
    winsock::WSAAsyncSelect(data_, this, NotificationMessage, StreamEvents);
    if (!options_.keepListening)
        closeListener();
    restartTurnTimer();
    opened();
}

void SessionReplay::opened()
{
    if (!options_.tls) {
        beginSession();
        return;
    }
    tls_ = options_.plays == Side::Client
               ? TlsSession::client(options_.host)
               : TlsSession::server(options_.certificateFile, options_.keyFile);
    tlsProgress();
}

void SessionReplay::beginSession()
{
    begun_ = true;
    step_ = 0;
    datagram_ = 0;
    turnsTold_ = 0;
    peerClosed_ = false;
    closedOurSide_ = false;
    if (!udp())
        match_ = std::make_unique<StreamMatch>(peerStream_, options_.ignore);
    const bool serverDatagrams = udp() && options_.plays == Side::Server;
    const int s = serverDatagrams ? listener_ : data_;
    winsock::sockaddr_storage local, peer = datagramPeer_;
    int length = sizeof local;
    winsock::getsockname(s, reinterpret_cast<winsock::sockaddr*>(&local), &length);
    length = sizeof peer;
    if (!serverDatagrams)
        winsock::getpeername(s, reinterpret_cast<winsock::sockaddr*>(&peer), &length);
    const Endpoint peerEnd(peer);
    if (onOpened)
        onOpened(Endpoint(local), peerEnd);
    if (onNote) {
        if (options_.plays == Side::Client)
            onNote((udp() ? "Sending to " : "Connected to ") + peerEnd.addressText() + " at port "
                   + QString::number(peerEnd.port()));
        else
            onNote((udp() ? "Datagrams from " : "Accepting connection from ")
                   + peerEnd.addressText() + " at port " + QString::number(peerEnd.port()));
    }
    restartTurnTimer();
    advance();
}

void SessionReplay::customEvent(QEvent* event)
{
    if (event->type() != winsock::SocketMessage::EventType())
        return;
    const auto* message = static_cast<const winsock::SocketMessage*>(event);
    if (message->message != NotificationMessage)
        return;
    handle(message->wParam, int(message->lParam & 0xffff),
           int((static_cast<unsigned long>(message->lParam) >> 16) & 0xffff));
}

void SessionReplay::handle(int socket, int kind, int error)
{
    if (socket == INVALID_SOCKET)
        return;
    if (socket == listener_) {
        if (kind == winsock::FD_ACCEPT)
            acceptNext();
        else if (kind == winsock::FD_READ && udp())
            readDatagram(listener_);
        return;
    }
    if (socket != data_)
        return;
    switch (kind) {
    case winsock::FD_CONNECT:
        if (error == 0) {
            opened();
            return;
        }
        connectError_ = error;
        closeData();
        connectToNext();
        return;
    case winsock::FD_READ:
        if (udp())
            readDatagram(data_);
        else
            readStream();
        return;
    case winsock::FD_WRITE:
        flush();
        return;
    case winsock::FD_CLOSE:
        peerEnded(error != 0);
        return;
    default:
        return;
    }
}

void SessionReplay::readStream()
{
    QByteArray buffer(ReceiveSize, Qt::Uninitialized);
    const int n = winsock::recv(data_, buffer.data(), ReceiveSize, 0);
    if (n < 0) {
        const int error = winsock::WSAGetLastError();
        if (error != winsock::WSAEWOULDBLOCK)
            peerEnded(true);
        return;
    }
    // The end of the stream comes as FD_CLOSE.
    if (n == 0)
        return;
    buffer.truncate(n);
    if (tls_) {
        tls_->receiveCiphertext(buffer);
        tlsProgress();
        return;
    }
    received(buffer);
}

void SessionReplay::tlsProgress()
{
    const QByteArray ciphertext = tls_->takeCiphertext();
    if (!ciphertext.isEmpty())
        queue(ciphertext);
    if (!tls_)
        return;
    switch (tls_->state()) {
    case TlsSession::State::Handshaking:
        return;
    case TlsSession::State::AwaitingTrust:
        finish(unreachable("the certificate of " + options_.host
                           + " did not verify: " + tls_->verificationProblems().join(", ")));
        return;
    case TlsSession::State::Open:
    case TlsSession::State::Closed:
        break;
    case TlsSession::State::Failed:
        if (!tls_->hasOpened())
            finish(unreachable("TLS handshake failed: " + tls_->errorText()));
        else
            differ("the TLS session failed: " + tls_->errorText());
        return;
    }
    if (!begun_) {
        beginSession();
        if (!tls_)
            return;
    }
    const QByteArray plaintext = tls_->takePlaintext();
    if (!plaintext.isEmpty()) {
        received(plaintext);
        if (!tls_)
            return;
    }
    // The peer's close_notify; after this end's own close the session is closed by it.
    if (tls_->state() == TlsSession::State::Closed && !closedOurSide_)
        peerEnded(false);
}

void SessionReplay::readDatagram(int socket)
{
    QByteArray buffer(ReceiveSize, Qt::Uninitialized);
    winsock::sockaddr_storage from;
    int length = sizeof from;
    const int n = winsock::recvfrom(socket, buffer.data(), ReceiveSize, 0,
                                    reinterpret_cast<winsock::sockaddr*>(&from), &length);
    if (n < 0) {
        const int error = winsock::WSAGetLastError();
        // The peer's host answered a datagram with "port unreachable".
        if (error == winsock::WSAECONNRESET && options_.plays == Side::Client)
            finish(unreachable(options_.host + " at port " + options_.port
                               + " refused the datagrams (port unreachable)"));
        return;
    }
    buffer.truncate(n);
    if (options_.plays == Side::Server) {
        if (!hasDatagramPeer_) {
            datagramPeer_ = from;
            hasDatagramPeer_ = true;
            beginSession();
            if (!begun_)
                return;
        } else if (Endpoint(from) != Endpoint(datagramPeer_)) {
            return;  // another client, while this one is served
        }
    }
    receivedDatagram(buffer);
}

void SessionReplay::received(const QByteArray& bytes)
{
    if (!begun_ || peerClosed_)
        return;
    if (onTraffic)
        onTraffic(false, bytes);
    if (!match_->take(bytes)) {
        differAt(*match_);
        return;
    }
    reportPeerTurns();
    advance();
}

void SessionReplay::receivedDatagram(const QByteArray& bytes)
{
    if (!begun_)
        return;
    if (onTraffic)
        onTraffic(false, bytes);
    const int number = int(datagram_) + 1;
    if (datagram_ >= peerDatagrams_.size()) {
        differ(QString("the %1 sent more datagrams than the %2 recorded (turn %3)")
                   .arg(peerName())
                   .arg(peerDatagrams_.size())
                   .arg(peerTurnAt(qint64(datagram_))),
               {}, bytes, 0, 0);
        return;
    }
    StreamMatch match(peerDatagrams_[datagram_], options_.ignore);
    if (!match.take(bytes) || !match.end()) {
        differAt(match, number);
        return;
    }
    if (!match.complete()) {
        differ(QString("datagram %1 of the %2 is shorter than recorded: %3 of %4 bytes (turn %5)")
                   .arg(number)
                   .arg(peerName())
                   .arg(bytes.size())
                   .arg(match.expected().size())
                   .arg(peerTurnAt(qint64(datagram_))),
               match.expected(), bytes, match.matchedExpected(), bytes.size());
        return;
    }
    ++datagram_;
    reportPeerTurns();
    advance();
}

void SessionReplay::peerEnded(bool reset)
{
    if (!begun_) {
        finish(unreachable(QString("the %1 %2 the connection before the session opened")
                               .arg(peerName(), reset ? "reset" : "closed")));
        return;
    }
    if (peerClosed_)
        return;
    if (tls_ && !closedOurSide_) {
        tls_->endOfCiphertext();
        const QByteArray plaintext = tls_->takePlaintext();
        if (!plaintext.isEmpty()) {
            received(plaintext);
            if (!begun_)
                return;
        }
    }
    peerClosed_ = true;
    if (!match_->end()) {
        differAt(*match_);
        return;
    }
    const qint64 at = match_->received().size();
    if (!match_->complete()) {
        const qint64 missing = peerStream_.size() - match_->matchedExpected();
        differ(QString("the %1 %2 at offset %3 (turn %4), %5 bytes before the recording's end")
                   .arg(peerName(), reset ? "reset the connection" : "closed")
                   .arg(at)
                   .arg(peerTurnAt(match_->matchedExpected()))
                   .arg(missing),
               peerStream_, match_->received(), match_->matchedExpected(), at);
        return;
    }
    const auto sent = std::count_if(steps_.begin(), steps_.begin() + qsizetype(step_),
                                    [](const Step& s) { return !s.closes; });
    if (std::size_t(sent) < peerCloseAfterSteps_) {
        const auto unsent = std::find_if(steps_.begin() + qsizetype(step_), steps_.end(),
                                         [](const Step& s) { return !s.closes; });
        differ(QString("the %1 %2 before turn %3, which the recording sent before its close")
                   .arg(peerName(), reset ? "reset the connection" : "closed")
                   .arg(unsent->turn));
        return;
    }
    if (reset && peerClose_ != RecordedEvent::Kind::Reset) {
        differ(QString("the %1 reset the connection at offset %2, where the recording closes")
                   .arg(peerName())
                   .arg(at));
        return;
    }
    if (reset) {
        finish(matched({}));
        return;
    }
    advance();
}

void SessionReplay::advance()
{
    bool moved = false;
    while (begun_ && step_ < steps_.size() && peerReached(steps_[step_])) {
        const Step step = steps_[step_++];
        moved = true;
        if (step.closes) {
            closeOurSide();
            continue;
        }
        sendBytes(step.bytes);
        if (begun_ && step.endsTurn && onTurn)
            onTurn(step.turn, true, step.turnBytes);
    }
    if (!begun_)
        return;
    if (moved)
        restartTurnTimer();
    if (step_ < steps_.size() || !peerDone() || (peerClose_ && !peerClosed_))
        return;
    const qint64 sent =
        std::accumulate(steps_.begin(), steps_.end(), qint64(0),
                        [](qint64 sum, const Step& s) { return sum + s.bytes.size(); });
    const qint64 got =
        udp() ? std::accumulate(peerDatagrams_.begin(), peerDatagrams_.end(), qint64(0),
                                [](qint64 sum, const QByteArray& d) { return sum + d.size(); })
              : peerStream_.size();
    QString text = QString("matched: %1 turns, %2 bytes sent and %3 received as recorded")
                       .arg(turnCount_)
                       .arg(sent)
                       .arg(got);
    if (peerClose_)
        text += ", and the close";
    finish(matched(text));
}

bool SessionReplay::peerReached(const Step& step) const
{
    if (udp())
        return datagram_ >= std::size_t(step.peerDatagramsBefore);
    return match_->reaches(step.peerBytesBefore);
}

bool SessionReplay::peerDone() const
{
    return udp() ? datagram_ >= peerDatagrams_.size() : match_->complete();
}

void SessionReplay::sendBytes(const QByteArray& bytes)
{
    if (onTraffic)
        onTraffic(true, bytes);
    if (tls_) {
        tls_->sendPlaintext(bytes);
        queue(tls_->takeCiphertext());
        return;
    }
    if (!udp()) {
        queue(bytes);
        return;
    }
    const bool toPeer = options_.plays == Side::Server;
    const int result =
        toPeer ? winsock::sendto(listener_, bytes.constData(), int(bytes.size()), 0,
                                 reinterpret_cast<const winsock::sockaddr*>(&datagramPeer_),
                                 addressLength(datagramPeer_))
               : winsock::send(data_, bytes.constData(), int(bytes.size()), 0);
    if (result >= 0)
        return;
    const int error = winsock::WSAGetLastError();
    if (error == winsock::WSAECONNRESET && !toPeer)
        finish(unreachable(options_.host + " at port " + options_.port
                           + " refused the datagrams (port unreachable)"));
    else
        differ("a datagram could not be sent: " + errorLine(error));
}

void SessionReplay::closeOurSide()
{
    if (udp())
        return;
    closedOurSide_ = true;
    if (tls_) {
        tls_->close();
        queue(tls_->takeCiphertext());
    }
    shutdownAfterSend_ = true;
    flush();
}

void SessionReplay::queue(const QByteArray& bytes)
{
    outgoing_ += bytes;
    flush();
}

void SessionReplay::flush()
{
    while (data_ != INVALID_SOCKET && !outgoing_.isEmpty()) {
        const int n = winsock::send(data_, outgoing_.constData(),
                                    int(std::min<qsizetype>(outgoing_.size(), 1 << 20)), 0);
        if (n < 0) {
            const int error = winsock::WSAGetLastError();
            if (error == winsock::WSAEWOULDBLOCK)
                return;
            differ("sending failed: " + errorLine(error));
            return;
        }
        outgoing_.remove(0, n);
    }
    if (data_ == INVALID_SOCKET)
        return;
    if (std::exchange(shutdownAfterSend_, false))
        winsock::shutdown(data_, winsock::SD_SEND);
    if (finishAfterSend_)
        finish(*std::exchange(finishAfterSend_, std::nullopt));
}

void SessionReplay::restartTurnTimer()
{
    if (options_.turnTimeLimit > 0)
        turnTimer_.start(options_.turnTimeLimit, this);
}

void SessionReplay::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != turnTimer_.timerId())
        return;
    turnTimer_.stop();
    turnTimedOut();
}

void SessionReplay::turnTimedOut()
{
    const QString limit = seconds(options_.turnTimeLimit);
    if (!begun_) {
        finish(unreachable(options_.plays == Side::Client
                               ? "no connection to " + options_.host + " at port " + options_.port
                                     + " within " + limit
                               : "no TLS session with the client within " + limit));
        return;
    }
    if (udp()) {
        differ(QString("turn %1 waited %2: the %3 sent %4 of the %5 datagrams recorded")
                   .arg(peerTurnAt(qint64(datagram_)))
                   .arg(limit, peerName())
                   .arg(datagram_)
                   .arg(peerDatagrams_.size()));
        return;
    }
    if (!peerDone() || step_ < steps_.size()) {
        const qint64 at = match_->matchedExpected();
        const int turn = peerTurnAt(at);
        qint64 turnStart = 0, turnEnd = peerStream_.size();
        for (const PeerTurn& t : peerTurns_) {
            if (t.turn == turn) {
                turnEnd = t.end;
                break;
            }
            turnStart = t.end;
        }
        differ(QString("turn %1 waited %2: the %3 sent %4 of its %5 bytes recorded there")
                   .arg(turn)
                   .arg(limit, peerName())
                   .arg(std::max<qint64>(0, at - turnStart))
                   .arg(turnEnd - turnStart),
               peerStream_, match_->received(), at, match_->received().size());
        return;
    }
    differ(QString("the %1 did not close within %2 after turn %3, as it did in the recording")
               .arg(peerName(), limit)
               .arg(turnCount_));
}

void SessionReplay::reportPeerTurns()
{
    while (turnsTold_ < peerTurns_.size()) {
        const PeerTurn& turn = peerTurns_[turnsTold_];
        const bool done =
            udp() ? datagram_ >= std::size_t(turn.datagrams) : match_->reaches(turn.end);
        if (!done)
            return;
        const qint64 start = turnsTold_ == 0 ? 0 : peerTurns_[turnsTold_ - 1].end;
        ++turnsTold_;
        if (onTurn)
            onTurn(turn.turn, false, turn.end - start);
    }
}

void SessionReplay::differ(const QString& text, const QByteArray& expected,
                           const QByteArray& received, qsizetype expectedAt, qsizetype receivedAt)
{
    finish({ReplayVerdict::Outcome::Differed, text, expected, received, expectedAt, receivedAt});
}

void SessionReplay::differAt(const StreamMatch& match, int datagram)
{
    const StreamMatch::Difference d = *match.difference();
    const bool more = d.expectedOffset >= match.expected().size();
    const int turn = peerTurnAt(datagram > 0 ? datagram - 1 : d.expectedOffset);
    QString where = QString("offset %1").arg(d.receivedOffset);
    if (datagram > 0)
        where += QString(" of datagram %1").arg(datagram);
    where += QString(" (turn %1").arg(turn);
    if (d.expectedOffset != d.receivedOffset)
        where += QString(", offset %1 in the recording").arg(d.expectedOffset);
    where += ")";
    const QString text =
        more ? QString("the %1 sent more than recorded, from %2").arg(peerName(), where)
             : QString("the %1's bytes differ from the recording at %2").arg(peerName(), where);
    differ(text, match.expected(), match.received(), d.expectedOffset, d.receivedOffset);
}

void SessionReplay::finish(ReplayVerdict verdict)
{
    if (verdict.outcome == ReplayVerdict::Outcome::Matched && data_ != INVALID_SOCKET
        && !outgoing_.isEmpty()) {
        finishAfterSend_ = std::move(verdict);
        return;
    }
    turnTimer_.stop();
    const bool servesOn =
        options_.plays == Side::Server && options_.keepListening && listener_ != INVALID_SOCKET;
    closeData();
    if (!servesOn)
        closeListener();
    begun_ = false;
    hasDatagramPeer_ = false;
    if (onFinished)
        onFinished(verdict);
    // The next client, from the event loop: the handler may have stopped the replay.
    if (servesOn)
        QMetaObject::invokeMethod(
            this, [this] { acceptNext(); }, Qt::QueuedConnection);
}

void SessionReplay::closeData()
{
    tls_.reset();
    outgoing_.clear();
    shutdownAfterSend_ = false;
    finishAfterSend_.reset();
    if (data_ == INVALID_SOCKET)
        return;
    winsock::WSAAsyncSelect(data_, this, NotificationMessage, 0);
    winsock::closesocket(data_);
    data_ = INVALID_SOCKET;
}

void SessionReplay::closeListener()
{
    if (listener_ == INVALID_SOCKET)
        return;
    winsock::WSAAsyncSelect(listener_, this, NotificationMessage, 0);
    winsock::closesocket(listener_);
    listener_ = INVALID_SOCKET;
}

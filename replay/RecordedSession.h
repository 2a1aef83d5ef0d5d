// Sessions read back from a capture file: each TCP stream or UDP flow, its two ends and what each
// end sent, in the order the capture saw it.
#pragma once

#include "net/Endpoint.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

enum class Transport { Tcp, Udp };

// The client is the end that connected (the SYN's sender) or, over UDP, the one that sent first.
enum class Side { Client, Server };

constexpr Side otherSide(Side side) { return side == Side::Client ? Side::Server : Side::Client; }

struct RecordedEvent {
    enum class Kind { Data, Close, Reset };
    Kind kind = Kind::Data;
    Side from = Side::Client;
    // Data: the bytes a segment added to its end's stream, or one whole datagram.
    QByteArray bytes;
};

struct RecordedStream {
    Transport transport = Transport::Tcp;
    Endpoint client, server;
    std::vector<RecordedEvent> events;
    // Why the bytes cannot be trusted whole (a packet cut by the snap length, a gap the capture
    // missed); empty when they can.
    QString problem;

    qint64 bytesFrom(Side side) const;
    // "TCP 127.0.0.1:40000 > 127.0.0.1:6379, 24 + 13 bytes".
    QString description() const;
};

struct Capture {
    qint64 packets = 0;
    // The streams that carry a payload, in the order of their first packet.
    std::vector<RecordedStream> streams;
};

// Reads a pcap or pcapng file through libpcap: raw IP, Ethernet, Linux cooked and BSD loopback
// links, IPv4 and IPv6. TCP segments are put in sequence order, repeated bytes dropped. Returns
// the capture, or the text of why it cannot be read.
std::variant<Capture, QString> readCapture(const QString& path);

// The stream to replay: number `index` when given, else the first (of the UDP flows only when
// `udpOnly`). `note` receives the list of streams when the capture holds several. Returns the
// stream, or why none can be taken.
std::variant<const RecordedStream*, QString> chooseStream(const Capture& capture,
                                                          std::optional<int> index, bool udpOnly,
                                                          QString& note);

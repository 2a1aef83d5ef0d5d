// Sessions read back from a capture file: each TCP stream or UDP flow, its two ends and what each
// end sent, in the order the capture saw it.
#include "replay/RecordedSession.h"

#include <QFile>

#include <pcap/pcap.h>
// libpcap brings the system's socket headers, whose macros would rewrite the winsock names.
#include "platform/winsock/SystemHeaders.h"

#include <cstring>
#include <map>
#include <memory>
#include <span>

namespace {

using Bytes = std::span<const u_char>;

constexpr int Tcp = 6, Udp = 17;
constexpr std::uint8_t Fin = 0x01, Syn = 0x02, Rst = 0x04, Ack = 0x10;

std::uint16_t get16(const u_char* at) { return std::uint16_t(at[0] << 8 | at[1]); }
std::uint32_t get32(const u_char* at) { return std::uint32_t(get16(at)) << 16 | get16(at + 2); }

Endpoint endpointOf(bool ipv6, const u_char* address, std::uint16_t port)
{
    winsock::sockaddr_storage storage;
    if (ipv6) {
        winsock::sockaddr_in6 in;
        in.sin6_family = winsock::AF_INET6;
        in.sin6_port = winsock::htons(port);
        std::memcpy(in.sin6_addr.s6_addr, address, 16);
        std::memcpy(static_cast<void*>(&storage), &in, sizeof in);
    } else {
        winsock::sockaddr_in in;
        in.sin_family = winsock::AF_INET;
        in.sin_port = winsock::htons(port);
        std::memcpy(&in.sin_addr.s_addr, address, 4);
        std::memcpy(static_cast<void*>(&storage), &in, sizeof in);
    }
    return Endpoint(storage);
}

// One TCP segment or UDP datagram, as its IP packet carried it.
struct Packet {
    Transport transport = Transport::Tcp;
    Endpoint from, to;
    std::uint32_t sequence = 0;
    std::uint8_t flags = 0;
    Bytes payload;
    // The frame was captured shorter than the packet: payload lacks bytes.
    bool cut = false;
    bool fragment = false;
};

bool knownLinkType(int linkType)
{
    for (const int known : {DLT_RAW, DLT_IPV4, DLT_IPV6, DLT_NULL, DLT_LOOP, DLT_EN10MB,
                            DLT_LINUX_SLL, DLT_LINUX_SLL2})
        if (linkType == known)
            return true;
    return false;
}

// The IP packet a frame of the link type carries; empty when it carries none.
Bytes ipPacket(int linkType, Bytes frame)
{
    std::size_t header = 0;
    std::optional<std::uint16_t> etherType;
    switch (linkType) {
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
        break;
    case DLT_NULL:
    case DLT_LOOP:
        header = 4;  // the address family, told by the IP version below
        break;
    case DLT_EN10MB:
        header = 14;
        if (frame.size() < header)
            return {};
        etherType = get16(frame.data() + 12);
        // VLAN tags, one or two.
        while ((*etherType == 0x8100 || *etherType == 0x88a8) && frame.size() >= header + 4) {
            etherType = get16(frame.data() + header + 2);
            header += 4;
        }
        break;
    case DLT_LINUX_SLL:
        header = 16;
        if (frame.size() >= header)
            etherType = get16(frame.data() + 14);
        break;
    case DLT_LINUX_SLL2:
        header = 20;
        if (frame.size() >= header)
            etherType = get16(frame.data());
        break;
    default:
        return {};
    }
    if (frame.size() <= header || (etherType && *etherType != 0x0800 && *etherType != 0x86dd))
        return {};
    return frame.subspan(header);
}

// The TCP or UDP packet in an IP packet; nothing for any other, or one too short to read.
std::optional<Packet> transportPacket(Bytes ip)
{
    if (ip.empty())
        return std::nullopt;
    const int version = ip[0] >> 4;
    const bool ipv6 = version == 6;
    Packet packet;
    std::size_t header = 0, total = 0;
    int protocol = 0;
    if (version == 4) {
        header = std::size_t(ip[0] & 0x0f) * 4;
        if (ip.size() < 20 || header < 20 || ip.size() < header)
            return std::nullopt;
        total = get16(ip.data() + 2);
        protocol = ip[9];
        packet.fragment = (get16(ip.data() + 6) & 0x3fff) != 0;
    } else if (ipv6) {
        if (ip.size() < 40)
            return std::nullopt;
        total = 40 + std::size_t(get16(ip.data() + 4));
        protocol = ip[6];
        header = 40;
        // Hop-by-hop, routing and destination options, and an authentication header.
        while (protocol == 0 || protocol == 43 || protocol == 60 || protocol == 51
               || protocol == 44) {
            if (ip.size() < header + 8)
                return std::nullopt;
            if (protocol == 44)
                packet.fragment = true;
            const std::size_t length = protocol == 51   ? (std::size_t(ip[header + 1]) + 2) * 4
                                       : protocol == 44 ? 8
                                                        : (std::size_t(ip[header + 1]) + 1) * 8;
            protocol = ip[header];
            header += length;
        }
    } else {
        return std::nullopt;
    }
    if (protocol != Tcp && protocol != Udp)
        return std::nullopt;
    // Past the IP packet's own length lies the link's padding.
    packet.cut = ip.size() < total;
    const Bytes data = ip.subspan(0, std::min(ip.size(), total));
    if (data.size() < header)
        return std::nullopt;
    const Bytes segment = data.subspan(header);
    std::size_t dataOffset = 0;
    if (protocol == Tcp) {
        packet.transport = Transport::Tcp;
        if (segment.size() < 20)
            return std::nullopt;
        dataOffset = std::size_t(segment[12] >> 4) * 4;
        if (dataOffset < 20 || segment.size() < dataOffset)
            return std::nullopt;
        packet.sequence = get32(segment.data() + 4);
        packet.flags = segment[13];
        packet.payload = segment.subspan(dataOffset);
    } else {
        packet.transport = Transport::Udp;
        if (segment.size() < 8)
            return std::nullopt;
        const std::size_t length = get16(segment.data() + 4);
        packet.cut = packet.cut || segment.size() < length;
        packet.payload =
            segment.subspan(8, std::min(segment.size(), std::max<std::size_t>(length, 8)) - 8);
    }
    const u_char* source = ip.data() + (ipv6 ? 8 : 12);
    const u_char* destination = ip.data() + (ipv6 ? 24 : 16);
    packet.from = endpointOf(ipv6, source, get16(segment.data()));
    packet.to = endpointOf(ipv6, destination, get16(segment.data() + 2));
    return packet;
}

// One end's byte stream of a TCP connection, put together in sequence order.
struct TcpDirection {
    bool started = false;
    std::uint32_t base = 0;              // the sequence number of the stream's first byte
    qint64 next = 0;                     // the offset of the next byte wanted
    std::map<qint64, QByteArray> ahead;  // bytes that came past a gap, by offset
    std::optional<qint64> finAt;
    bool closed = false;

    // The offset of a sequence number, the one nearest to where the stream stands.
    qint64 offsetOf(std::uint32_t sequence) const
    {
        return next + qint32(std::uint32_t(sequence - base) - std::uint32_t(next));
    }
};

// A stream as it is read: its first sender is end A.
struct Flow {
    Transport transport = Transport::Tcp;
    Endpoint a, b;
    std::optional<bool> clientIsA;
    TcpDirection fromA, fromB;
    bool ended = false;
    QString problem;
    struct Event {
        RecordedEvent::Kind kind;
        bool fromA;
        QByteArray bytes;
    };
    std::vector<Event> events;

    void add(RecordedEvent::Kind kind, bool byA, QByteArray bytes = {})
    {
        events.push_back({kind, byA, std::move(bytes)});
    }

    void deliver(bool byA, qint64 offset, QByteArray bytes)
    {
        TcpDirection& d = byA ? fromA : fromB;
        if (offset + bytes.size() <= d.next)
            return;  // repeated
        if (offset > d.next) {
            QByteArray& held = d.ahead[offset];
            if (bytes.size() > held.size())
                held = std::move(bytes);
            return;
        }
        bytes.remove(0, d.next - offset);
        d.next += bytes.size();
        add(RecordedEvent::Kind::Data, byA, std::move(bytes));
        while (!d.ahead.empty() && d.ahead.begin()->first <= d.next) {
            auto held = d.ahead.extract(d.ahead.begin());
            if (held.key() + held.mapped().size() > d.next)
                deliver(byA, held.key(), std::move(held.mapped()));
        }
    }

    void takeTcp(const Packet& packet, bool byA)
    {
        TcpDirection& d = byA ? fromA : fromB;
        if (packet.flags & Rst) {
            if (!ended)
                add(RecordedEvent::Kind::Reset, byA);
            ended = true;
            return;
        }
        const bool syn = packet.flags & Syn;
        if (syn && !clientIsA)
            clientIsA = (packet.flags & Ack) ? !byA : byA;
        const std::uint32_t first = packet.sequence + (syn ? 1 : 0);
        if (!d.started || syn) {
            d = TcpDirection{};
            d.started = true;
            d.base = first;
        }
        if (!packet.payload.empty())
            deliver(byA, d.offsetOf(first),
                    QByteArray(reinterpret_cast<const char*>(packet.payload.data()),
                               qsizetype(packet.payload.size())));
        if (packet.flags & Fin)
            d.finAt = d.offsetOf(first) + qint64(packet.payload.size());
        if (d.finAt && d.next >= *d.finAt && !d.closed) {
            d.closed = true;
            add(RecordedEvent::Kind::Close, byA);
        }
        ended = ended || (fromA.closed && fromB.closed);
    }

    QString gap() const
    {
        for (const bool byA : {true, false}) {
            const TcpDirection& d = byA ? fromA : fromB;
            const bool client = byA == clientIsA.value_or(true);
            if (!d.ahead.empty() || (d.finAt && !d.closed))
                return QString("the capture misses bytes of the %1's stream at offset %2")
                    .arg(client ? "client" : "server")
                    .arg(d.next);
        }
        return {};
    }

    bool hasPayload() const
    {
        for (const Event& event : events)
            if (event.kind == RecordedEvent::Kind::Data
                && (transport == Transport::Udp || !event.bytes.isEmpty()))
                return true;
        return false;
    }

    RecordedStream finished()
    {
        // Without a SYN the server is the end with the lower port, which a service takes.
        const bool clientA = clientIsA.value_or(a.port() >= b.port());
        RecordedStream stream;
        stream.transport = transport;
        stream.client = clientA ? a : b;
        stream.server = clientA ? b : a;
        stream.problem = problem.isEmpty() && transport == Transport::Tcp ? gap() : problem;
        for (Event& event : events)
            stream.events.push_back({event.kind,
                                     event.fromA == clientA ? Side::Client : Side::Server,
                                     std::move(event.bytes)});
        return stream;
    }
};

QString flowKey(const Packet& packet)
{
    QString from = packet.from.text(), to = packet.to.text();
    if (to < from)
        std::swap(from, to);
    return QString(packet.transport == Transport::Tcp ? "tcp " : "udp ") + from + " " + to;
}

struct PcapClose {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};

}  // namespace

qint64 RecordedStream::bytesFrom(Side side) const
{
    qint64 total = 0;
    for (const RecordedEvent& event : events)
        if (event.from == side)
            total += event.bytes.size();
    return total;
}

QString RecordedStream::description() const
{
    return QString("%1 %2 > %3, %4 + %5 bytes")
        .arg(transport == Transport::Tcp ? "TCP" : "UDP", client.text(), server.text())
        .arg(bytesFrom(Side::Client))
        .arg(bytesFrom(Side::Server));
}

std::variant<Capture, QString> readCapture(const QString& path)
{
    char error[PCAP_ERRBUF_SIZE] = {};
    const std::unique_ptr<pcap_t, PcapClose> handle(
        pcap_open_offline(QFile::encodeName(path).constData(), error));
    if (!handle)
        return QString("not a capture file libpcap can read: ") + QString::fromLocal8Bit(error);
    const int linkType = pcap_datalink(handle.get());
    if (!knownLinkType(linkType))
        return QString("its link type %1 is not one of IP, Ethernet, Linux cooked or loopback")
            .arg(QString::fromLatin1(pcap_datalink_val_to_name(linkType)));

    Capture capture;
    std::vector<Flow> flows;
    std::map<QString, std::size_t> current;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int status = 0;
    while ((status = pcap_next_ex(handle.get(), &header, &data)) == 1) {
        ++capture.packets;
        const std::optional<Packet> packet =
            transportPacket(ipPacket(linkType, Bytes(data, header->caplen)));
        if (!packet)
            continue;
        const QString key = flowKey(*packet);
        auto found = current.find(key);
        const bool opens =
            packet->transport == Transport::Tcp && (packet->flags & Syn) && !(packet->flags & Ack);
        if (found == current.end() || (opens && flows[found->second].ended)) {
            Flow flow;
            flow.transport = packet->transport;
            flow.a = packet->from;
            flow.b = packet->to;
            if (flow.transport == Transport::Udp)
                flow.clientIsA = true;
            flows.push_back(std::move(flow));
            found = current.insert_or_assign(key, flows.size() - 1).first;
        }
        Flow& flow = flows[found->second];
        const bool byA = packet->from == flow.a;
        const bool cut = packet->cut || header->caplen < header->len;
        if ((cut || packet->fragment) && flow.problem.isEmpty())
            flow.problem =
                QString("packet %1 %2")
                    .arg(capture.packets)
                    .arg(packet->fragment ? "is a fragment, and fragments are not put together"
                                          : "was captured cut short (the snap length)");
        if (packet->transport == Transport::Udp)
            flow.add(RecordedEvent::Kind::Data, byA,
                     QByteArray(reinterpret_cast<const char*>(packet->payload.data()),
                                qsizetype(packet->payload.size())));
        else
            flow.takeTcp(*packet, byA);
    }
    if (status == PCAP_ERROR)
        return QString("the capture is cut short after %1 packets: %2")
            .arg(capture.packets)
            .arg(QString::fromLocal8Bit(pcap_geterr(handle.get())));
    for (Flow& flow : flows)
        if (flow.hasPayload())
            capture.streams.push_back(flow.finished());
    return capture;
}

std::variant<const RecordedStream*, QString> chooseStream(const Capture& capture,
                                                          std::optional<int> index, bool udpOnly,
                                                          QString& note)
{
    const std::vector<RecordedStream>& streams = capture.streams;
    if (streams.empty())
        return QString("no TCP or UDP payload in its %1 packets").arg(capture.packets);
    int chosen = -1;
    if (index) {
        if (*index < 0 || std::size_t(*index) >= streams.size())
            return QString("it holds no stream %1: its streams are 0 to %2")
                .arg(*index)
                .arg(streams.size() - 1);
        if (udpOnly && streams[std::size_t(*index)].transport != Transport::Udp)
            return QString("stream %1 is TCP, not a UDP flow (-u)").arg(*index);
        chosen = *index;
    } else {
        for (std::size_t i = 0; i < streams.size() && chosen < 0; ++i)
            if (!udpOnly || streams[i].transport == Transport::Udp)
                chosen = int(i);
        if (chosen < 0)
            return QString("no UDP flow among its %1 streams (-u)").arg(streams.size());
    }
    note.clear();
    if (streams.size() > 1) {
        note = QString("the capture holds %1 streams:\n").arg(streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i)
            note += QString("  %1: %2\n").arg(i).arg(streams[i].description());
        note += QString("replaying stream %1 (--stream N takes another)").arg(chosen);
    }
    const RecordedStream& stream = streams[std::size_t(chosen)];
    if (!stream.problem.isEmpty())
        return QString("stream %1: %2").arg(chosen).arg(stream.problem);
    return &stream;
}

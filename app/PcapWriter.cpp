// A capture file of TCP sessions rebuilt from their bytes (handshake, data segments and close)
// and of UDP datagrams, written by libpcap.
#include "app/PcapWriter.h"

#include <pcap/pcap.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint8_t Fin = 0x01, Syn = 0x02, Psh = 0x08, Ack = 0x10;
constexpr int Ipv4Header = 20, Ipv6Header = 40, TcpHeader = 20, UdpHeader = 8;
// Segments stay well inside an IP packet's 65535 bytes; what a session sent is split into them.
constexpr qsizetype SegmentSize = 32768;

void put16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = std::uint8_t(value >> 8);
    at[1] = std::uint8_t(value);
}

void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, std::uint16_t(value >> 16));
    put16(at + 2, std::uint16_t(value));
}

// The one's-complement sum of 16-bit words, carried on from `sum`.
std::uint32_t addWords(std::uint32_t sum, const std::uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += std::uint32_t(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += std::uint32_t(data[size - 1] << 8);
    return sum;
}

std::uint16_t fold(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

// The last four bytes of the address, big-endian: an IPv4 address itself; 0 when unspecified.
std::uint32_t lastWord(const Endpoint& end)
{
    const auto bytes = end.addressBytes();
    if (bytes.size() < 4)
        return 0;
    const std::uint8_t* at = bytes.data() + bytes.size() - 4;
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8
           | at[3];
}

// Initial sequence numbers differ per end and per port, as a real stack's would.
std::uint32_t initialSequence(const Endpoint& end)
{
    return 0x10000000u * (end.port() % 7 + 1) + lastWord(end) % 65521;
}

// The 16 address bytes of an IPv6 header.
void putIpv6Address(std::uint8_t* at, const Endpoint& end)
{
    const auto bytes = end.addressBytes();
    std::memcpy(at, bytes.data(), std::min<size_t>(bytes.size(), 16));
}

}  // namespace

PcapWriter::PcapWriter(int fd, int snapLength)
{
    // Raw IP packets (IPv4 or IPv6, told by their version): no link layer to make up.
    handle_ = pcap_open_dead(DLT_RAW, snapLength);
    if (!handle_) {
        error_ = QStringLiteral("no capture handle");
        return;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* file = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (!file) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        if (copy >= 0)
            ::close(copy);
        return;
    }
    // Segments are small: stdio's few kilobytes would make a system call of every few.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    dumper_ = pcap_dump_fopen(handle_, file);
    if (!dumper_) {
        error_ = QString::fromLocal8Bit(pcap_geterr(handle_));
        std::fclose(file);
    }
}

PcapWriter::~PcapWriter()
{
    if (dumper_)
        pcap_dump_close(dumper_);
    if (handle_)
        pcap_close(handle_);
}

PcapWriter::Connection PcapWriter::beginSession(const Endpoint& local, const Endpoint& peer,
                                                bool localOpened, qint64 time)
{
    Connection connection;
    connection.ipv6_ = local.family() == Endpoint::Family::IPv6;
    connection.local_ = {local, initialSequence(local)};
    connection.peer_ = {peer, initialSequence(peer) ^ 0x5A5A5A5Au};
    writeSegment(connection, localOpened, Syn, {}, time);
    writeSegment(connection, !localOpened, Syn | Ack, {}, time);
    writeSegment(connection, localOpened, Ack, {}, time);
    return connection;
}

void PcapWriter::addData(Connection& connection, bool fromLocal, QByteArrayView bytes, qint64 time)
{
    for (qsizetype at = 0; at < bytes.size(); at += SegmentSize) {
        writeSegment(connection, fromLocal, Psh | Ack,
                     bytes.sliced(at, std::min(SegmentSize, bytes.size() - at)), time);
        writeSegment(connection, !fromLocal, Ack, {}, time);
    }
}

void PcapWriter::endSession(Connection& connection, qint64 time)
{
    writeSegment(connection, true, Fin | Ack, {}, time);
    writeSegment(connection, false, Fin | Ack, {}, time);
    writeSegment(connection, true, Ack, {}, time);
}

bool PcapWriter::finish()
{
    if (!dumper_)
        return false;
    if (pcap_dump_flush(dumper_) != 0 || ferror(pcap_dump_file(dumper_))) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// The IP header of a packet carrying `transportLength` bytes of `protocol` from `from` to `to`;
// the sum of the transport's pseudo-header: the two addresses, the protocol and the length.
std::uint32_t PcapWriter::putIpHeader(std::uint8_t* ip, bool ipv6, const Endpoint& from,
                                      const Endpoint& to, std::uint8_t protocol,
                                      std::uint16_t transportLength)
{
    std::uint32_t sum = 0;
    if (ipv6) {
        ip[0] = 0x60;  // IPv6, no traffic class or flow label
        put16(ip + 4, transportLength);
        ip[6] = protocol;
        ip[7] = 64;  // hop limit
        putIpv6Address(ip + 8, from);
        putIpv6Address(ip + 24, to);
        sum = addWords(0, ip + 8, 32);
    } else {
        ip[0] = 0x45;  // IPv4, 20-byte header
        put16(ip + 2, std::uint16_t(Ipv4Header + transportLength));
        put16(ip + 4, ++ipId_);
        ip[6] = 0x40;  // don't fragment
        ip[8] = 64;    // time to live
        ip[9] = protocol;
        put32(ip + 12, lastWord(from));
        put32(ip + 16, lastWord(to));
        put16(ip + 10, fold(addWords(0, ip, Ipv4Header)));
        sum = addWords(0, ip + 12, 8);
    }
    return sum + protocol + transportLength;
}

void PcapWriter::dump(const std::vector<std::uint8_t>& packet, qint64 time)
{
    pcap_pkthdr header{};
    header.ts.tv_sec = time / 1000000;
    header.ts.tv_usec = time % 1000000;
    header.caplen = header.len = bpf_u_int32(packet.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, packet.data());
}

void PcapWriter::writeSegment(Connection& connection, bool fromLocal, std::uint8_t flags,
                              QByteArrayView payload, qint64 time)
{
    if (!dumper_)
        return;
    Side& from = fromLocal ? connection.local_ : connection.peer_;
    const Side& to = fromLocal ? connection.peer_ : connection.local_;
    const int ipHeader = connection.ipv6_ ? Ipv6Header : Ipv4Header;
    const std::uint16_t tcpLength = std::uint16_t(TcpHeader + payload.size());
    std::vector<std::uint8_t> packet(size_t(ipHeader + tcpLength));
    std::uint8_t* ip = packet.data();
    const std::uint32_t sum =
        putIpHeader(ip, connection.ipv6_, from.endpoint, to.endpoint, 6, tcpLength);

    std::uint8_t* tcp = ip + ipHeader;
    put16(tcp, from.endpoint.port());
    put16(tcp + 2, to.endpoint.port());
    put32(tcp + 4, from.next);
    put32(tcp + 8, flags & Ack ? to.next : 0);
    tcp[12] = (TcpHeader / 4) << 4;
    tcp[13] = flags;
    put16(tcp + 14, 65535);  // window
    if (!payload.isEmpty())
        std::memcpy(tcp + TcpHeader, payload.data(), size_t(payload.size()));
    put16(tcp + 16, fold(addWords(sum, tcp, tcpLength)));
    dump(packet, time);
    // SYN and FIN take one sequence number each, as a byte would.
    from.next += std::uint32_t(payload.size()) + ((flags & (Syn | Fin)) ? 1 : 0);
}

void PcapWriter::writeDatagram(const Endpoint& from, const Endpoint& to, QByteArrayView payload,
                               qint64 time)
{
    if (!dumper_)
        return;
    const bool ipv6 = from.family() == Endpoint::Family::IPv6;
    const int ipHeader = ipv6 ? Ipv6Header : Ipv4Header;
    const std::uint16_t udpLength = std::uint16_t(UdpHeader + payload.size());
    std::vector<std::uint8_t> packet(size_t(ipHeader + udpLength));
    std::uint8_t* ip = packet.data();
    const std::uint32_t sum = putIpHeader(ip, ipv6, from, to, 17, udpLength);
    std::uint8_t* udp = ip + ipHeader;
    put16(udp, from.port());
    put16(udp + 2, to.port());
    put16(udp + 4, udpLength);
    if (!payload.isEmpty())
        std::memcpy(udp + UdpHeader, payload.data(), size_t(payload.size()));
    // A sum of 0 is sent as all ones: 0 means none (which IPv6 does not allow).
    const std::uint16_t checksum = fold(addWords(sum, udp, udpLength));
    put16(udp + 6, checksum == 0 ? 0xFFFF : checksum);
    dump(packet, time);
}

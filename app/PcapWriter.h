// A capture file of TCP sessions rebuilt from their bytes (handshake, data segments and close)
// and of UDP datagrams, written by libpcap.
#pragma once

#include "net/Endpoint.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

struct pcap;
struct pcap_dumper;

// Raw IP packets: each session is written as IPv4 or IPv6, as its local end's family. The
// segments of sessions that overlap in time go in the file interleaved, each session keeping its
// own sequence numbers in a Connection.
class PcapWriter {
    struct Side {
        Endpoint endpoint;
        std::uint32_t next = 0;  // sequence number of the next byte it sends
    };

public:
    // One TCP session's ends and where their sequence numbers are.
    class Connection {
    private:
        friend class PcapWriter;
        Side local_, peer_;
        bool ipv6_ = false;
    };

    // A snapshot length that takes whole the longest datagram of either family.
    static constexpr int DatagramSnapLength = 262144;

    // Writes to a file open for writing, through a descriptor of its own (the caller keeps
    // `fd`); error() says why when that failed. Packets longer than `snapLength` would be cut.
    explicit PcapWriter(int fd, int snapLength = 65535);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    bool isOpen() const { return dumper_ != nullptr; }
    QString error() const { return error_; }

    // Starts a session with its three-way handshake at `time` (microseconds since the epoch);
    // `localOpened` tells which end sent the SYN.
    Connection beginSession(const Endpoint& local, const Endpoint& peer, bool localOpened,
                            qint64 time);
    // Bytes one end sent, as segments that the other end acknowledges.
    void addData(Connection& connection, bool fromLocal, QByteArrayView bytes, qint64 time);
    // The close: a FIN from each end and the last acknowledgement.
    void endSession(Connection& connection, qint64 time);
    // One UDP datagram, in a packet of the ends' family.
    void writeDatagram(const Endpoint& from, const Endpoint& to, QByteArrayView payload,
                       qint64 time);
    // Writes what is buffered; false (and error()) when the file could not take it.
    bool finish();

private:
    void writeSegment(Connection& connection, bool fromLocal, std::uint8_t flags,
                      QByteArrayView payload, qint64 time);
    std::uint32_t putIpHeader(std::uint8_t* ip, bool ipv6, const Endpoint& from, const Endpoint& to,
                              std::uint8_t protocol, std::uint16_t transportLength);
    void dump(const std::vector<std::uint8_t>& packet, qint64 time);

    pcap* handle_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
    QString error_;
    std::uint16_t ipId_ = 0;
};

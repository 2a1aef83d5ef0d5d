#!/usr/bin/env python3
# Capture files for the replay tests, written by hand, and a real DNS exchange with a server.
#   replay_pcap.py tcp OUT FLOWS_JSON   TCP flows as raw IP: handshake, segments, FINs, resets
#   replay_pcap.py dns SERVER_PORT NAME OUT   asks the server, writes query and answer (Ethernet)
#   replay_pcap.py ask SERVER_PORT NAME      asks the same query, prints the answer's address
# FLOWS_JSON: [{"client": PORT, "server": PORT, "events": [["c", "text"], ["s", "text"],
#              ["cfin"], ["sfin"], ["srst"]]}, ...]; texts may hold \r and \n as JSON escapes.
#              ["c*", "text"] sends the segment twice, ["c~", "te", "xt"] its second half first.
import json
import socket
import struct
import sys

DLT_EN10MB, DLT_RAW = 1, 101


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ipv4(source, destination, protocol, payload):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0, 0x4000, 64, protocol, 0,
                         socket.inet_aton(source), socket.inet_aton(destination))
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + payload


def pseudo(source, destination, protocol, length):
    return socket.inet_aton(source) + socket.inet_aton(destination) + struct.pack(
        "!BBH", 0, protocol, length)


def tcp(source, destination, sport, dport, seq, ack, flags, payload=b""):
    segment = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, 65535, 0, 0) + payload
    total = checksum(pseudo(source, destination, 6, len(segment)) + segment)
    return ipv4(source, destination, 6, segment[:16] + struct.pack("!H", total) + segment[18:])


def udp(source, destination, sport, dport, payload):
    datagram = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    total = checksum(pseudo(source, destination, 17, len(datagram)) + datagram)
    return ipv4(source, destination, 17, datagram[:6] + struct.pack("!H", total) + datagram[8:])


def write(path, link, packets):
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, link))
        for number, packet in enumerate(packets):
            out.write(struct.pack("<IIII", 1700000000 + number, 0, len(packet), len(packet)))
            out.write(packet)


def tcp_flows(out, flows):
    FIN, SYN, RST, PSH, ACK = 0x01, 0x02, 0x04, 0x08, 0x10
    packets = []
    for flow in flows:
        host = "127.0.0.1"
        ends = {"c": [flow["client"], 1000], "s": [flow["server"], 5000]}

        def send(side, flags, payload=b""):
            me, peer = ends[side], ends["s" if side == "c" else "c"]
            packets.append(tcp(host, host, me[0], peer[0], me[1], peer[1], flags, payload))
            me[1] += len(payload) + (1 if flags & (SYN | FIN) else 0)

        send("c", SYN)
        send("s", SYN | ACK)
        send("c", ACK)
        for event in flow["events"]:
            kind = event[0]
            other = "s" if kind[0] == "c" else "c"
            if kind in ("c", "s"):
                send(kind, PSH | ACK, event[1].encode("latin-1"))
                send(other, ACK)
            elif kind.endswith("*"):  # the segment, then the same segment again
                send(kind[0], PSH | ACK, event[1].encode("latin-1"))
                packets.append(packets[-1])
                send(other, ACK)
            elif kind.endswith("~"):  # two segments, the second one first
                first, second = event[1].encode("latin-1"), event[2].encode("latin-1")
                me = ends[kind[0]]
                me[1] += len(first)
                send(kind[0], PSH | ACK, second)
                me[1] -= len(first) + len(second)
                send(kind[0], PSH | ACK, first)
                me[1] += len(second)
                send(other, ACK)
            elif kind.endswith("fin"):
                send(kind[0], FIN | ACK)
            elif kind.endswith("rst"):
                send(kind[0], RST | ACK)
    write(out, DLT_RAW, packets)


def query(name):
    labels = b"".join(bytes([len(part)]) + part.encode() for part in name.split("."))
    # A fixed id, so that another run asks with the very same bytes.
    return struct.pack("!HHHHHH", 0x5CA1, 0x0100, 1, 0, 0, 0) + labels + b"\0" + struct.pack(
        "!HH", 1, 1)


def ask(port, name):
    client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    client.settimeout(5)
    client.bind(("127.0.0.1", 0))
    question = query(name)
    client.sendto(question, ("127.0.0.1", port))
    answer, _ = client.recvfrom(65535)
    return client.getsockname()[1], question, answer


def ethernet(packet):
    return b"\0" * 12 + struct.pack("!H", 0x0800) + packet


def main():
    command = sys.argv[1]
    if command == "tcp":
        tcp_flows(sys.argv[2], json.loads(sys.argv[3]))
    elif command == "dns":
        port, name, out = int(sys.argv[2]), sys.argv[3], sys.argv[4]
        local, question, answer = ask(port, name)
        write(out, DLT_EN10MB, [
            ethernet(udp("127.0.0.1", "127.0.0.1", local, port, question)),
            ethernet(udp("127.0.0.1", "127.0.0.1", port, local, answer)),
        ])
    elif command == "ask":
        _, _, answer = ask(int(sys.argv[2]), sys.argv[3])
        print(socket.inet_ntoa(answer[-4:]))


main()

#!/usr/bin/env python3
"""TCP clients for the keep-listening stress tests: stress_peer.py HOST PORT MODE [ARGS].

churn COUNT: COUNT clients one after another; even ones close and wait for the server's close,
odd ones send a byte and close with a reset. Prints "ready", starts at a line on its input.
flood COUNT SIZE: COUNT clients connect, print "connected", and at a line on the input each sends
SIZE bytes at once, then closes. Client C's bytes are C * 5 + D, D a base-5 digit: record I of
nine bytes holds I's digits, lowest first, so that each byte tells its client and its place.
idle: one client connects, prints "connected" and sends nothing until its input ends."""
import selectors
import socket
import struct
import sys

host, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
family = socket.AF_INET6 if ":" in host else socket.AF_INET


def connect():
    connection = socket.socket(family, socket.SOCK_STREAM)
    connection.connect((host, port))
    return connection


def digits(size):
    """The digits of records 0, 1, ... laid out as the clients send them, `size` of them."""
    records = size // 9 + 1
    out = bytearray(records * 9)
    for place in range(9):
        unit = b"".join(bytes([d]) * 5**place for d in range(5))
        column = unit * (records // len(unit) + 1)
        out[place::9] = column[:records]
    return bytes(out[:size])


if mode == "churn":
    print("ready", flush=True)
    sys.stdin.readline()
    for i in range(int(sys.argv[4])):
        connection = connect()
        if i % 2 == 0:
            connection.shutdown(socket.SHUT_WR)
            while connection.recv(4096):
                pass
        else:
            connection.sendall(b"x")
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()
elif mode == "flood":
    count, size = int(sys.argv[4]), int(sys.argv[5])
    pattern = digits(size)
    clients = [connect() for _ in range(count)]
    print("connected", flush=True)
    sys.stdin.readline()
    selector = selectors.DefaultSelector()
    sent = {}
    for c, connection in enumerate(clients):
        connection.setblocking(False)
        table = bytes(c * 5 + d for d in range(5)) + bytes(range(5, 256))
        sent[connection] = (0, table)
        selector.register(connection, selectors.EVENT_WRITE)
    while sent:
        for key, _ in selector.select():
            connection = key.fileobj
            offset, table = sent[connection]
            chunk = pattern[offset:offset + 262144].translate(table)
            try:
                offset += connection.send(chunk)
            except BlockingIOError:
                continue
            if offset < size:
                sent[connection] = (offset, table)
                continue
            selector.unregister(connection)
            connection.close()
            del sent[connection]
    print("sent", flush=True)
elif mode == "idle":
    connection = connect()
    print("connected", flush=True)
    sys.stdin.read()

#!/usr/bin/env python3
"""A TCP client for the tests, driven by lines on its input: it connects to HOST PORT, prints
"port N" (its own port), then copies what it receives to its output until the server closes.
Commands: "send TEXT" sends TEXT and LF, "flood" sends without end, "close" closes, "reset"
closes with a reset."""
import os
import selectors
import socket
import struct
import sys

host, port = sys.argv[1], int(sys.argv[2])
family = socket.AF_INET6 if ":" in host else socket.AF_INET
connection = socket.socket(family, socket.SOCK_STREAM)
connection.connect((host, port))
print("port", connection.getsockname()[1], flush=True)

selector = selectors.DefaultSelector()
selector.register(connection, selectors.EVENT_READ)
selector.register(sys.stdin, selectors.EVENT_READ)
flood = b"x" * 65536
flooding = False
while True:
    for key, _ in selector.select(0 if flooding else None):
        if key.fileobj is connection:
            data = connection.recv(65536)
            if not data:
                sys.exit(0)
            os.write(1, data)
            continue
        line = sys.stdin.readline()
        if not line:
            sys.exit(0)
        command, _, text = line.rstrip("\n").partition(" ")
        if command == "send":
            connection.sendall(text.encode() + b"\n")
        elif command == "flood":
            flooding = True
            connection.setblocking(False)
        elif command == "reset":
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            sys.exit(0)
        elif command == "close":
            connection.shutdown(socket.SHUT_WR)
    if flooding:
        try:
            connection.send(flood)
        except BlockingIOError:
            pass
        except OSError:
            sys.exit(0)

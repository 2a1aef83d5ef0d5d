#!/usr/bin/env python3
"""A heartbeat server for the tests: sends PING every 100 ms for a while to the one client it
accepts, then tells how many PINGs it sent and how many PONGs came back."""
import socket
import sys
import time

seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
listener.settimeout(30)
connection, _ = listener.accept()
connection.setblocking(False)
received = b""
pings = 0
start = time.monotonic()
while time.monotonic() - start < seconds:
    connection.sendall(b"PING")
    pings += 1
    due = start + pings * 0.1
    while time.monotonic() < due:
        try:
            received += connection.recv(65536)
        except BlockingIOError:
            time.sleep(0.005)
# The last PONG has a moment to come back.
end = time.monotonic() + 1.0
while time.monotonic() < end and received.count(b"PONG") < pings:
    try:
        received += connection.recv(65536)
    except BlockingIOError:
        time.sleep(0.01)
other = len(received.replace(b"PONG\r\n", b""))
print(f"pings {pings} pongs {received.count(b'PONG')} other {other}", flush=True)
connection.close()

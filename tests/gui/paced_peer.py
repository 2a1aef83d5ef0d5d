#!/usr/bin/env python3
"""A paced sender for the tests: sends to the one client it accepts at a steady rate for a while,
8 KiB at a time on a fixed schedule (a late chunk is sent at once, so the pace holds), then tells
how many bytes it sent and closes."""
import socket
import sys
import time

rate = int(sys.argv[1]) if len(sys.argv) > 1 else 1 << 20
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
chunk = b"x" * 8192
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
listener.settimeout(30)
connection, _ = listener.accept()
sent = 0
start = time.monotonic()
while sent < rate * seconds:
    due = start + sent / rate
    wait = due - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    connection.sendall(chunk)
    sent += len(chunk)
print(sent, flush=True)
connection.close()

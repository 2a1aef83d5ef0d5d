#!/usr/bin/env python3
"""A UDP peer for the tests: binds 127.0.0.1, prints its port, optionally greets a port first
(so that a listening window has a sender to answer), then takes datagrams until it has the
bytes or the datagrams asked for, or until none came for a while, and tells what it got: the
count, the sizes in runs ("1024x3071 800x1"), the sha256 of the bytes in order, and with --show
each datagram in hex."""
import argparse
import hashlib
import socket
import time

arguments = argparse.ArgumentParser()
arguments.add_argument("--greet", type=int, help="a port to send the greetings to first")
arguments.add_argument("--greeting", default="hello")
arguments.add_argument("--times", type=int, default=1, help="greetings to send")
arguments.add_argument("--bytes", type=int, help="stop once this many bytes came")
arguments.add_argument("--datagrams", type=int, help="stop once this many datagrams came")
arguments.add_argument("--quiet", type=float, default=3.0, help="seconds without a datagram")
arguments.add_argument("--show", action="store_true")
options = arguments.parse_args()

receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
# Room for a burst: the sender on the loopback never waits for the reader.
receiver.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 << 20)
receiver.bind(("127.0.0.1", 0))
print(receiver.getsockname()[1], flush=True)
for _ in range(options.times if options.greet else 0):
    receiver.sendto(options.greeting.encode(), ("127.0.0.1", options.greet))

buffer = bytearray(65536)
sizes = []
digest = hashlib.sha256()
shown = []
total = 0
receiver.settimeout(options.quiet)
while True:
    if options.bytes is not None and total >= options.bytes:
        break
    if options.datagrams is not None and len(sizes) >= options.datagrams:
        break
    try:
        n = receiver.recv_into(buffer)
    except socket.timeout:
        break
    sizes.append(n)
    total += n
    digest.update(memoryview(buffer)[:n])
    if options.show:
        shown.append(bytes(buffer[:n]).hex())

runs = []
for n in sizes:
    if runs and runs[-1][0] == n:
        runs[-1][1] += 1
    else:
        runs.append([n, 1])
print("datagrams", len(sizes), flush=True)
print("sizes", " ".join(f"{n}x{count}" for n, count in runs), flush=True)
print("sha256", digest.hexdigest(), flush=True)
for line in shown:
    print("datagram", line, flush=True)

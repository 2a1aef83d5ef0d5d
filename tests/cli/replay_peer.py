#!/usr/bin/env python3
# A TCP server on 127.0.0.1 for the replay tests that answers one client's line in one way,
# then waits for the client's close:
#   replay_peer.py PORT_FILE MODE
# It listens on a free port, writes the port to PORT_FILE, and serves one client. Modes: reply
# (world CR LF), more (that and "extra"), less ("wor", then its close), close (its close at once),
# silent (nothing), other ("World" CR LF), keep (the reply, then no close of its own).
import os
import socket
import sys
import time

REPLIES = {
    "reply": b"world\r\n",
    "more": b"world\r\nextra",
    "less": b"wor",
    "close": b"",
    "silent": b"",
    "other": b"World\r\n",
    "keep": b"world\r\n",
}


def main():
    port_file, mode = sys.argv[1], sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    with open(port_file + ".part", "w") as out:
        out.write(str(server.getsockname()[1]))
    os.rename(port_file + ".part", port_file)
    client, _ = server.accept()
    client.settimeout(30)
    line = b""
    while not line.endswith(b"\n"):
        chunk = client.recv(4096)
        if not chunk:
            break
        line += chunk
    client.sendall(REPLIES[mode])
    if mode in ("less", "close"):
        client.close()
        return
    # Until the client closes; "keep" does not close its side then.
    while client.recv(4096):
        pass
    if mode == "keep":
        time.sleep(30)
    client.close()


main()

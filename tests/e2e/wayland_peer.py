# The peer of the Wayland session test, and its look at what the program received.
#   wayland_peer.py serve <file>: listen on 127.0.0.1, print the port; send the file to the one
#       connection, print "sent", close the sending side, read until the other end closes, and
#       print how many bytes came back.
#   wayland_peer.py spilled <pid> <folder> <file>: exit 0 when a file that the process holds open
#       in the folder holds the file's first 512 KiB in one run, byte for byte.
import os
import socket
import sys


def serve(path):
    data = open(path, "rb").read()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    print(listener.getsockname()[1], flush=True)
    connection, _ = listener.accept()
    connection.settimeout(90)
    connection.sendall(data)
    print("sent", flush=True)
    connection.shutdown(socket.SHUT_WR)
    back = 0
    while chunk := connection.recv(65536):
        back += len(chunk)
    print("closed, %d bytes back" % back, flush=True)


def spilled(pid, folder, path):
    wanted = open(path, "rb").read()[: 512 << 10]
    fds = "/proc/%s/fd" % pid
    for fd in os.listdir(fds):
        held = os.path.join(fds, fd)
        try:
            if os.readlink(held).startswith(folder) and wanted in open(held, "rb").read():
                return 0
        except OSError:
            pass
    return 1


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2])
    else:
        sys.exit(spilled(*sys.argv[2:5]))

/* The flood benchmarks' floor: one connection received in a plain loop, 256 KiB a recv, each
 * receive written to a file with write(2), or discarded when no file is named.
 *   floor PORT [FILE]
 * It listens on 127.0.0.1:PORT, prints "listening" once it does, takes one connection, and exits
 * at its end: 0 when everything received went to the file, 1 otherwise. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

enum { ReceiveSize = 256 * 1024 };

static int listenOn(unsigned short port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || bind(fd, (const struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 1) != 0)
        return -1;
    return fd;
}

static int writeAll(int fd, const char* bytes, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, (size_t)size);
        if (n <= 0)
            return -1;
        bytes += n;
        size -= n;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: floor PORT [FILE]\n");
        return 2;
    }
    const int listener = listenOn((unsigned short)atoi(argv[1]));
    const int file = argc > 2 ? open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    if (listener < 0 || (argc > 2 && file < 0)) {
        perror("floor");
        return 1;
    }
    printf("listening\n");
    fflush(stdout);
    const int connection = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (connection < 0) {
        perror("floor");
        return 1;
    }
    static char buffer[ReceiveSize];
    for (;;) {
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        if (n < 0 || (file >= 0 && writeAll(file, buffer, n) != 0)) {
            perror("floor");
            return 1;
        }
    }
    return file >= 0 && close(file) != 0;
}

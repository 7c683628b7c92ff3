/*
 * A Wayland compositor that never answers, for the hostile-clipboard tests.
 *
 *   hostile_wl_compositor SOCKET [LIFETIME]
 *
 * It listens on the Unix socket SOCKET, prints "ready", takes every
 * connection and reads nothing from it, until LIFETIME seconds (default 60)
 * have passed.
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: hostile_wl_compositor SOCKET [LIFETIME]\n");
        return 2;
    }
    struct sockaddr_un addr = {0};
    addr.sun_family = AF_UNIX;
    if (strlen(argv[1]) >= sizeof addr.sun_path) {
        fprintf(stderr, "hostile_wl_compositor: socket path too long\n");
        return 2;
    }
    strcpy(addr.sun_path, argv[1]);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    unlink(argv[1]);
    if (s < 0 || bind(s, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(s, 16) != 0) {
        perror("hostile_wl_compositor");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    time_t end = time(NULL) + (argc > 2 ? atol(argv[2]) : 60);
    int held[256];
    int n = 0;
    while (time(NULL) < end) {
        struct pollfd p = {s, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) {
            int c = accept(s, NULL, NULL);
            if (c >= 0 && n < 256)
                held[n++] = c;
            else if (c >= 0)
                close(c);
        }
    }
    while (n > 0)
        close(held[--n]);
    unlink(argv[1]);
    return 0;
}

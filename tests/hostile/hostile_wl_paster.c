/*
 * A Wayland paster that misbehaves, for the hostile-clipboard tests.
 *
 *   hostile_wl_paster MODE N
 *
 * It asks the selection for text/plain;charset=utf-8 through a pipe and
 * prints "asked"; then
 *
 *   stall N [FILE]  reads nothing for N seconds, then reads what is left
 *             (at most ten seconds more) and prints "got BYTES" and "end"
 *             if the pipe came to its end; with FILE its pipe holds 1 MiB,
 *             so that a text of up to that size is all in it at once, and
 *             the bytes read are written to FILE
 *   vanish N  reads N bytes, prints "took N" and exits
 *
 * or, in the modes that ask otherwise:
 *
 *   stdout 0  asks through its own standard output, prints nothing and
 *             exits: the owner writes the text to whatever that is
 *   many N    asks N times at once, each through a pipe of its own, prints
 *             "asked" and holds them all for 30 seconds without reading
 *   read-end N  hands over the read end of a pipe that holds N bytes of
 *             its own ('#'), prints "asked" and exits
 */
#define _GNU_SOURCE /* F_SETPIPE_SZ */
#include <fcntl.h>
#include <unistd.h>

#include "wl_peer.h"

int main(int argc, char **argv)
{
    const char *m = argc > 2 ? argv[1] : "";
    long n = argc > 2 ? atol(argv[2]) : 0;
    if (strcmp(m, "stall") != 0 && strcmp(m, "vanish") != 0 && strcmp(m, "stdout") != 0 &&
        strcmp(m, "many") != 0 && strcmp(m, "read-end") != 0) {
        fprintf(stderr, "usage: hostile_wl_paster stall SECONDS | vanish BYTES | stdout 0 | many N"
                        " | read-end BYTES\n");
        return 2;
    }
    peer_connect("hostile_wl_paster");
    if (selection == NULL)
        peer_fail("no selection");
    if (strcmp(m, "stdout") == 0) {
        zwlr_data_control_offer_v1_receive(selection, "text/plain;charset=utf-8", 1);
        peer_roundtrip();
        return 0;
    }
    if (strcmp(m, "read-end") == 0) {
        int held[2];
        char fill[4096];
        memset(fill, '#', sizeof fill);
        if (pipe(held) != 0)
            peer_fail("no pipe");
        for (long left = n; left > 0; left -= (long)sizeof fill)
            if (write(held[1], fill, left < (long)sizeof fill ? (size_t)left : sizeof fill) < 0)
                peer_fail("the pipe takes no more");
        zwlr_data_control_offer_v1_receive(selection, "text/plain;charset=utf-8", held[0]);
        peer_roundtrip();
        printf("asked\n");
        return 0;
    }
    if (strcmp(m, "many") == 0) {
        for (long i = 0; i < n; i++) {
            int held[2];
            if (pipe(held) != 0)
                peer_fail("no pipe");
            zwlr_data_control_offer_v1_receive(selection, "text/plain;charset=utf-8", held[1]);
            close(held[1]); /* sent with the request, which is flushed below */
        }
        peer_roundtrip();
        printf("asked\n");
        fflush(stdout);
        sleep(30);
        return 0;
    }
    int fds[2];
    if (pipe(fds) != 0)
        peer_fail("no pipe");
    int keep = -1;
    if (strcmp(m, "stall") == 0 && argc > 3) {
        keep = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (keep < 0 || fcntl(fds[0], F_SETPIPE_SZ, 1 << 20) < 0)
            peer_fail("no file to keep the text in, or no pipe of 1 MiB");
    }
    zwlr_data_control_offer_v1_receive(selection, "text/plain;charset=utf-8", fds[1]);
    close(fds[1]);
    peer_roundtrip();
    printf("asked\n");
    fflush(stdout);

    char buf[65536];
    long got = 0;
    if (strcmp(m, "vanish") == 0) {
        while (got < n) {
            ssize_t r = read(fds[0], buf, n - got < (long)sizeof buf ? (size_t)(n - got) : sizeof buf);
            if (r <= 0)
                break;
            got += r;
        }
        printf("took %ld\n", got);
        return 0;
    }

    sleep((unsigned)n);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    long end = now_ms() + 10000;
    int at_end = 0;
    while (!at_end && now_ms() < end) {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, (int)(end - now_ms())) <= 0)
            break;
        ssize_t r = read(fds[0], buf, sizeof buf);
        if (r > 0 && keep >= 0 && write(keep, buf, (size_t)r) != r)
            peer_fail("the text could not be kept");
        if (r > 0)
            got += r;
        else if (r == 0)
            at_end = 1;
    }
    printf("got %ld\n", got);
    if (at_end)
        printf("end\n");
    return 0;
}

/*
 * A Wayland paster that misbehaves, for the hostile-clipboard tests.
 *
 *   hostile_wl_paster MODE N
 *
 * It asks the selection for text/plain;charset=utf-8 through a pipe and
 * prints "asked"; then
 *
 *   stall N   reads nothing for N seconds, then reads what is left (at most
 *             ten seconds more) and prints "got BYTES" and "end" if the
 *             pipe came to its end
 *   vanish N  reads N bytes, prints "took N" and exits
 */
#include <fcntl.h>
#include <unistd.h>

#include "wl_peer.h"

int main(int argc, char **argv)
{
    const char *m = argc > 2 ? argv[1] : "";
    long n = argc > 2 ? atol(argv[2]) : 0;
    if (strcmp(m, "stall") != 0 && strcmp(m, "vanish") != 0) {
        fprintf(stderr, "usage: hostile_wl_paster stall SECONDS | vanish BYTES\n");
        return 2;
    }
    peer_connect("hostile_wl_paster");
    if (selection == NULL)
        peer_fail("no selection");
    int fds[2];
    if (pipe(fds) != 0)
        peer_fail("no pipe");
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

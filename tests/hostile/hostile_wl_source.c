/*
 * A Wayland selection source that misbehaves, for the hostile-clipboard
 * tests.
 *
 *   hostile_wl_source MODE [BYTES] [LIFETIME]
 *
 * It offers the text types (image/png alone for not-text), makes its source
 * the selection, prints "ready" on standard output, and then answers every
 * paste as MODE says:
 *
 *   silent       never writes, and keeps the pipe open
 *   close-early  writes BYTES bytes and closes the pipe
 *   stall        writes BYTES bytes, then keeps the pipe open
 *   trickle      writes one byte every second, never ending
 *   endless      writes as fast as the pipe takes it, never ending; once
 *                the paster has closed its end, prints "wrote N", the
 *                bytes it took
 *   not-text     offers no text type; writes a few bytes if asked anyway
 *
 * It exits after LIFETIME seconds (default 60) whatever happens, so that a
 * test that dies cannot leave it behind for long.
 */
#include <signal.h>
#include <unistd.h>

#include "wl_peer.h"

enum mode { SILENT, CLOSE_EARLY, STALL, TRICKLE, NOT_TEXT, ENDLESS };

static enum mode mode;
static long bytes;
static int held[64]; /* pipes kept open */
static int nheld;
static int trickle_fd = -1;

static void write_bytes(int fd, long n)
{
    char block[4096];
    memset(block, 'x', sizeof block);
    while (n > 0) {
        ssize_t w = write(fd, block, n < (long)sizeof block ? (size_t)n : sizeof block);
        if (w <= 0)
            return;
        n -= w;
    }
}

static void write_endless(int fd)
{
    static char block[1 << 20];
    memset(block, 'e', sizeof block);
    long long total = 0;
    for (;;) {
        ssize_t w = write(fd, block, sizeof block);
        if (w <= 0)
            break;
        total += w;
    }
    printf("wrote %lld\n", total);
    fflush(stdout);
}

static void on_send(void *data, struct zwlr_data_control_source_v1 *source, const char *type, int32_t fd)
{
    (void)data;
    (void)source;
    (void)type;
    switch (mode) {
    case CLOSE_EARLY:
        write_bytes(fd, bytes);
        close(fd);
        return;
    case NOT_TEXT:
        write_bytes(fd, 8);
        close(fd);
        return;
    case ENDLESS:
        write_endless(fd);
        close(fd);
        return;
    case STALL:
        write_bytes(fd, bytes);
        break;
    case TRICKLE:
        if (trickle_fd >= 0)
            close(trickle_fd);
        trickle_fd = fd;
        return;
    case SILENT:
        break;
    }
    if (nheld < 64)
        held[nheld++] = fd;
    else
        close(fd);
}

static const struct zwlr_data_control_source_v1_listener source_listener = {on_send,
                                                                          peer_exit_on_cancel};

int main(int argc, char **argv)
{
    static const char *const text_types[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING",
                                             "STRING", "TEXT"};
    static const char *const image_types[] = {"image/png"};
    const char *m = argc > 1 ? argv[1] : "";
    if (strcmp(m, "silent") == 0)
        mode = SILENT;
    else if (strcmp(m, "close-early") == 0)
        mode = CLOSE_EARLY;
    else if (strcmp(m, "stall") == 0)
        mode = STALL;
    else if (strcmp(m, "trickle") == 0)
        mode = TRICKLE;
    else if (strcmp(m, "not-text") == 0)
        mode = NOT_TEXT;
    else if (strcmp(m, "endless") == 0)
        mode = ENDLESS;
    else {
        fprintf(stderr, "usage: hostile_wl_source silent|close-early|stall|trickle|not-text|endless [BYTES] [LIFETIME]\n");
        return 2;
    }
    bytes = argc > 2 ? atol(argv[2]) : 0;
    signal(SIGPIPE, SIG_IGN); /* a paster that has gone shows as a failed write */
    long lifetime = argc > 3 ? atol(argv[3]) : 60;

    peer_connect("hostile_wl_source");
    if (mode == NOT_TEXT)
        peer_take_selection(peer_source(image_types, 1, &source_listener, NULL));
    else
        peer_take_selection(peer_source(text_types, 5, &source_listener, NULL));

    long end = now_ms() + lifetime * 1000;
    long next_byte = now_ms() + 1000;
    while (now_ms() < end) {
        peer_dispatch(1000, NULL);
        if (trickle_fd >= 0 && now_ms() >= next_byte) {
            write_bytes(trickle_fd, 1);
            next_byte = now_ms() + 1000;
        }
    }
    return 0;
}

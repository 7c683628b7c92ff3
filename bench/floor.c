/* The pieces the floor clients share (floor.h). */
#define _GNU_SOURCE
#include "floor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* Must stay a power of two, because the rounding below uses HUGE_PAGE - 1 as a bit mask. */
#define HUGE_PAGE ((size_t)2 << 20)
#define PIECE ((size_t)1 << 20)

int floor_read_text(int fd, struct floor_text *text)
{
    struct stat st;
    /* A source without a size gets room for 1 GiB, which only costs the
     * pages it touches. */
    size_t room = (size_t)1 << 30;
    /* The extra byte leaves room for one more read after the last byte of the file, the one that
       returns 0. */
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        room = (size_t)st.st_size + 1;
    /* Room rounded up to whole huge pages plus one spare, as mmap may return an address that is
       not aligned. For 3 MiB of room this maps 6 MiB; aligning skips less than 2, so over 4
       remain. */
    size_t map_len = (room + 2 * HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    char *map = mmap(NULL, map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (map == MAP_FAILED)
        return -1;
    char *data = (char *)(((uintptr_t)map + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
    madvise(data, map_len - (size_t)(data - map), MADV_HUGEPAGE);
    /* The largest size_t stands for "no 0 byte found yet". */
    size_t len = 0, cut = (size_t)-1;
    for (;;) {
        size_t want = room - len < PIECE ? room - len : PIECE;
        if (want == 0)
            break;
        ssize_t n = read(fd, data + len, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            munmap(map, map_len);
            return -1;
        }
        if (n == 0)
            break;
        /* Only the first 0 counts, but reading goes on to the end of the source. */
        if (cut == (size_t)-1) {
            const char *zero = memchr(data + len, 0, (size_t)n);
            if (zero)
                cut = (size_t)(zero - data);
        }
        len += (size_t)n;
    }
    text->data = data;
    text->len = cut == (size_t)-1 ? len : cut;
    text->map = map;
    text->map_len = map_len;
    return 0;
}

void floor_text_free(struct floor_text *text)
{
    /* Takes the address mmap returned, since data may lie further in. */
    munmap(text->map, text->map_len);
}

int floor_write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        data += n;
        len -= (size_t)n;
    }
    return 0;
}

int floor_give_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        /* vmsplice only reads the pages. */
        struct iovec iov = {(void *)(uintptr_t)data, len};
        ssize_t n = vmsplice(fd, &iov, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        /* vmsplice reports EBADF for a descriptor that is no pipe. data and len have already moved
           past what was handed over, so write continues from there. */
        if (n < 0 && errno == EBADF)
            return floor_write_all(fd, data, len);
        if (n <= 0)
            return -1;
        data += n;
        len -= (size_t)n;
    }
    return 0;
}

int floor_pass_text(int in, int out)
{
    static char buf[256 << 10];
    int cut = 0;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        /* Once cut, input is still drained, so the writer does not meet a closed pipe. */
        if (cut)
            continue;
        const char *zero = memchr(buf, 0, (size_t)n);
        if (zero) {
            cut = 1;
            /* May be 0, and then nothing is written. */
            n = zero - buf;
        }
        if (floor_write_all(out, buf, (size_t)n) < 0)
            return -1;
    }
}

uint64_t floor_now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

int floor_detach(void)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    /* _exit skips the stdio flush, so buffered output copied by the fork is not written twice. */
    if (pid > 0)
        _exit(0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        /* If a standard stream was closed, open may return 0, 1 or 2, which must then stay open. */
        if (null > 2)
            close(null);
    }
    setsid();
    return 0;
}

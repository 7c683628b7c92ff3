/* The memory floors of a copy and a paste, timed inside the process:
 *
 *   floor_mem read FILE        read FILE into huge pages, scanning for a 0
 *   floor_mem memchr FILE      memchr over FILE's bytes, already in memory
 *   floor_mem write FILE DIR   write FILE's bytes into a new empty file in DIR
 *
 * Each runs RUNS times (default 10) and prints "median_ns min_ns max_ns". */
#define _GNU_SOURCE
#include "floor.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int by_value(const void *a, const void *b)
{
    uint64_t x = *(const uint64_t *)a, y = *(const uint64_t *)b;
    return x < y ? -1 : x > y;
}

static int load(const char *path, struct floor_text *text)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0 || floor_read_text(fd, text) < 0) {
        perror(path);
        return -1;
    }
    close(fd);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3 || (strcmp(argv[1], "write") == 0 && argc < 4)) {
        fprintf(stderr, "usage: floor_mem read|memchr FILE | write FILE DIR\n");
        return 2;
    }
    const char *mode = argv[1], *path = argv[2];
    int runs = getenv("RUNS") ? atoi(getenv("RUNS")) : 10;
    if (runs < 1 || runs > 1000)
        runs = 10;
    uint64_t times[1000];
    struct floor_text text;
    char out[4096];
    if (strcmp(mode, "read") != 0 && load(path, &text) < 0)
        return 1;
    if (strcmp(mode, "write") == 0)
        snprintf(out, sizeof out, "%s/floor_mem.out", argv[3]);
    volatile size_t sink = 0;
    for (int i = 0; i < runs; i++) {
        uint64_t t0 = floor_now_ns();
        if (strcmp(mode, "read") == 0) {
            if (load(path, &text) < 0)
                return 1;
            times[i] = floor_now_ns() - t0;
            sink += text.len;
            floor_text_free(&text);
        } else if (strcmp(mode, "memchr") == 0) {
            const char *zero = memchr(text.data, 0, text.len);
            times[i] = floor_now_ns() - t0;
            sink += zero != NULL;
        } else if (strcmp(mode, "write") == 0) {
            unlink(out);
            t0 = floor_now_ns();
            int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || floor_write_all(fd, text.data, text.len) < 0 || close(fd) < 0) {
                perror(out);
                return 1;
            }
            times[i] = floor_now_ns() - t0;
        } else {
            fprintf(stderr, "floor_mem: no mode %s\n", mode);
            return 2;
        }
    }
    if (strcmp(mode, "write") == 0)
        unlink(out);
    qsort(times, (size_t)runs, sizeof times[0], by_value);
    printf("%llu %llu %llu\n", (unsigned long long)times[runs / 2], (unsigned long long)times[0],
           (unsigned long long)times[runs - 1]);
    return sink == (size_t)-1;
}

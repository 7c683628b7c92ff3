/* What the floor clients share: the text read from a file into huge pages,
 * scanned for its first 0 byte while each piece is in cache, whole writes,
 * and a clock. These programs are the least a copy or a paste can cost, for
 * scripts/bench to set beside dovo and its peers; they are no product. */
#ifndef DOVO_BENCH_FLOOR_H
#define DOVO_BENCH_FLOOR_H

#include <stddef.h>
#include <stdint.h>

/* A text in memory, its length cut at its first 0 byte. */
struct floor_text {
    char *data;
    size_t len;
    void *map;      /* the mapping data lies in, for floor_text_free */
    size_t map_len;
};

/* Reads all of fd into memory aligned for huge pages (sized from fstat
 * where fd has a size), cut at the first 0; 0 on success, -1 on failure. */
int floor_read_text(int fd, struct floor_text *text);
void floor_text_free(struct floor_text *text);

/* Writes all len bytes; 0 on success, -1 on failure. */
int floor_write_all(int fd, const char *data, size_t len);

/* Hands all len bytes to fd, a pipe, by reference (vmsplice), or writes them
 * where fd is no pipe; 0 on success, -1 on failure. The pages must never be
 * written again. */
int floor_give_all(int fd, const char *data, size_t len);

/* Reads fd to its end through one small buffer, writing to out what comes
 * before the first 0 byte; 0 on success, -1 on failure. */
int floor_pass_text(int in, int out);

/* Monotonic nanoseconds. */
uint64_t floor_now_ns(void);

/* Forks the owner: the caller returns in the child with 0, standard streams
 * on /dev/null; the parent exits at once. -1 if the fork failed. */
int floor_detach(void);

#endif

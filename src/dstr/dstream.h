#ifndef DSTREAM_H
#define DSTREAM_H

/*
 * dstream: a buffered reader stream over a caller's block reader.
 *
 * A DStream hands out the bytes of a source in pieces the caller chooses: a
 * line up to and including a terminator byte, up to and including any byte
 * of a set, or a given number of bytes. Bytes the reader delivered past the
 * end of a piece wait in the stream's buffer and come first in the next read.
 *
 * Invariants:
 *  - the buffered bytes come before every byte the source has not yet
 *    delivered; bytes pushed back with dstream_unread() come before those;
 *  - the reader is always called as read_fn(destination, 1, count, parm),
 *    with count == chunk_size for line reads and never more than the bytes
 *    still missing for counted reads; it must store at most count bytes (a
 *    result above count ends the read with DSTR_ERR, that call's bytes
 *    dropped);
 *  - a reader result of 0 marks the end of the source and sets at_end, which
 *    is never cleared; a smaller positive result is a short block and the
 *    stream calls the reader again when it needs more;
 *  - at_end only informs dstream_eof(): a read that needs bytes calls the
 *    reader again, so a source that delivers more later is read on;
 *  - the buffer never shrinks; every read first makes room for chunk_size + 1
 *    bytes in it.
 *
 * Result of the six reads: DSTR_ERR on bad arguments or when memory runs
 * out; otherwise DSTR_OK when the destination holds at least one byte
 * afterwards and DSTR_ERR when it is empty. The plain forms empty the
 * destination first, so for them DSTR_ERR also means the source is
 * exhausted. An append form on a non-empty destination at the end of the
 * source returns DSTR_OK and adds nothing. Lines include their terminator.
 *
 * The stream never opens or closes the source: dstream_close() gives the
 * caller's parm back for that. Memory comes from malloc/realloc/free. A
 * stream is used by one thread at a time; the reader is called only from
 * inside the reads, on the calling thread.
 *
 * Example: the lines of an open file f (from_file as in dstr.h). Every
 * call below takes the NULL of a failed creation and fails harmlessly.
 *
 *     DStream *in = dstream_open(from_file, f);
 *     DStr *line = dstr_from_text("");
 *     while (dstream_read_line(line, in, '\n') == DSTR_OK)
 *         use(line);                           // its '\n' included
 *     int whole = dstream_eof(in) == 1;        // 0: memory ran out
 *     dstr_destroy(line);
 *     dstream_close(in);                       // f is still open
 */

#include "dstr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DStream {
    DStr *buffer;            /* owned by the stream */
    void *parm;
    dstr_read_fn read_fn;
    int at_end;              /* 0 or 1 */
    int32_t chunk_size;      /* 1024 when opened */
} DStream;

/*
 * Opening and closing
 * -------------------
 */

/* A new stream over read_fn, passing parm to every call. If its buffer
 * cannot be made, the stream exists without one and every operation that
 * needs it fails. */
DSTR_API DStream *dstream_open(dstr_read_fn read_fn, void *parm);

/* The chunk size before the call; n > 0 sets a new one for the next read,
 * n == 0 only asks. DSTR_ERR for n < 0. */
DSTR_API int32_t  dstream_chunk_size(DStream *stream, int32_t n);

/* 1 once the reader has reported the end and no bytes wait in the buffer,
 * 0 otherwise, DSTR_ERR for a closed stream or one without a buffer. */
DSTR_API int      dstream_eof(const DStream *stream);

/* Release the stream and its buffer and return its parm; the source is
 * left to the caller. */
DSTR_API void    *dstream_close(DStream *stream);

/*
 * Reading
 * -------
 *
 * The plain forms replace the destination's content, the append forms add
 * to it. When memory runs out in the middle of a read, the read returns
 * DSTR_ERR and no byte is lost or handed out twice: the bytes it took stay
 * in s, counted by its length and terminated, and the stream goes on after
 * them, so an append read continues the line or the count.
 */

/* The bytes up to and including the next term byte. */
DSTR_API int      dstream_read_line(DStr *s, DStream *stream, unsigned char term);
DSTR_API int      dstream_read_line_append(DStr *s, DStream *stream, unsigned char term);

/* The bytes up to and including the next byte that is one of the bytes of
 * set. An empty set fails. */
DSTR_API int      dstream_read_line_set(DStr *s, DStream *stream, const DStr *set);
DSTR_API int      dstream_read_line_set_append(DStr *s, DStream *stream, const DStr *set);

/* The next n bytes, fewer only when the source runs out. n <= 0 fails. */
DSTR_API int      dstream_read(DStr *s, DStream *stream, int32_t n);
DSTR_API int      dstream_read_append(DStr *s, DStream *stream, int32_t n);

/*
 * Push-back and peeking
 * ---------------------
 */

/* Put the bytes of s in front of the buffered bytes, so the next read hands
 * them out first. Any bytes may be pushed back. The result of
 * dstr_insert(). */
DSTR_API int      dstream_unread(DStream *stream, const DStr *s);

/* Replace the content of s with a copy of the buffered bytes. The stream
 * does not change and the reader is not called. */
DSTR_API int      dstream_peek(DStr *s, const DStream *stream);

#ifdef __cplusplus
}
#endif

#endif /* DSTREAM_H */

#ifndef DSTRLIST_H
#define DSTRLIST_H

/*
 * dstrlist: splitting strings and streams at separator bytes, and joining
 * lists of strings.
 *
 * A DStrList is one heap block: `count`, then `count` entries, each a DStr
 * owned by the list. Callers read `count` and `items` directly and release a
 * list with dstrlist_destroy(), which destroys its entries too.
 *
 * Invariants of every list the library returns:
 *  - count >= 1 for a split: every split visits at least one piece;
 *  - every entry is a valid DStr: a split whose piece cannot be copied
 *    releases everything and returns NULL rather than a list with holes.
 *
 * Pieces: every separator ends a piece and is not part of it; the bytes
 * between two separators form a piece even when there are none. The string
 * forms visit no empty piece after a separator in the last byte, and an
 * empty string is one empty piece. Splitting by '/':
 *
 *    ""    -> (0,0)              "a/"  -> (0,1)
 *    "/a"  -> (0,0) (1,1)        "a//b" -> (0,1) (2,0) (3,1)
 *
 * Visitors return an int: a negative value stops the split at once and
 * becomes its result; 0 or a positive value lets it go on. The visiting
 * forms copy nothing and allocate nothing for string pieces.
 *
 * Memory comes from malloc/realloc/free. Visitors are called on the calling
 * thread, from inside the split.
 */

#include "dstr.h"
#include "dstream.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A flexible array member is standard C; C++ compilers take it as an
 * extension. */
#if defined(__cplusplus) && (defined(__GNUC__) || defined(__clang__))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

typedef struct DStrList {
    int32_t count;
    DStr *items[];           /* count entries in the same heap block */
} DStrList;

#if defined(__cplusplus) && (defined(__GNUC__) || defined(__clang__))
#pragma GCC diagnostic pop
#endif

/* Visits the piece of bytes [offset, offset + length) of the string. */
typedef int (*dstr_split_fn)(void *parm, int32_t offset, int32_t length);

/* Visits a piece of a stream: offset counts the bytes of the earlier pieces
 * and separators, piece holds the bytes followed by a 0. The piece belongs
 * to the splitter and is good only during the call. */
typedef int (*dstream_split_fn)(void *parm, int32_t offset, const DStr *piece);

/*
 * Splitting strings
 * -----------------
 */

/* A new list of copies of the pieces of s separated by sep; NULL on bad
 * arguments or when memory runs out. */
DSTR_API DStrList *dstr_split(const DStr *s, unsigned char sep);

/* As dstr_split, separated by any byte of set. An empty set gives one entry
 * holding the whole of s. */
DSTR_API DStrList *dstr_split_set(const DStr *s, const DStr *set);

/* Visit the pieces of s separated by sep, the first beginning at start
 * (0 <= start <= length). DSTR_OK, DSTR_ERR on bad arguments, or the
 * visitor's negative result. */
DSTR_API int       dstr_split_each(const DStr *s, unsigned char sep, int32_t start, dstr_split_fn visit, void *parm);

/* As dstr_split_each, separated by any byte of set. An empty set visits the
 * whole of s once, at offset 0 whatever start is. */
DSTR_API int       dstr_split_set_each(const DStr *s, const DStr *set, int32_t start, dstr_split_fn visit, void *parm);

/*
 * Splitting streams
 * -----------------
 */

/* Visit the pieces of the rest of the stream separated by any byte of set
 * (an empty set: the whole rest as one piece). While the visitor runs the
 * stream stands just after the separator, so the visitor may read from it;
 * the split goes on after whatever it took. Unlike the string forms, a final
 * separator is followed by an empty last piece, and an exhausted stream
 * gives one empty piece. A read that fails for want of memory ends the
 * split as the end of the stream does, the rest left in the stream;
 * dstream_eof() tells the two apart. DSTR_OK, DSTR_ERR, or a negative result
 * of the visitor or of the push-back. */
DSTR_API int       dstream_split_set_each(DStream *stream, const DStr *set, dstream_split_fn visit, void *parm);

/*
 * Joining and releasing
 * ---------------------
 */

/* A new string holding the entries in order with sep (NULL: nothing)
 * between them, its capacity exactly length + 1. NULL for a null entry,
 * when the size leaves the 32-bit range, or when memory runs out. */
DSTR_API DStr     *dstrlist_join(const DStrList *list, const DStr *sep);

/* Destroy every entry (null ones are skipped) and release the list. */
DSTR_API int       dstrlist_destroy(DStrList *list);

#ifdef __cplusplus
}
#endif

#endif /* DSTRLIST_H */

#ifndef DSTR_H
#define DSTR_H

/*
 * dstr: growable, length-counted, binary-safe byte strings.
 *
 * A DStr owns one heap buffer of `capacity` bytes holding `length` bytes of
 * content followed by a 0 byte, so `data` can go wherever NUL-terminated text
 * is expected while the content itself may hold 0 bytes.
 *
 * Invariants of every record the library creates:
 *  - `data` is not null and 0 <= length < capacity;
 *  - after every successful operation data[length] == 0;
 *  - the buffer never shrinks; capacities chosen by the library are powers
 *    of two, at least 8 (see dstr_snap_size()), but for the exact sizes:
 *    dstr_from_text_min()'s min_capacity where it is the larger,
 *    dstr_copy()'s fallback and dstrlist_join()'s string (length + 1), and
 *    a string of dstr_format() or dstr_vformat() whose first attempt fits
 *    (the scratch's size: 2 + the larger of 16 and twice the format's
 *    length). Growth snaps them again.
 *
 * Status values: operations that change or fill a string return DSTR_OK or
 * DSTR_ERR; operations that create something return it, or NULL; searches
 * return a position or -1; orderings return DSTR_CMP_ERR on bad arguments.
 * Every operation tests its arguments first and changes nothing when a test
 * fails or memory runs out (dstr_append_text's fallback restores the old
 * content). The reads are the exception: they keep, terminated, the bytes
 * they took before memory ran out, as each one says.
 *
 * A "view record" is a DStr with capacity -1 whose data belongs to someone
 * else (dstr_view() makes one). It may be passed wherever a string is only
 * read, and never grown, written or destroyed.
 *
 * Pointers into `data` are good only until the next operation that may
 * lengthen the string: growth may move the buffer.
 *
 * Memory comes from malloc/realloc/free. The library keeps no global state,
 * never prints and never ends the process. A record may be used by one
 * thread at a time.
 *
 * The headers need C99 (or C++); the library links into a C program with
 * no C++ runtime.
 *
 * Example: standard input to standard output with CR LF line ends as LF.
 *
 *     static size_t from_file(void *buf, size_t size, size_t count, void *f)
 *     {
 *         return fread(buf, size, count, (FILE *)f);
 *     }
 *
 *     DStr *s = dstr_read(from_file, stdin);          // NULL: no memory
 *     DStr crlf = dstr_view("\r\n", 2), lf = dstr_view("\n", 1);
 *     if (s == NULL || dstr_replace_all(s, &crlf, &lf, 0) != DSTR_OK) {
 *         dstr_destroy(s);                             // refuses NULL
 *         return -1;
 *     }
 *     fwrite(s->data, 1, (size_t)s->length, stdout);   // 0 bytes included
 *     dstr_destroy(s);
 */

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "dstr_export.h"
#include "dstr_version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DStr {
    int32_t capacity;        /* bytes allocated for data, terminator included; -1 in a view record */
    int32_t length;          /* content bytes, terminator not counted */
    unsigned char *data;     /* data[length] == 0 after every successful operation */
} DStr;

#define DSTR_OK       0
#define DSTR_ERR     (-1)
#define DSTR_CMP_ERR (-32768)

/* Block reader, shaped like fread: store up to count elements of size bytes
 * at buffer and return how many were stored. */
typedef size_t (*dstr_read_fn)(void *buffer, size_t size, size_t count, void *parm);

/* Character reader: the next byte (0..255), or a negative value at the end. */
typedef int (*dstr_getc_fn)(void *parm);

/* A set of byte values: byte v is bit (v % 32) of words[v / 32]. */
typedef struct CharSet { uint32_t words[8]; } CharSet;

#if defined(__GNUC__) || defined(__clang__)
#define DSTR_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define DSTR_PRINTF(fmt_index, first_arg)
#endif

/*
 * Version
 * -------
 *
 * DSTR_VERSION_MAJOR, _MINOR, _PATCH and DSTR_VERSION_STRING give the
 * version of the headers; the major number changes only when the
 * interface does.
 */

/* The version of the library linked, "major.minor.patch". */
DSTR_API const char *dstr_version(void);

/*
 * Storage
 * -------
 */

/* The smallest power of two above n, at least 8. For n >= 2^30 the result
 * (2^31) does not fit and comes out as INT32_MIN. */
DSTR_API int32_t dstr_snap_size(int32_t n);

/* Make room for n content bytes and a terminator: on success capacity > n.
 * Does nothing when n < capacity. DSTR_ERR for n <= 0, for a view record,
 * for growth to an n of 2^30 or more (its snapped size does not fit) and
 * when memory runs out; the record is then unchanged. */
DSTR_API int     dstr_reserve(DStr *s, int32_t n);

/* A new string holding a copy of NUL-terminated text. NULL for a NULL
 * text, for a text of 2^30 - 1 bytes or more (its snapped capacity, 2^31,
 * cannot be described), or when memory runs out. */
DSTR_API DStr   *dstr_from_text(const char *text);

/* As dstr_from_text, with a capacity of at least min_capacity (used as
 * given, not snapped). The text's limit is the same. */
DSTR_API DStr   *dstr_from_text_min(int32_t min_capacity, const char *text);

/* A new string holding a copy of len bytes, 0 bytes included. NULL for
 * NULL bytes, a negative len, a len of 2^30 - 1 or more, or when memory
 * runs out. */
DSTR_API DStr   *dstr_from_block(const void *bytes, int32_t len);

/* A new string with the content of s (a view record is accepted). Falls back
 * to an exact-size buffer when the snapped one cannot be had. */
DSTR_API DStr   *dstr_copy(const DStr *s);

/* Release the string and its buffer. The record is overwritten (length -1,
 * capacity -767, data NULL) before it is freed. Refuses view records. */
DSTR_API int     dstr_destroy(DStr *s);

/* A new NUL-terminated copy of the content with each 0 byte replaced by
 * replacement. Release it with dstr_free_text(). */
DSTR_API char   *dstr_to_text(const DStr *s, unsigned char replacement);

/* Release text returned by dstr_to_text(). */
DSTR_API int     dstr_free_text(char *text);

/* A view record over len bytes the caller owns, to pass them where a
 * string is only read: dstr_view(buf, n) in a local, then &view. Nothing
 * is copied or allocated; the bytes must outlive the view and need no 0
 * after them. Never grow, write or destroy it. */
static inline DStr dstr_view(const void *bytes, int32_t len)
{
    DStr v;
    v.capacity = -1;
    v.length = len;
    /* data is not const only because the record also serves owners; the
     * casts keep -Wcast-qual and -Wold-style-cast quiet in callers. */
#ifdef __cplusplus
    v.data = static_cast<unsigned char *>(const_cast<void *>(bytes));
#else
    v.data = (unsigned char *)(uintptr_t)bytes;
#endif
    return v;
}

/*
 * Reading from callbacks
 * ----------------------
 */

/* A new string holding everything fn delivers, read in requests of 16, 16,
 * 32, ... 1024, 1024, ... bytes until a request comes back short. Every
 * request has room made for it first, so the largest string a read makes
 * is 2^30 - 1025 bytes, just under 1 GiB: a source of 2^30 - 1024 bytes or
 * more gives NULL, as a NULL fn or a lack of memory do. */
DSTR_API DStr   *dstr_read(dstr_read_fn fn, void *parm);

/* As dstr_read, appending to s. When the room for a request cannot be had
 * (no memory, or a capacity past 2^30), DSTR_ERR with the bytes read so far
 * kept. A reader that returns more than it was asked for ends the read with
 * DSTR_ERR, the bytes before that call kept. */
DSTR_API int     dstr_read_append(DStr *s, dstr_read_fn fn, void *parm);

/* A new string holding the bytes up to and including terminator; NULL at
 * the end of the source. */
DSTR_API DStr   *dstr_gets(dstr_getc_fn fn, void *parm, unsigned char terminator);

/* As dstr_gets, appending to s. A reader result above 255 ends the read
 * with DSTR_ERR, the bytes before it kept; so does a lack of memory, which
 * loses the byte in hand. */
DSTR_API int     dstr_gets_append(DStr *s, dstr_getc_fn fn, void *parm, unsigned char terminator);

/*
 * Assignment, concatenation and substrings
 * ----------------------------------------
 */

/* Append src (which may be s itself or lie inside s) to s. */
DSTR_API int     dstr_append(DStr *s, const DStr *src);

/* Append the byte in the low 8 bits of c. */
DSTR_API int     dstr_append_char(DStr *s, int c);

/* Append NUL-terminated text, copying first and measuring only what does
 * not fit. Text inside s's own buffer is appended as a string would be. */
DSTR_API int     dstr_append_text(DStr *s, const char *text);

/* Append n bytes, 0 bytes included. */
DSTR_API int     dstr_append_block(DStr *s, const void *bytes, int32_t n);

/* Replace the content of s with that of src. */
DSTR_API int     dstr_assign(DStr *s, const DStr *src);

/* Replace the content of s with the range [pos, pos + len) of src, clamped
 * to src. */
DSTR_API int     dstr_assign_mid(DStr *s, const DStr *src, int32_t pos, int32_t len);

/* A new string holding the range [pos, pos + len) of src, clamped to src. */
DSTR_API DStr   *dstr_mid(const DStr *src, int32_t pos, int32_t len);

/* Remove the range [pos, pos + len), clamped to the string. DSTR_ERR for a
 * negative len or a range that ends before 0. */
DSTR_API int     dstr_delete(DStr *s, int32_t pos, int32_t len);

/*
 * Comparison and equality
 * -----------------------
 *
 * These only read: a record needs a non-NULL pointer, non-NULL data and a
 * length >= 0; its capacity plays no part. a and b may be the same record.
 *
 * Orderings return a negative value when a orders before b, 0 when the two
 * count as equal, a positive value when a orders after b, and DSTR_CMP_ERR
 * (-32768, outside every ordering's range) on bad arguments. They take
 * bytes as signed 8-bit values, so 128..255 order below 0 and below every
 * ASCII byte, and they stop with 0 at the first position where both hold a
 * NUL: what follows, the lengths included, is not looked at. The nocase
 * forms fold 'A'..'Z' to 'a'..'z' and nothing else, so there the six bytes
 * between 'Z' and 'a' order below every letter, while in the exact forms
 * they lie between the upper and the lower case letters.
 *
 * Equality tests return 1 (equal), 0 (not) or DSTR_ERR (-1, bad arguments):
 * test for 1. They do not stop at a NUL: strings that differ only after a
 * common NUL order as 0 and yet are not equal.
 */

/* The difference of the first pair of bytes that differ (-255..255); 0 at
 * a common NUL or for equal strings; when one is a prefix of the other, 1
 * if a is the longer and -1 if b is, whatever the next byte is. */
DSTR_API int     dstr_compare(const DStr *a, const DStr *b);

/* As dstr_compare over at most the first n bytes of each: 0 when those
 * agree, and 0 for any n <= 0 (a negative n is no error here). Two records
 * over the same buffer are not compared byte by byte but by their lengths
 * alone, each cut to n: "a", NUL, "b" against its own first two bytes gives
 * 1 for n = 10, where dstr_compare gives 0. */
DSTR_API int     dstr_compare_n(const DStr *a, const DStr *b, int32_t n);

/* As dstr_compare with both bytes folded. A prefix orders by the other
 * string's next byte, folded: its signed value when a is the longer, its
 * negation when b is. So "abc" against "ab" gives 99 ('c'), "ab" against
 * "ab" and 128 gives 128, and "ab" against "ab" and NUL gives 0. */
DSTR_API int     dstr_compare_nocase(const DStr *a, const DStr *b);

/* As dstr_compare_nocase over at most the first n bytes of each, a prefix
 * within them ordered by the other string's next byte; 0 when n == 0, but
 * DSTR_CMP_ERR for a negative n, unlike dstr_compare_n. Records over the
 * same buffer are not compared byte by byte either: when their lengths cut
 * to n differ, the longer one's next byte decides ('b' in the example of
 * dstr_compare_n). */
DSTR_API int     dstr_compare_nocase_n(const DStr *a, const DStr *b, int32_t n);

/* 1 when a and b hold the same bytes, 0 bytes included. */
DSTR_API int     dstr_equal(const DStr *a, const DStr *b);

/* As dstr_equal with ASCII letters folded: "ABC" equals "abc", but '['
 * does not equal '{', nor byte 201 byte 233. */
DSTR_API int     dstr_equal_nocase(const DStr *a, const DStr *b);

/* 1 when a holds exactly the bytes of text before its terminator, so a
 * string holding a NUL never equals a text; DSTR_ERR also for a NULL text.
 * No folding. */
DSTR_API int     dstr_equal_text(const DStr *a, const char *text);

/*
 * Searching
 * ---------
 *
 * Searches return a position or -1 (nothing found, or bad arguments).
 */

/* First position >= pos at which needle occurs. */
DSTR_API int32_t dstr_find(const DStr *s, int32_t pos, const DStr *needle);

/* Last position <= pos at which needle occurs wholly inside s. */
DSTR_API int32_t dstr_find_last(const DStr *s, int32_t pos, const DStr *needle);

/* First / last position of the byte in the low 8 bits of ch. */
DSTR_API int32_t dstr_find_char(const DStr *s, int ch);
DSTR_API int32_t dstr_find_last_char(const DStr *s, int ch);

/* First position >= pos whose byte is (not) one of the bytes of chars. */
DSTR_API int32_t dstr_find_in_set(const DStr *s, int32_t pos, const DStr *chars);
DSTR_API int32_t dstr_find_not_in_set(const DStr *s, int32_t pos, const DStr *chars);

/* Last position <= pos whose byte is (not) one of the bytes of chars. */
DSTR_API int32_t dstr_find_last_in_set(const DStr *s, int32_t pos, const DStr *chars);
DSTR_API int32_t dstr_find_last_not_in_set(const DStr *s, int32_t pos, const DStr *chars);

/* Fill set with the bytes of chars; fails on an empty chars, set untouched. */
DSTR_API int     charset_build(CharSet *set, const DStr *chars);

/* Make members of exactly the bytes that were not. */
DSTR_API void    charset_invert(CharSet *set);

/* True when byte v is a member. */
static inline bool charset_contains(const CharSet *set, unsigned char v)
{
    return (set->words[v >> 5] >> (v & 31)) & 1u;
}

/* First i in [pos, length) whose byte is a member, or -1. No validation. */
DSTR_API int32_t charset_scan_forward(const unsigned char *data, int32_t length, int32_t pos, const CharSet *set);

/* Last i in [0, pos] whose byte is a member, or -1. No validation. */
DSTR_API int32_t charset_scan_backward(const unsigned char *data, int32_t pos, const CharSet *set);

/*
 * Positional editing
 * ------------------
 *
 * Positions may lie beyond the end: the gap is filled with the low 8 bits
 * of fill.
 */

/* Overwrite bytes from pos with src (NULL: only pad to pos). */
DSTR_API int     dstr_set_at(DStr *s, int32_t pos, const DStr *src, int fill);

/* Insert src at pos. */
DSTR_API int     dstr_insert(DStr *s, int32_t pos, const DStr *src, int fill);

/* Replace the range [pos, pos + len) with src. */
DSTR_API int     dstr_replace(DStr *s, int32_t pos, int32_t len, const DStr *src, int fill);

/* Insert count copies of the fill byte at pos. */
DSTR_API int     dstr_insert_fill(DStr *s, int32_t pos, int32_t count, int fill);

/* Repeat the content cyclically to length n, or cut it to n. */
DSTR_API int     dstr_repeat_to(DStr *s, int32_t n);

/*
 * Find and replace all
 * --------------------
 */

/* Replace every occurrence of find at or after pos by repl, left to right,
 * never overlapping and never searching inserted bytes again; an empty
 * repl deletes them. DSTR_ERR for an empty find or a negative pos; a pos
 * past the last place find could start is DSTR_OK with nothing done. */
DSTR_API int     dstr_replace_all(DStr *s, const DStr *find, const DStr *repl, int32_t pos);

/*
 * Case and white space
 * --------------------
 *
 * Only ASCII letters have case; white space is bytes 9 to 13 and 32.
 */

DSTR_API int     dstr_to_upper(DStr *s);
DSTR_API int     dstr_to_lower(DStr *s);
DSTR_API int     dstr_trim_left(DStr *s);
DSTR_API int     dstr_trim_right(DStr *s);
DSTR_API int     dstr_trim(DStr *s);

/*
 * Formatted construction
 * ----------------------
 *
 * The format language is vsnprintf's, with one exception: a format holding
 * an n conversion in any form (%n, %hhn, %ln, %zn, %5n, %1$n, ...) is
 * refused before anything is formatted, since it would store through a
 * pointer among the values; "%%n" is text. A formatter error (a wide
 * character with no encoding in the locale, say) fails the call too. On
 * failure nothing is created and s is left unchanged.
 */

/* A new string holding the vsnprintf-formatted text. */
DSTR_API DStr   *dstr_format(const char *fmt, ...) DSTR_PRINTF(1, 2);

/* Append the vsnprintf-formatted text to s; the arguments may point into s. */
DSTR_API int     dstr_format_append(DStr *s, const char *fmt, ...) DSTR_PRINTF(2, 3);

/* dstr_format and dstr_format_append over a va_list, for callers that wrap
 * them. The values are read through copies of ap; as after vsnprintf, the
 * caller ends ap with va_end and does not read it again. */
DSTR_API DStr   *dstr_vformat(const char *fmt, va_list ap) DSTR_PRINTF(1, 0);
DSTR_API int     dstr_vformat_append(DStr *s, const char *fmt, va_list ap) DSTR_PRINTF(2, 0);

#ifdef __cplusplus
}
#endif

#endif /* DSTR_H */

/* The headers as a C program sees them: compiled as C11, and again as
 * strict C99, calling through the plain C interface. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "dstr.h"
#include "dstream.h"
#include "dstrlist.h"

/* Each function returns 0 on success, or otherwise the number of the step that failed first. */
int c_api_storage(void);
int c_api_stream_split(void);
int c_api_view_version_format(void);

int c_api_storage(void)
{
    DStr *s = dstr_from_text("c");
    if (s == NULL)
        return 1;
    if (dstr_reserve(s, 20) != DSTR_OK || s->capacity != 32)
        return 2;
    /* The text is a separate allocation, so the comparison result is kept in same before the text
       is released. */
    char *t = dstr_to_text(s, '?');
    int same = t != NULL && strcmp(t, "c") == 0;
    dstr_free_text(t);
    if (!same)
        return 3;
    /* A zeroed set is a valid empty one, without a call to charset_build. */
    CharSet set = {{0}};
    if (charset_contains(&set, 'a'))
        return 4;
    return dstr_destroy(s) == DSTR_OK ? 0 : 5;
}

struct c_source {
    const char *bytes;
    size_t left;
};

/* Follows fread: it returns whole items, and 0 once the source is used up. The size test avoids
   dividing by zero. */
static size_t c_read(void *buffer, size_t size, size_t count, void *parm)
{
    struct c_source *src = (struct c_source *)parm;
    size_t n = count * size < src->left ? count * size : src->left;
    memcpy(buffer, src->bytes, n);
    src->bytes += n;
    src->left -= n;
    return size == 0 ? 0 : n / size;
}

int c_api_stream_split(void)
{
    /* 12 counts "one,two\n" (8) and "rest" (4), leaving out the literal's terminator. */
    struct c_source src = {"one,two\nrest", 12};
    DStream *stream = dstream_open(c_read, &src);
    DStr *line = dstr_from_text("");
    if (stream == NULL || line == NULL)
        return 1;
    if (dstream_read_line(line, stream, '\n') != DSTR_OK || strcmp((char *)line->data, "one,two\n") != 0)
        return 2;
    /* The line keeps its '\n'; without this cut the second piece would be "two\n". */
    line->data[--line->length] = 0;

    DStrList *list = dstr_split(line, ',');
    if (list == NULL || list->count != 2 || strcmp((char *)list->items[1]->data, "two") != 0)
        return 3;
    DStr *sep = dstr_from_text(" + ");
    DStr *joined = dstrlist_join(list, sep);
    int same = joined != NULL && strcmp((char *)joined->data, "one + two") == 0;
    dstr_destroy(joined);
    dstr_destroy(sep);
    if (dstrlist_destroy(list) != DSTR_OK || !same)
        return 4;

    /* Asking for 100 bytes with 4 left is a success that gives those 4 and reaches the end. */
    if (dstream_read(line, stream, 100) != DSTR_OK || strcmp((char *)line->data, "rest") != 0 ||
        dstream_eof(stream) != 1)
        return 5;
    dstr_destroy(line);
    /* Closing hands back the pointer given to dstream_open. */
    return dstream_close(stream) == &src ? 0 : 6;
}

/* A C caller's own formatting function over the va_list form. */
static DStr *c_format(const char *fmt, ...) DSTR_PRINTF(1, 2);
static DStr *c_format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    DStr *s = dstr_vformat(fmt, ap);
    va_end(ap);
    return s;
}

int c_api_view_version_format(void)
{
    if (strcmp(dstr_version(), DSTR_VERSION_STRING) != 0)
        return 1;
    const char bytes[] = "key=value";
    /* The view covers "key" with no terminator after it, so the append must go by length. */
    DStr key = dstr_view(bytes, 3);
    DStr *s = c_format("%s:%d", "n", DSTR_VERSION_MAJOR);
    if (s == NULL || dstr_append(s, &key) != DSTR_OK)
        return 2;
    char want[32];
    /* Built from the same macro as the formatted string, so a new major version needs no change
       here. */
    sprintf(want, "n:%dkey", DSTR_VERSION_MAJOR);
    int same = strcmp((char *)s->data, want) == 0;
    dstr_destroy(s);
    return same ? 0 : 3;
}

/* The headers as a C program sees them: compiled as C11, calling through
 * the plain C interface. */
#include <string.h>

#include "dstr.h"
#include "dstream.h"
#include "dstrlist.h"

int c_api_storage(void);
int c_api_stream_split(void);

int c_api_storage(void)
{
    DStr *s = dstr_from_text("c");
    if (s == NULL)
        return 1;
    if (dstr_reserve(s, 20) != DSTR_OK || s->capacity != 32)
        return 2;
    char *t = dstr_to_text(s, '?');
    int same = t != NULL && strcmp(t, "c") == 0;
    dstr_free_text(t);
    if (!same)
        return 3;
    CharSet set = {{0}};
    if (charset_contains(&set, 'a'))
        return 4;
    return dstr_destroy(s) == DSTR_OK ? 0 : 5;
}

struct c_source {
    const char *bytes;
    size_t left;
};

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
    struct c_source src = {"one,two\nrest", 12};
    DStream *stream = dstream_open(c_read, &src);
    DStr *line = dstr_from_text("");
    if (stream == NULL || line == NULL)
        return 1;
    if (dstream_read_line(line, stream, '\n') != DSTR_OK || strcmp((char *)line->data, "one,two\n") != 0)
        return 2;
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

    if (dstream_read(line, stream, 100) != DSTR_OK || strcmp((char *)line->data, "rest") != 0 ||
        dstream_eof(stream) != 1)
        return 5;
    dstr_destroy(line);
    return dstream_close(stream) == &src ? 0 : 6;
}

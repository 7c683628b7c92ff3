#include "transfers.h"

#include <cstdlib>
#include <cstring>

#include "dovo_main.h"
#include "dstr.h"
#include "huge_pages.h"
#include "messages.h"
#include "winutil.h"

namespace {

// A source being read, and how much of it has come so far.
struct Source {
    FILE *file;
    size_t read;
    size_t next_advice;  // when to advise huge pages for the string's buffer again
};

// From here on a text's buffer is worth huge pages; each time the text
// doubles again, its buffer has grown (and may have moved), and is advised
// once more.
constexpr size_t kHugeFrom = 1024 * 1024;

size_t read_stream(void *buffer, size_t size, size_t count, void *parm)
{
    Source *src = static_cast<Source *>(parm);
    if (src->read >= src->next_advice) {
        advise_huge_pages(buffer);
        src->next_advice = 2 * src->read;
    }
    size_t n = fread(buffer, size, count, src->file);
    src->read += n * size;
    return n;
}

// The source's buffer. The library asks its reader for at most 1 KiB at a
// time: through stdio's default buffer of 4 KiB that would be a read(2) for
// every 4 KiB of a large text. Only what a read fills is ever touched.
constexpr size_t kSourceBuffer = 256 * 1024;

}  // namespace

DStr *read_whole(FILE *stream)
{
    static char buffer[kSourceBuffer];  // one source at a time, nothing read from it yet
    setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    Source src = {stream, 0, kHugeFrom};
    DStr *s = dstr_read(read_stream, &src);
    if (s != nullptr && ferror(stream)) {
        dstr_destroy(s);
        s = nullptr;
    }
    return s;
}

namespace {

// The string's bytes and its terminator.
int place(const DStr *s)
{
    return clip_set_text(s->data, s->length + 1);
}

}  // namespace

int copy_stdin(FILE *in, FILE *err)
{
    DStr *s = read_whole(in);
    if (s == nullptr) {
        say_unreadable_stdin(err);
        return DOVO_STDIN_FAILED;
    }
    int status = place(s);
    dstr_destroy(s);
    return status;
}

int copy_file(const char *name, FILE *err)
{
    FILE *f = fopen(name, "r");
    if (f == nullptr) {
        say_unreadable_file(err, name);
        return DOVO_BAD_SOURCE;
    }
    DStr *s = read_whole(f);
    if (s == nullptr) {
        fclose(f);
        say_unreadable_file(err, name);
        return DOVO_BAD_SOURCE;
    }
    int status = place(s);
    dstr_destroy(s);
    fclose(f);
    return status;
}

int copy_data(const char *data)
{
    return clip_set_text(data, static_cast<int32_t>(strlen(data) + 1));
}


#include "transfers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "clip_command.h"
#include "copy_source.h"
#include "dovo_main.h"
#include "dstr.h"
#include "messages.h"
#include "trace.h"
#include "winutil.h"

#ifdef _WIN32
namespace {

size_t read_stream(void *buffer, size_t size, size_t count, void *stream)
{
    return fread(buffer, size, count, static_cast<FILE *>(stream));
}

}  // namespace

DStr *read_whole(FILE *stream)
{
    // The library asks its reader for at most 1 KiB at a time: through
    // stdio's default buffer of 4 KiB that would be a read for every 4 KiB
    // of a large text.
    static char buffer[256 * 1024];  // one source at a time, nothing read from it yet
    setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    DStr *s = dstr_read(read_stream, stream);
    if (s != nullptr && ferror(stream)) {
        dstr_destroy(s);
        s = nullptr;
    }
    return s;
}
#endif

namespace {

// The source read whole, and placed; false when it could not be read. A
// large file is read while the display is reached, and the clipboard is
// touched only once the read is whole: a source that cannot be read
// leaves it as it was, whether or not the display could be reached.
bool place_source(FILE *f, int *status)
{
    CopyText t;
    clip_command::Opening ahead = {false, false};
    bool read;
#ifdef __linux__
    CopyRead beside;
    if (begin_copy_read(f, &beside)) {
        ahead = clip_command::open_ahead();
        read = finish_copy_read(&beside, &t);
    } else {
        read = read_copy_source(f, &t);
    }
#else
    read = read_copy_source(f, &t);
#endif
    if (!read) {
        int error = errno;  // for the message's trace
        clip_command::drop_opening(&ahead);
        errno = error;
        return false;
    }
    *status = clip_command::set_text(t.text, t.len, &ahead);
    trace::line("copy: %zu bytes, status %d", t.len, *status);
    release_copy_text(&t);
    return true;
}

}  // namespace

int copy_stdin(FILE *in, FILE *err)
{
    int status;
    if (!place_source(in, &status)) {
        trace::line("copy: standard input could not be read: %s", strerror(errno));
        say_unreadable_stdin(err);
        return DOVO_STDIN_FAILED;
    }
    return status;
}

int copy_file(const char *name, FILE *err)
{
    FILE *f = fopen(name, "r");
    if (f != nullptr)
        trace::keep_out_of(fileno(f));
    int status;
    bool read = f != nullptr && place_source(f, &status);
    if (f != nullptr)
        fclose(f);
    if (!read) {
        trace::line("copy: the file could not be read: %s", strerror(errno));
        say_unreadable_file(err, name);
        return DOVO_BAD_SOURCE;
    }
    return status;
}

int copy_data(const char *data)
{
    size_t len = strlen(data);
    int status = clip_command::set_text(data, len);
    trace::line("copy: %zu bytes, status %d", len, status);
    return status;
}


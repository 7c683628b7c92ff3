// The buffered reader stream: lines, lines ended by any byte of a set and
// counted reads over a caller's block reader, with push-back and peeking.
#include <cstdlib>
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"
#include "dstr_scan.h"
#include "dstream.h"

using dstr_detail::add_ok;
using dstr_detail::editable;
using dstr_detail::fillable;
using dstr_detail::InSet;
using dstr_detail::nonempty;
using dstr_detail::OneByte;
using dstr_detail::scan_to;

namespace {

bool has_buffer(const DStream *stream)
{
    return stream != nullptr && stream->buffer != nullptr;
}

// Room in the buffer for a block of chunk bytes and the byte after it, where
// the scans put their sentinel.
bool reserve_chunk(DStr *buffer, int32_t chunk)
{
    int32_t n;
    return add_ok(chunk, 1, &n) && dstr_reserve(buffer, n) == DSTR_OK;
}

void make_empty(DStr *s)
{
    s->length = 0;
    s->data[0] = 0;
}

// The plain reads make room in the buffer before they empty s, so that a
// failure there leaves s as it was.
bool begin_plain(DStr *s, DStream *stream)
{
    if (!reserve_chunk(stream->buffer, stream->chunk_size))
        return false;
    make_empty(s);
    return true;
}

int result_of(const DStr *s)
{
    return s->length > 0 ? DSTR_OK : DSTR_ERR;
}

// Appends the bytes up to and including the first byte that `ends` accepts.
// `sentinel` is such a byte; the stream leaves it just past the bytes it
// scans. The scans are bounded all the same, so that a single terminator
// byte goes to memchr.
template <class Match>
int read_line_append(DStr *s, DStream *stream, const Match &ends, unsigned char sentinel)
{
    DStr *buf = stream->buffer;
    const int32_t chunk = stream->chunk_size;
    const int32_t held = buf->length;
    if (!reserve_chunk(buf, chunk))
        return DSTR_ERR;

    unsigned char *p = buf->data;
    p[held] = sentinel;
    const int32_t i = scan_to(p, 0, held, ends);
    p[held] = 0;

    if (i < held) {
        DStr line = dstr_view(p, i + 1);
        if (dstr_append(s, &line) != DSTR_OK)
            return DSTR_ERR;
        dstr_delete(buf, 0, i + 1);
        return DSTR_OK;
    }

    DStr rest = dstr_view(p, held);
    if (dstr_append(s, &rest) != DSTR_OK)
        return DSTR_ERR;
    // These bytes are s's now: whatever fails below must not hand them out
    // a second time.
    make_empty(buf);

    for (;;) {
        int32_t want;
        if (!add_ok(s->length, chunk, &want) || !add_ok(want, 1, &want) ||
            dstr_reserve(s, want) != DSTR_OK) {
            // s keeps the part of the line taken so far, counted and
            // terminated; an append read goes on with the rest.
            s->data[s->length] = 0;
            return DSTR_ERR;
        }
        // The reader fills s's free room directly.
        unsigned char *q = s->data + s->length;
        size_t k = stream->read_fn(q, 1, static_cast<size_t>(chunk), stream->parm);
        if (k > static_cast<size_t>(chunk)) {
            q[0] = 0;  // the source broke its contract: drop this call's bytes
            return DSTR_ERR;
        }
        if (k == 0) {
            q[0] = 0;
            stream->at_end = 1;
            return result_of(s);
        }
        const int32_t got = static_cast<int32_t>(k);
        q[got] = sentinel;
        const int32_t j = scan_to(q, 0, got, ends);
        if (j < got) {
            // Only the bytes after the terminator are copied, into the
            // buffer, which has room for a whole chunk.
            const int32_t after = got - j - 1;
            std::memcpy(buf->data, q + j + 1, static_cast<size_t>(after));
            buf->length = after;
            buf->data[after] = 0;
            s->length += j + 1;
            s->data[s->length] = 0;
            return DSTR_OK;
        }
        s->length += got;
    }
}

}  // namespace

extern "C" {

DStream *dstream_open(dstr_read_fn read_fn, void *parm)
{
    if (read_fn == nullptr)
        return nullptr;
    auto *stream = static_cast<DStream *>(std::malloc(sizeof(DStream)));
    if (stream == nullptr)
        return nullptr;
    stream->parm = parm;
    // Without a buffer the stream still exists and can be closed; every
    // operation that needs the buffer refuses it.
    stream->buffer = dstr_from_text("");
    stream->chunk_size = 1024;
    stream->at_end = 0;
    stream->read_fn = read_fn;
    return stream;
}

int32_t dstream_chunk_size(DStream *stream, int32_t n)
{
    if (stream == nullptr || n < 0)
        return DSTR_ERR;
    int32_t old = stream->chunk_size;
    if (n > 0)
        stream->chunk_size = n;
    return old;
}

int dstream_eof(const DStream *stream)
{
    if (stream == nullptr || stream->read_fn == nullptr || stream->buffer == nullptr)
        return DSTR_ERR;
    return stream->at_end && stream->buffer->length == 0 ? 1 : 0;
}

void *dstream_close(DStream *stream)
{
    if (stream == nullptr)
        return nullptr;
    stream->read_fn = nullptr;
    if (stream->buffer != nullptr)
        dstr_destroy(stream->buffer);
    stream->buffer = nullptr;
    stream->at_end = 1;
    void *parm = stream->parm;
    stream->parm = nullptr;
    std::free(stream);
    return parm;
}

int dstream_read_line_append(DStr *s, DStream *stream, unsigned char term)
{
    if (!has_buffer(stream) || !fillable(s))
        return DSTR_ERR;
    return read_line_append(s, stream, OneByte{term}, term);
}

int dstream_read_line(DStr *s, DStream *stream, unsigned char term)
{
    if (!has_buffer(stream) || !fillable(s))
        return DSTR_ERR;
    if (!begin_plain(s, stream))
        return DSTR_ERR;
    return dstream_read_line_append(s, stream, term);
}

int dstream_read_line_set_append(DStr *s, DStream *stream, const DStr *set)
{
    if (!has_buffer(stream) || !fillable(s) || !nonempty(set))
        return DSTR_ERR;
    if (set->length == 1)
        return dstream_read_line_append(s, stream, set->data[0]);
    InSet ends;
    if (charset_build(&ends.set, set) != DSTR_OK)
        return DSTR_ERR;
    return read_line_append(s, stream, ends, set->data[0]);
}

int dstream_read_line_set(DStr *s, DStream *stream, const DStr *set)
{
    if (!has_buffer(stream) || !fillable(s) || !nonempty(set))
        return DSTR_ERR;
    if (set->length == 1)
        return dstream_read_line(s, stream, set->data[0]);
    if (!begin_plain(s, stream))
        return DSTR_ERR;
    return dstream_read_line_set_append(s, stream, set);
}

int dstream_read_append(DStr *s, DStream *stream, int32_t n)
{
    if (!has_buffer(stream) || !fillable(s) || n <= 0)
        return DSTR_ERR;
    int32_t goal;
    if (!add_ok(s->length, n, &goal))
        return DSTR_ERR;
    DStr *buf = stream->buffer;
    const int32_t chunk = stream->chunk_size;
    if (!reserve_chunk(buf, chunk))
        return DSTR_ERR;

    int32_t b = buf->length;
    for (;;) {
        int32_t missing = goal - s->length;
        if (b >= missing) {
            DStr part = dstr_view(buf->data, missing);
            if (dstr_append(s, &part) != DSTR_OK)
                return DSTR_ERR;
            dstr_delete(buf, 0, missing);
            return DSTR_OK;
        }
        DStr all = dstr_view(buf->data, b);
        if (dstr_append(s, &all) != DSTR_OK)
            return DSTR_ERR;
        // Never ask for more than is missing, so that a read the source can
        // satisfy leaves nothing of its own in the buffer.
        missing -= b;
        size_t m = static_cast<size_t>(missing < chunk ? missing : chunk);
        size_t k = stream->read_fn(buf->data, 1, m, stream->parm);
        if (k > m) {
            make_empty(buf);  // the source broke its contract: drop this call's bytes
            return DSTR_ERR;
        }
        b = static_cast<int32_t>(k);
        buf->length = b;
        buf->data[b] = 0;
        if (b == 0) {
            stream->at_end = 1;
            return result_of(s);
        }
    }
}

int dstream_read(DStr *s, DStream *stream, int32_t n)
{
    if (!has_buffer(stream) || !fillable(s) || n <= 0)
        return DSTR_ERR;
    if (!begin_plain(s, stream))
        return DSTR_ERR;
    return dstream_read_append(s, stream, n);
}

int dstream_unread(DStream *stream, const DStr *s)
{
    if (!has_buffer(stream))
        return DSTR_ERR;
    // Position 0 never needs the fill byte.
    return dstr_insert(stream->buffer, 0, s, '?');
}

int dstream_peek(DStr *s, const DStream *stream)
{
    if (!has_buffer(stream) || !editable(s))
        return DSTR_ERR;
    // A failed append leaves s's bytes alone: restoring the length undoes
    // the emptying.
    int32_t old = s->length;
    s->length = 0;
    int rc = dstr_append(s, stream->buffer);
    if (rc != DSTR_OK)
        s->length = old;
    return rc;
}

}  // extern "C"

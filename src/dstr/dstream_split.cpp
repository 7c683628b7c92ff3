// Splitting the bytes of a reader stream at separator bytes, handing each
// piece to a visitor while the stream stands just after its separator.
#include "dstr.h"
#include "dstr_internal.h"
#include "dstream.h"
#include "dstrlist.h"

using dstr_detail::add_ok;
using dstr_detail::separators;

namespace {

// Bytes gathered from the stream per step.
constexpr int32_t kStep = 256;

int visit_last(dstream_split_fn visit, void *parm, int32_t offset, const DStr *piece)
{
    int rc = visit(parm, offset, piece);
    return rc > 0 ? DSTR_OK : rc;
}

int split_stream(DStream *stream, const DStr *set, dstream_split_fn visit, void *parm, DStr *piece)
{
    if (set->length == 0) {
        int32_t before;
        do {
            before = piece->length;
            dstream_read_append(piece, stream, kStep);
        } while (piece->length > before);
        return visit_last(visit, parm, 0, piece);
    }

    CharSet seps;
    if (charset_build(&seps, set) != DSTR_OK)
        return DSTR_ERR;
    int32_t offset = 0;
    int32_t i = 0;
    for (;;) {
        if (i >= piece->length) {
            // A read that fails counts as the end: what was gathered is the
            // last piece.
            dstream_read_append(piece, stream, kStep);
            if (i >= piece->length)
                return visit_last(visit, parm, offset, piece);
        }
        if (!charset_contains(&seps, piece->data[i])) {
            ++i;
            continue;
        }
        // Give back what was read past the separator, so that the visitor
        // finds the stream exactly after it.
        DStr ahead = dstr_view(piece->data + i + 1, piece->length - i - 1);
        int rc = dstream_unread(stream, &ahead);
        if (rc < 0)
            return rc;
        piece->length = i;
        piece->data[i] = 0;
        rc = visit(parm, offset, piece);
        if (rc < 0)
            return rc;
        if (!add_ok(offset, i + 1, &offset))
            return DSTR_ERR;  // offsets past 2^31 cannot be told to the visitor
        piece->length = 0;
        piece->data[0] = 0;
        i = 0;
    }
}

}  // namespace

extern "C" {

int dstream_split_set_each(DStream *stream, const DStr *set, dstream_split_fn visit, void *parm)
{
    if (visit == nullptr || stream == nullptr || stream->read_fn == nullptr || !separators(set))
        return DSTR_ERR;
    DStr *piece = dstr_from_text("");
    if (piece == nullptr)
        return DSTR_ERR;
    int rc = split_stream(stream, set, visit, parm, piece);
    dstr_destroy(piece);
    return rc;
}

}  // extern "C"

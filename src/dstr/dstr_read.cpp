// Filling a string from a caller's block reader or character reader.
#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::fillable;

namespace {

// A new string that fill(s) fills from empty; NULL when it cannot be made
// or fill refuses what it got.
template <class Fill>
DStr *new_filled(Fill fill)
{
    DStr *s = dstr_from_text("");
    if (s != nullptr && !fill(s)) {
        dstr_destroy(s);
        s = nullptr;
    }
    return s;
}

}  // namespace

extern "C" {

int dstr_read_append(DStr *s, dstr_read_fn fn, void *parm)
{
    if (!fillable(s) || fn == nullptr)
        return DSTR_ERR;

    const int32_t start = s->length;
    int32_t i = start;
    int32_t goal;
    if (!dstr_detail::add_ok(i, 16, &goal))
        return DSTR_ERR;
    for (;;) {
        int32_t next;
        if (!dstr_detail::add_ok(goal, 1, &next) || dstr_reserve(s, next) != DSTR_OK) {
            // Terminate what the reader delivered; before that, touch nothing.
            if (s->length != start)
                s->data[s->length] = 0;
            return DSTR_ERR;
        }
        size_t want = static_cast<size_t>(goal - i);
        size_t got = fn(s->data + i, 1, want, parm);
        if (got > want) {
            // The source broke its contract; keep what came before this call.
            s->data[i] = 0;
            return DSTR_ERR;
        }
        i += static_cast<int32_t>(got);
        // dstr_reserve carries only `length` bytes to a fresh buffer.
        s->length = i;
        if (i < goal) {
            s->data[i] = 0;
            return DSTR_OK;
        }
        int32_t step = goal < 1024 ? goal : 1024;
        if (!dstr_detail::add_ok(goal, step, &goal)) {
            s->data[i] = 0;
            return DSTR_ERR;
        }
    }
}

DStr *dstr_read(dstr_read_fn fn, void *parm)
{
    if (fn == nullptr)
        return nullptr;
    return new_filled([&](DStr *s) { return dstr_read_append(s, fn, parm) == DSTR_OK; });
}

int dstr_gets_append(DStr *s, dstr_getc_fn fn, void *parm, unsigned char terminator)
{
    if (!fillable(s) || fn == nullptr)
        return DSTR_ERR;

    const int32_t start = s->length;
    int32_t i = start;
    int32_t limit = s->capacity - 2;  // last index with room for a 0 after it
    int rc = DSTR_OK;
    for (;;) {
        int c = fn(parm);
        if (c < 0)
            break;
        if (c > 255) {  // not a byte: the source broke its contract
            rc = DSTR_ERR;
            break;
        }
        if (i > limit) {
            s->length = i;
            if (i > INT32_MAX - 2 || dstr_reserve(s, i + 2) != DSTR_OK) {
                rc = DSTR_ERR;
                break;
            }
            limit = s->capacity - 2;
        }
        s->data[i++] = static_cast<unsigned char>(c);
        if (c == terminator)
            break;
    }
    // Failing before a byte was stored leaves the destination as it was.
    if (rc != DSTR_OK && i == start)
        return rc;
    s->length = i;
    // A destination that came in full needs a byte for its terminator.
    if (i >= s->capacity && dstr_reserve(s, i) != DSTR_OK)
        return DSTR_ERR;
    s->data[i] = 0;
    return rc;
}

DStr *dstr_gets(dstr_getc_fn fn, void *parm, unsigned char terminator)
{
    if (fn == nullptr)
        return nullptr;
    // Nothing before the end of the source is no piece.
    return new_filled([&](DStr *s) {
        return dstr_gets_append(s, fn, parm, terminator) == DSTR_OK && s->length > 0;
    });
}

}  // extern "C"

// Appending at the end: another string, one byte, text, a counted block.
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::block;
using dstr_detail::Duplicate;
using dstr_detail::editable;
using dstr_detail::lies_within;
using dstr_detail::readable;

namespace {

// dstr_append over m bytes held by someone else (or by s itself).
int append_bytes(DStr *s, const void *bytes, size_t m)
{
    if (m > static_cast<size_t>(INT32_MAX))
        return DSTR_ERR;
    DStr v = dstr_view(bytes, static_cast<int32_t>(m));
    return dstr_append(s, &v);
}

}  // namespace

extern "C" {

int dstr_append(DStr *s, const DStr *src)
{
    if (!editable(s) || !readable(src))
        return DSTR_ERR;
    int32_t len = s->length, n = src->length;
    int64_t need = static_cast<int64_t>(len) + n + 1;
    if (need > INT32_MAX)
        return DSTR_ERR;

    Duplicate dup;
    if (need >= s->capacity) {
        // Growth may move the buffer the source's bytes lie in.
        if (lies_within(s->data, src->data, s->capacity) && !dup.make(&src))
            return DSTR_ERR;
        if (dstr_reserve(s, static_cast<int32_t>(need)) != DSTR_OK)
            return DSTR_ERR;
    }
    if (n > 0)
        std::memmove(s->data + len, src->data, static_cast<size_t>(n));
    s->data[len + n] = 0;
    s->length = len + n;
    return DSTR_OK;
}

int dstr_append_char(DStr *s, int c)
{
    if (!editable(s) || s->length > INT32_MAX - 2)
        return DSTR_ERR;
    int32_t len = s->length;
    if (dstr_reserve(s, len + 2) != DSTR_OK)
        return DSTR_ERR;
    s->data[len] = static_cast<unsigned char>(c);
    s->data[len + 1] = 0;
    s->length = len + 1;
    return DSTR_OK;
}

int dstr_append_text(DStr *s, const char *text)
{
    if (!editable(s) || text == nullptr)
        return DSTR_ERR;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // The fast copy would overwrite text lying in this very buffer before
    // reaching its terminator: append such text as a string.
    if (lies_within(s->data, t, s->capacity))
        return append_bytes(s, t, std::strlen(text));

    int32_t old_len = s->length;
    int64_t room = static_cast<int64_t>(s->capacity) - old_len;
    int32_t copied = 0;
    if (room > 0) {
        // Copy first: text that fits with its terminator is never measured.
        unsigned char *dst = s->data + old_len;
        for (; copied < room; copied++) {
            if ((dst[copied] = t[copied]) == 0) {
                s->length = old_len + copied;
                return DSTR_OK;
            }
        }
        // The buffer is full; dstr_reserve carries only `length` bytes over.
        s->length = s->capacity;
    }
    int rc = append_bytes(s, t + copied, std::strlen(text + copied));
    if (rc != DSTR_OK && copied > 0) {
        s->length = old_len;
        s->data[old_len] = 0;
    }
    return rc;
}

int dstr_append_block(DStr *s, const void *bytes, int32_t n)
{
    if (!block(bytes, n))
        return DSTR_ERR;
    return append_bytes(s, bytes, static_cast<size_t>(n));
}

}  // extern "C"

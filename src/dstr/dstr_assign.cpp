// Overwriting a string with another one or a range of it, cutting a range
// out into a new string, deleting a range.
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::Duplicate;
using dstr_detail::editable;
using dstr_detail::fillable;
using dstr_detail::lies_within;
using dstr_detail::readable;

namespace {

// Clamp [pos, pos + len) to a source of n bytes: a part before 0 or after
// the end is cut off. False when nothing is left.
bool clamp_range(int32_t n, int32_t *pos, int32_t *len)
{
    int64_t p = *pos, l = *len;
    if (p < 0) {
        l += p;
        p = 0;
    }
    if (l > n - p)
        l = n - p;
    if (l <= 0)
        return false;
    *pos = static_cast<int32_t>(p);
    *len = static_cast<int32_t>(l);
    return true;
}

// Make s hold the n > 0 bytes of src from pos on.
int assign_bytes(DStr *s, const DStr *src, int32_t pos, int32_t n)
{
    Duplicate dup;
    // A record other than s over s's buffer would be left pointing at the
    // old buffer once growth moves it.
    if (s != nullptr && src != s && n >= s->capacity &&
        lies_within(s->data, src->data, s->capacity) && !dup.make(&src))
        return DSTR_ERR;
    if (dstr_reserve(s, n) != DSTR_OK)
        return DSTR_ERR;
    std::memmove(s->data, src->data + pos, static_cast<size_t>(n));
    s->data[n] = 0;
    s->length = n;
    return DSTR_OK;
}

void make_empty(DStr *s)
{
    s->data[0] = 0;
    s->length = 0;
}

}  // namespace

extern "C" {

int dstr_assign(DStr *s, const DStr *src)
{
    if (!readable(src))
        return DSTR_ERR;
    // Bytes go in through dstr_reserve, which tests s and grows a buffer of
    // 0 bytes; emptying stores the terminator at once, so it needs one.
    if (src->length > 0)
        return assign_bytes(s, src, 0, src->length);
    if (!fillable(s))
        return DSTR_ERR;
    make_empty(s);
    return DSTR_OK;
}

int dstr_assign_mid(DStr *s, const DStr *src, int32_t pos, int32_t len)
{
    if (!readable(src))
        return DSTR_ERR;
    bool some = clamp_range(src->length, &pos, &len);
    // s is tested whatever the range holds, so unlike dstr_assign a buffer
    // of 0 bytes is refused even where bytes would go in.
    if (!fillable(s))
        return DSTR_ERR;
    if (some)
        return assign_bytes(s, src, pos, len);
    make_empty(s);
    return DSTR_OK;
}

DStr *dstr_mid(const DStr *src, int32_t pos, int32_t len)
{
    if (!readable(src))
        return nullptr;
    if (!clamp_range(src->length, &pos, &len))
        return dstr_from_text("");
    return dstr_from_block(src->data + pos, len);
}

int dstr_delete(DStr *s, int32_t pos, int32_t len)
{
    // Unlike the clamping above, a range that ends before 0 is an error.
    int64_t l = len;
    if (pos < 0) {
        l += pos;
        pos = 0;
    }
    if (l < 0 || !editable(s))
        return DSTR_ERR;
    int32_t old_len = s->length;
    if (l == 0 || pos >= old_len)
        return DSTR_OK;
    if (l >= old_len - pos) {
        s->length = pos;
    } else {
        int32_t cut = static_cast<int32_t>(l);
        std::memmove(s->data + pos, s->data + pos + cut, static_cast<size_t>(old_len - pos - cut));
        s->length = old_len - cut;
    }
    s->data[s->length] = 0;
    return DSTR_OK;
}

}  // extern "C"

// Positional editing: overwrite, insert, replace a range, insert a run of
// one byte, repeat the content. A position beyond the end pads the gap with
// the caller's fill byte.
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::add_ok;
using dstr_detail::Duplicate;
using dstr_detail::editable;
using dstr_detail::lies_within;
using dstr_detail::readable;

namespace {

// True when src's bytes may lie inside s's buffer. Besides each
// operation's own test, any record over bytes of that buffer counts: growth
// moves them and the edit itself may overwrite them before they are read.
bool inside(const DStr *s, const DStr *src)
{
    return lies_within(s->data, src->data, s->capacity);
}

void pad(DStr *s, int32_t from, int32_t to, int fill)
{
    if (to > from)
        std::memset(s->data + from, static_cast<unsigned char>(fill), static_cast<size_t>(to - from));
}

// The length of s once n bytes go in at pos (beyond the end: after the
// gap); false when it leaves the 32-bit range or leaves no room for a
// terminator.
bool length_after_insert(const DStr *s, int32_t pos, int32_t n, int32_t *new_len)
{
    int32_t start = pos > s->length ? pos : s->length;
    return add_ok(start, n, new_len) && *new_len != INT32_MAX;
}

// Makes room for new_len bytes and opens n bytes at pos: the bytes from pos
// move up, or the gap before pos is padded. The n bytes are left to the
// caller, and so is the terminator.
bool open_at(DStr *s, int32_t pos, int32_t n, int32_t new_len, int fill)
{
    if (dstr_reserve(s, new_len + 1) != DSTR_OK)
        return false;
    int32_t len = s->length;
    if (pos > len)
        pad(s, len, pos, fill);
    else
        std::memmove(s->data + pos + n, s->data + pos, static_cast<size_t>(len - pos));
    s->length = new_len;
    return true;
}

}  // namespace

extern "C" {

int dstr_set_at(DStr *s, int32_t pos, const DStr *src, int fill)
{
    if (pos < 0 || !editable(s))
        return DSTR_ERR;
    if (src != nullptr && !readable(src))  // no src: only pad
        return DSTR_ERR;

    Duplicate dup;
    int32_t end = pos;
    if (src != nullptr) {
        if (!add_ok(pos, src->length, &end))
            return DSTR_ERR;
        if ((lies_within(s->data, src->data, src->capacity) || inside(s, src)) && !dup.make(&src))
            return DSTR_ERR;
    }
    int32_t need;
    if (!add_ok(end, 1, &need))
        return DSTR_ERR;
    int32_t old_len = s->length;
    // A record filled to its last byte has no room left for its terminator;
    // at INT32_MAX no capacity could give it one.
    if (old_len == s->capacity && need < old_len && !add_ok(old_len, 1, &need))
        return DSTR_ERR;
    if (dstr_reserve(s, need) != DSTR_OK)
        return DSTR_ERR;

    pad(s, old_len, pos, fill);
    if (src != nullptr && src->length > 0)
        std::memmove(s->data + pos, src->data, static_cast<size_t>(src->length));
    if (end > old_len)
        s->length = end;
    s->data[s->length] = 0;
    return DSTR_OK;
}

int dstr_insert(DStr *s, int32_t pos, const DStr *src, int fill)
{
    if (pos < 0 || !editable(s) || !readable(src))
        return DSTR_ERR;
    int32_t n = src->length, new_len;
    if (!length_after_insert(s, pos, n, &new_len))
        return DSTR_ERR;

    Duplicate dup;
    if (inside(s, src) && !dup.make(&src))
        return DSTR_ERR;

    if (!open_at(s, pos, n, new_len, fill))
        return DSTR_ERR;
    if (n > 0)
        std::memmove(s->data + pos, src->data, static_cast<size_t>(n));
    s->data[s->length] = 0;
    return DSTR_OK;
}

int dstr_replace(DStr *s, int32_t pos, int32_t len, const DStr *src, int fill)
{
    int32_t range_end;
    if (pos < 0 || len < 0 || !add_ok(pos, len, &range_end) || !editable(s) || !readable(src))
        return DSTR_ERR;
    int32_t old_len = s->length, n = src->length;

    if (range_end >= old_len) {
        // Nothing of s after the range is kept: overwrite, then cut.
        if (dstr_set_at(s, pos, src, fill) != DSTR_OK)
            return DSTR_ERR;
        if (s->length > pos + n) {
            s->length = pos + n;
            s->data[s->length] = 0;
        }
        return DSTR_OK;
    }

    // A source longer than the range can take the new length past 2^31.
    std::int64_t grown = static_cast<std::int64_t>(old_len) + n - len;
    if (grown > INT32_MAX)
        return DSTR_ERR;
    int32_t new_len = static_cast<int32_t>(grown);

    Duplicate dup;
    if (inside(s, src) && !dup.make(&src))  // covers the bytes before old_len
        return DSTR_ERR;
    // Room is needed only when the result does not fit with its terminator.
    if (new_len >= s->capacity && dstr_reserve(s, new_len) != DSTR_OK)
        return DSTR_ERR;
    if (n != len)
        std::memmove(s->data + pos + n, s->data + range_end, static_cast<size_t>(old_len - range_end));
    if (n > 0)
        std::memmove(s->data + pos, src->data, static_cast<size_t>(n));
    s->length = new_len;
    s->data[new_len] = 0;
    return DSTR_OK;
}

int dstr_insert_fill(DStr *s, int32_t pos, int32_t count, int fill)
{
    int32_t new_len;
    if (pos < 0 || count < 0 || !editable(s) || !length_after_insert(s, pos, count, &new_len) ||
        !open_at(s, pos, count, new_len, fill))
        return DSTR_ERR;
    pad(s, pos, pos + count, fill);
    s->data[new_len] = 0;
    return DSTR_OK;
}

int dstr_repeat_to(DStr *s, int32_t n)
{
    // An empty string has no pattern to repeat.
    int32_t need;
    if (!editable(s) || s->length == 0 || n < 0 || !add_ok(n, 1, &need) ||
        dstr_reserve(s, need) != DSTR_OK)
        return DSTR_ERR;
    int32_t k = s->length;
    if (n > 0 && k == 1)
        return dstr_set_at(s, n, nullptr, s->data[0]);
    // One byte at a time, upwards: bytes written earlier in this pass are
    // read again, which is what repeats the pattern.
    for (int32_t i = k; i < n; i++)
        s->data[i] = s->data[i - k];
    s->data[n] = 0;
    s->length = n;
    return DSTR_OK;
}

}  // extern "C"

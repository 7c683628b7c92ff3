// ASCII case conversion and trimming of white space, in place.
#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::editable;

namespace {

// Exactly the bytes isspace accepts in the default character classes.
bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Move the letters from..to by delta; every other byte stays.
int shift_letters(DStr *s, unsigned char from, unsigned char to, int delta)
{
    if (!editable(s))
        return DSTR_ERR;
    for (int32_t i = 0; i < s->length; i++) {
        unsigned char c = s->data[i];
        if (c >= from && c <= to)
            s->data[i] = static_cast<unsigned char>(c + delta);
    }
    return DSTR_OK;
}

// Trimming stores a terminator at the new length, so it needs a byte below
// capacity for it.
bool trimmable(const DStr *s)
{
    return editable(s) && s->length < s->capacity;
}

int32_t leading_space(const DStr *s)
{
    int32_t i = 0;
    while (i < s->length && is_space(s->data[i]))
        i++;
    return i;
}

// Cut the trailing white space; false when nothing was left.
bool cut_right(DStr *s)
{
    int32_t i = s->length - 1;
    while (i >= 0 && is_space(s->data[i]))
        i--;
    s->length = i + 1;
    s->data[s->length] = 0;
    return s->length > 0;
}

}  // namespace

extern "C" {

int dstr_to_upper(DStr *s)
{
    return shift_letters(s, 'a', 'z', -32);
}

int dstr_to_lower(DStr *s)
{
    return shift_letters(s, 'A', 'Z', 32);
}

int dstr_trim_left(DStr *s)
{
    if (!trimmable(s))
        return DSTR_ERR;
    int32_t n = leading_space(s);
    if (n < s->length)
        return dstr_delete(s, 0, n);
    s->data[0] = 0;
    s->length = 0;
    return DSTR_OK;
}

int dstr_trim_right(DStr *s)
{
    if (!trimmable(s))
        return DSTR_ERR;
    cut_right(s);
    return DSTR_OK;
}

int dstr_trim(DStr *s)
{
    if (!trimmable(s))
        return DSTR_ERR;
    // The end first, so that only the kept bytes move.
    if (!cut_right(s))
        return DSTR_OK;
    return dstr_delete(s, 0, leading_space(s));
}

}  // extern "C"

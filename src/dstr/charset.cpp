// Sets of byte values and the searches for members or non-members.
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::nonempty;
using dstr_detail::position_in;
using dstr_detail::readable;

namespace {

// The set of chars, complemented when `invert`; false for an empty chars.
bool build(CharSet *set, const DStr *chars, bool invert)
{
    // An empty chars fails here, before the inversion, so the not-in-set searches return -1 for it
    // instead of matching every byte.
    if (charset_build(set, chars) != DSTR_OK)
        return false;
    if (invert)
        charset_invert(set);
    return true;
}

int32_t find_forward(const DStr *s, int32_t pos, const DStr *chars, bool invert)
{
    // Forwards the search starts at a byte, so the end is refused.
    if (!readable(s) || !position_in(s, pos) || pos == s->length)
        return -1;
    CharSet set;
    if (!build(&set, chars, invert))
        return -1;
    return charset_scan_forward(s->data, s->length, pos, &set);
}

int32_t find_backward(const DStr *s, int32_t pos, const DStr *chars, bool invert)
{
    if (!readable(s) || !position_in(s, pos))
        return -1;
    // A pos equal to length names the terminator, which is not content, so the scan starts one
    // byte earlier. With length 0 that makes start -1, and the scan returns -1 without reading
    // data.
    int32_t start = pos == s->length ? pos - 1 : pos;
    CharSet set;
    if (!build(&set, chars, invert))
        return -1;
    return charset_scan_backward(s->data, start, &set);
}

}  // namespace

extern "C" {

int charset_build(CharSet *set, const DStr *chars)
{
    if (!nonempty(chars))
        return DSTR_ERR;
    // The searches pass an uninitialised local set, and the loop below only turns bits on, so old
    // bits must go first.
    std::memset(set->words, 0, sizeof set->words);
    for (int32_t i = 0; i < chars->length; i++) {
        unsigned char v = chars->data[i];
        // Byte 65 sets bit 1 of words[2]: 65 >> 5 is 2 and 65 & 31 is 1. Duplicates in chars set
        // the same bit again.
        set->words[v >> 5] |= 1u << (v & 31);
    }
    return DSTR_OK;
}

void charset_invert(CharSet *set)
{
    for (uint32_t &w : set->words)
        w = ~w;
}

int32_t charset_scan_forward(const unsigned char *data, int32_t length, int32_t pos, const CharSet *set)
{
    for (int32_t i = pos; i < length; i++) {
        if (charset_contains(set, data[i]))
            return i;
    }
    return -1;
}

int32_t charset_scan_backward(const unsigned char *data, int32_t pos, const CharSet *set)
{
    // The index must stay signed: the loop ends when it drops to -1.
    for (int32_t i = pos; i >= 0; i--) {
        if (charset_contains(set, data[i]))
            return i;
    }
    return -1;
}

int32_t dstr_find_in_set(const DStr *s, int32_t pos, const DStr *chars)
{
    return find_forward(s, pos, chars, false);
}

int32_t dstr_find_not_in_set(const DStr *s, int32_t pos, const DStr *chars)
{
    return find_forward(s, pos, chars, true);
}

int32_t dstr_find_last_in_set(const DStr *s, int32_t pos, const DStr *chars)
{
    return find_backward(s, pos, chars, false);
}

// For "abc" followed by two spaces, pos 5 and chars " ", the scan starts at 4, passes both spaces
// and returns 2.
int32_t dstr_find_last_not_in_set(const DStr *s, int32_t pos, const DStr *chars)
{
    return find_backward(s, pos, chars, true);
}

}  // extern "C"

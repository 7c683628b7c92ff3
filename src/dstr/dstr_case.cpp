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

// Move the letters from..from + 25 by delta; every other byte is stored back
// as it was. The data and the length are read into locals and every byte is
// stored without a branch: byte stores may alias the record, and only then
// does the loop vectorise.
int shift_letters(DStr *s, unsigned char from, int delta)
{
    if (!editable(s))
        return DSTR_ERR;
    unsigned char *p = s->data;
    const int32_t n = s->length;
    const unsigned char shift = static_cast<unsigned char>(delta);
    for (int32_t i = 0; i < n; i++) {
        unsigned char c = p[i];
        bool letter = static_cast<unsigned char>(c - from) < 26;
        p[i] = static_cast<unsigned char>(c + (letter ? shift : 0));
    }
    return DSTR_OK;
}

// Trimming stores a terminator at the new length, so it needs a byte below
// capacity for it.
bool trimmable(const DStr *s)
{
    return editable(s) && s->length < s->capacity;
}

// Long runs of white space are skipped a block at a time; the test of a
// block has no early exit, so it vectorises.
constexpr int32_t kSpaceBlock = 32;

bool all_space(const unsigned char *p)
{
    unsigned char other = 0;
    for (int32_t k = 0; k < kSpaceBlock; k++)
        other |= static_cast<unsigned char>(!is_space(p[k]));
    return other == 0;
}

int32_t leading_space(const DStr *s)
{
    const unsigned char *p = s->data;
    const int32_t n = s->length;
    int32_t i = 0;
    while (n - i >= kSpaceBlock && all_space(p + i))
        i += kSpaceBlock;
    while (i < n && is_space(p[i]))
        i++;
    return i;
}

// Cut the trailing white space; false when nothing was left.
bool cut_right(DStr *s)
{
    const unsigned char *p = s->data;
    int32_t keep = s->length;
    while (keep >= kSpaceBlock && all_space(p + keep - kSpaceBlock))
        keep -= kSpaceBlock;
    while (keep > 0 && is_space(p[keep - 1]))
        keep--;
    s->length = keep;
    s->data[keep] = 0;
    return keep > 0;
}

}  // namespace

extern "C" {

int dstr_to_upper(DStr *s)
{
    return shift_letters(s, 'a', -32);
}

int dstr_to_lower(DStr *s)
{
    return shift_letters(s, 'A', 32);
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

// Finding a substring or a single byte, forwards and backwards.
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::readable;

namespace {

// True when the needle's m > 0 bytes occur at p; the caller knows they fit.
bool matches_at(const unsigned char *hay, int32_t p, const unsigned char *needle, int32_t m)
{
    return hay[p] == needle[0] && std::memcmp(hay + p + 1, needle + 1, static_cast<size_t>(m - 1)) == 0;
}

}  // namespace

extern "C" {

int32_t dstr_find(const DStr *s, int32_t pos, const DStr *needle)
{
    if (!readable(s) || !readable(needle))
        return -1;
    int32_t len = s->length, m = needle->length;
    if (pos == len)
        return m == 0 ? pos : -1;
    if (pos > len || pos < 0)
        return -1;
    if (m == 0)
        return pos;
    int32_t last = len - m;
    if (pos > last)
        return -1;
    if (s->data == needle->data && pos == 0)
        return 0;

    // memchr finds the candidates; the first one that matches wins, as it
    // would trying every position in turn.
    const unsigned char *hay = s->data;
    for (int32_t p = pos; p <= last; p++) {
        const void *hit = std::memchr(hay + p, needle->data[0], static_cast<size_t>(last - p + 1));
        if (hit == nullptr)
            return -1;
        p = static_cast<int32_t>(static_cast<const unsigned char *>(hit) - hay);
        if (matches_at(hay, p, needle->data, m))
            return p;
    }
    return -1;
}

int32_t dstr_find_last(const DStr *s, int32_t pos, const DStr *needle)
{
    if (!readable(s) || !readable(needle))
        return -1;
    int32_t len = s->length, m = needle->length;
    if (pos == len && m == 0)
        return pos;
    if (pos > len || pos < 0)
        return -1;
    if (m == 0)
        return pos;
    if (s->data == needle->data && pos == 0 && m <= len)
        return 0;
    int32_t last = len - m;
    if (last < 0)
        return -1;
    for (int32_t p = pos <= last ? pos : last; p >= 0; p--) {
        if (matches_at(s->data, p, needle->data, m))
            return p;
    }
    return -1;
}

int32_t dstr_find_char(const DStr *s, int ch)
{
    if (s == nullptr || s->data == nullptr || s->length <= 0)
        return -1;
    const void *hit = std::memchr(s->data, static_cast<unsigned char>(ch), static_cast<size_t>(s->length));
    return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const unsigned char *>(hit) - s->data);
}

int32_t dstr_find_last_char(const DStr *s, int ch)
{
    if (s == nullptr || s->data == nullptr || s->length <= 0)
        return -1;
    unsigned char c = static_cast<unsigned char>(ch);
    for (int32_t i = s->length - 1; i >= 0; i--) {
        if (s->data[i] == c)
            return i;
    }
    return -1;
}

}  // extern "C"

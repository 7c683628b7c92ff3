// Finding a substring or a single byte, forwards and backwards.
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::nonempty;
using dstr_detail::position_in;
using dstr_detail::readable;

namespace {

// True when the needle's m > 0 bytes occur at p; the caller knows they fit.
bool matches_at(const unsigned char *hay, int32_t p, const unsigned char *needle, int32_t m)
{
    return hay[p] == needle[0] && std::memcmp(hay + p + 1, needle + 1, static_cast<size_t>(m - 1)) == 0;
}

// True when the needle's m > 0 bytes occur at p, known to hold its first byte.
bool rest_matches(const unsigned char *hay, int32_t p, const unsigned char *needle, int32_t m)
{
    return hay[p + m - 1] == needle[m - 1] &&
           std::memcmp(hay + p + 1, needle + 1, static_cast<size_t>(m - 1)) == 0;
}

// The first position from p up to last that holds c, or -1; p <= last + 1.
int32_t next_byte(const unsigned char *hay, int32_t p, int32_t last, unsigned char c)
{
    const void *hit = std::memchr(hay + p, c, static_cast<size_t>(last - p + 1));
    return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const unsigned char *>(hit) - hay);
}

// The first match from p up to last, memchr finding the first bytes.
int32_t find_from(const unsigned char *hay, int32_t p, int32_t last, const unsigned char *needle,
                  int32_t m)
{
    for (; p <= last; p++) {
        p = next_byte(hay, p, last, needle[0]);
        if (p < 0 || rest_matches(hay, p, needle, m))
            return p;
    }
    return -1;
}

#ifdef __SSE2__
// The byte in all 16 lanes, by way of a 32-bit integer: _mm_set1_epi8 goes
// through a byte store and a wider load, which stalls.
__m128i splat(unsigned char c)
{
    return _mm_set1_epi32(static_cast<int>(c * 0x01010101u));
}

// A bit for each of the 16 positions from q whose first byte is the head
// and whose byte m - 1 further on is the tail; `heads` collects the first
// bytes that matched.
unsigned candidates(const unsigned char *q, int32_t m, __m128i head, __m128i tail, __m128i *heads)
{
    __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)), head);
    __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q + m - 1)), tail);
    *heads = _mm_or_si128(*heads, a);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(a, b)));
}

// The first of the candidates in bits, positions from p on, that matches
// whole; -1 when none does.
int32_t first_match(unsigned long long bits, const unsigned char *hay, int32_t p,
                    const unsigned char *needle, int32_t m)
{
    for (; bits != 0; bits &= bits - 1) {
        int32_t c = p + __builtin_ctzll(bits);
        if (std::memcmp(hay + c + 1, needle + 1, static_cast<size_t>(m - 1)) == 0)
            return c;
    }
    return -1;
}
#endif

// The first match from pos up to last. Candidates are filtered by the
// needle's first and last bytes before the rest is compared, and tried in
// ascending order: the first that matches is the one that trying every
// position in turn finds. With SSE2 they come in windows of 16 positions a
// block, a bit for each: a first window of 32, so that a match close by
// costs little, then windows of 64. Past a window without a single first
// byte memchr skips ahead, which is quicker where that byte is rare. Every
// byte read lies below last + m, the haystack's length.
int32_t find_first(const unsigned char *hay, int32_t pos, int32_t last, const unsigned char *needle,
                   int32_t m)
{
    int32_t p = pos;
#ifdef __SSE2__
    const __m128i head = splat(needle[0]);
    const __m128i tail = splat(needle[m - 1]);
    int32_t found = -1;
    // Tries the window of `blocks` blocks at p; true when the search is over
    // with `found`, otherwise p has moved on.
    auto window = [&](int blocks) {
        __m128i heads = _mm_setzero_si128();
        unsigned long long bits = 0;
        for (int k = 0; k < blocks; k++)
            bits |= static_cast<unsigned long long>(candidates(hay + p + 16 * k, m, head, tail, &heads))
                    << (16 * k);
        found = first_match(bits, hay, p, needle, m);
        if (found >= 0)
            return true;
        p += 16 * blocks;
        if (_mm_movemask_epi8(heads) != 0)
            return false;
        // memchr skips to the next first byte, which is often the match.
        p = next_byte(hay, p, last, needle[0]);
        if (p >= 0 && rest_matches(hay, p, needle, m))
            found = p;
        return p < 0 || found >= 0 || ++p > last;
    };
    if (last - p >= 31 && window(2))
        return found;
    while (last - p >= 63)
        if (window(4))
            return found;
    while (last - p >= 15)
        if (window(1))
            return found;
#endif
    return find_from(hay, p, last, needle, m);
}

}  // namespace

extern "C" {

int32_t dstr_find(const DStr *s, int32_t pos, const DStr *needle)
{
    if (!readable(s) || !readable(needle) || !position_in(s, pos))
        return -1;
    int32_t len = s->length, m = needle->length;
    if (m == 0)
        return pos;
    int32_t last = len - m;
    if (pos > last)
        return -1;
    if (s->data == needle->data && pos == 0)
        return 0;

    return find_first(s->data, pos, last, needle->data, m);
}

int32_t dstr_find_last(const DStr *s, int32_t pos, const DStr *needle)
{
    if (!readable(s) || !readable(needle) || !position_in(s, pos))
        return -1;
    int32_t len = s->length, m = needle->length;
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
    if (!nonempty(s))
        return -1;
    return next_byte(s->data, 0, s->length - 1, static_cast<unsigned char>(ch));
}

int32_t dstr_find_last_char(const DStr *s, int ch)
{
    if (!nonempty(s))
        return -1;
    unsigned char c = static_cast<unsigned char>(ch);
    for (int32_t i = s->length - 1; i >= 0; i--) {
        if (s->data[i] == c)
            return i;
    }
    return -1;
}

}  // extern "C"

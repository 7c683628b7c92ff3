// Finding a substring or a single byte, forwards and backwards.
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "dstr.h"
#include "dstr_internal.h"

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

// The first match from p up to last, memchr finding the first bytes.
int32_t find_from(const unsigned char *hay, int32_t p, int32_t last, const unsigned char *needle,
                  int32_t m)
{
    for (; p <= last; p++) {
        const void *hit = std::memchr(hay + p, needle[0], static_cast<size_t>(last - p + 1));
        if (hit == nullptr)
            return -1;
        p = static_cast<int32_t>(static_cast<const unsigned char *>(hit) - hay);
        if (rest_matches(hay, p, needle, m))
            return p;
    }
    return -1;
}

#ifdef __SSE2__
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
// position in turn finds. With SSE2 they come 64 positions at a time, a bit
// for each; where those hold no first byte at all, memchr skips to the next
// one, which is quicker where that byte is rare. Every byte read lies below
// last + m, the haystack's length.
int32_t find_first(const unsigned char *hay, int32_t pos, int32_t last, const unsigned char *needle,
                   int32_t m)
{
    int32_t p = pos;
#ifdef __SSE2__
    const __m128i head = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i tail = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    while (last - p >= 63) {
        __m128i heads = _mm_setzero_si128();
        unsigned long long bits = 0;
        for (int k = 0; k < 64; k += 16)
            bits |= static_cast<unsigned long long>(candidates(hay + p + k, m, head, tail, &heads)) << k;
        if (_mm_movemask_epi8(heads) == 0) {
            p += 64;
            const void *hit = std::memchr(hay + p, needle[0], static_cast<size_t>(last - p + 1));
            if (hit == nullptr)
                return -1;
            p = static_cast<int32_t>(static_cast<const unsigned char *>(hit) - hay);
            continue;
        }
        int32_t c = first_match(bits, hay, p, needle, m);
        if (c >= 0)
            return c;
        p += 64;
    }
    for (; last - p >= 15; p += 16) {
        __m128i heads = _mm_setzero_si128();
        int32_t c = first_match(candidates(hay + p, m, head, tail, &heads), hay, p, needle, m);
        if (c >= 0)
            return c;
    }
#endif
    return find_from(hay, p, last, needle, m);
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

    return find_first(s->data, pos, last, needle->data, m);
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

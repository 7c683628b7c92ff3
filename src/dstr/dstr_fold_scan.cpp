// The scan for the first difference once folded, under the case-blind
// comparisons: a portable loop, an SSE2 loop and an AVX2 loop chosen at
// run time.
//
// Folding sets bit 5 of a letter, and a byte that agrees with a letter once
// folded is a letter: so where x[i] is a letter both bytes are compared with
// bit 5 set, and elsewhere as they are. One range test a byte, on x alone.
//
// No loop reads past the n bytes it is given, not even inside the buffer's
// capacity: the vector loops end on a last vector that overlaps the one
// before (positions already known to agree, so the first stop in it is the
// first of all), and runs shorter than one vector go byte by byte.
#include "dstr_fold_scan.h"

#include <cstdint>

#if DSTR_FOLD_SSE2
#include <emmintrin.h>
#endif
#if DSTR_FOLD_AVX2
#include <immintrin.h>
#endif

namespace dstr_detail {

namespace {

// 32 where x is a letter of either case, else 0.
inline unsigned char case_bit(unsigned char x)
{
    return static_cast<unsigned char>((x | 32) - 'a') < 26 ? 32 : 0;
}

template <FoldStop Stop>
inline bool stops_at(unsigned char x, unsigned char y)
{
    unsigned char bit = case_bit(x);
    return (x | bit) != (y | bit) || (Stop == FoldStop::difference_or_nul && x == 0);
}

// The byte loop from i.
template <FoldStop Stop>
size_t bytewise(const unsigned char *x, const unsigned char *y, size_t i, size_t n)
{
    for (; i < n; i++)
        if (stops_at<Stop>(x[i], y[i]))
            return i;
    return n;
}

// True when the scan stops somewhere in the n bytes. Without an exit in the
// loop compilers vectorise it.
template <FoldStop Stop>
bool block_stops(const unsigned char *x, const unsigned char *y, size_t n)
{
    unsigned char d = 0, nul = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char a = x[i], b = y[i];
        unsigned char bit = case_bit(a);
        d |= static_cast<unsigned char>((a | bit) ^ (b | bit));
        if (Stop == FoldStop::difference_or_nul)
            nul |= a == 0;
    }
    return (d | nul) != 0;
}

template <FoldStop Stop>
size_t portable(const unsigned char *x, const unsigned char *y, size_t n)
{
    const size_t kBlock = 256;
    size_t i = 0;
    while (i < n) {
        size_t m = n - i < kBlock ? n - i : kBlock;
        if (block_stops<Stop>(x + i, y + i, m))
            break;
        i += m;
    }
    return bytewise<Stop>(x, y, i, n);
}

// The loop for the stop chosen at run time.
template <template <FoldStop> class Loop>
size_t run(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop)
{
    return stop == FoldStop::difference ? Loop<FoldStop::difference>::scan(x, y, n)
                                        : Loop<FoldStop::difference_or_nul>::scan(x, y, n);
}

template <FoldStop Stop>
struct Portable {
    static size_t scan(const unsigned char *x, const unsigned char *y, size_t n) { return portable<Stop>(x, y, n); }
};

#if DSTR_FOLD_SSE2
// Not 0 in the lanes where the scan stops: what differs in a ^ b beyond
// the case bit of a letter (and, stopping at NULs, all ones where a is 0).
// The vector loops gather it over a block and look once.
template <FoldStop Stop>
inline __m128i residue(const unsigned char *x, const unsigned char *y)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y));
    const __m128i bit5 = _mm_set1_epi8(32);
    // a | 32 moved so that 'a'..'z' land on the 26 lowest signed values.
    const __m128i shifted = _mm_add_epi8(_mm_or_si128(a, bit5), _mm_set1_epi8(static_cast<char>(0x80 - 'a')));
    const __m128i letter = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    __m128i r = _mm_andnot_si128(_mm_and_si128(letter, bit5), _mm_xor_si128(a, b));
    if (Stop == FoldStop::difference_or_nul)
        r = _mm_or_si128(r, _mm_cmpeq_epi8(a, _mm_setzero_si128()));
    return r;
}

// A bit for each of the 16 lanes where r is not 0.
inline unsigned stop_bits(__m128i r)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(r, _mm_setzero_si128()))) ^ 0xFFFFu;
}

template <FoldStop Stop>
size_t sse2(const unsigned char *x, const unsigned char *y, size_t n)
{
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
        __m128i r0 = residue<Stop>(x + i, y + i), r1 = residue<Stop>(x + i + 16, y + i + 16);
        __m128i r2 = residue<Stop>(x + i + 32, y + i + 32), r3 = residue<Stop>(x + i + 48, y + i + 48);
        if (stop_bits(_mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3))) != 0) {
            uint64_t bits = stop_bits(r0) | static_cast<uint64_t>(stop_bits(r1)) << 16 |
                            static_cast<uint64_t>(stop_bits(r2)) << 32 |
                            static_cast<uint64_t>(stop_bits(r3)) << 48;
            return i + static_cast<size_t>(__builtin_ctzll(bits));
        }
    }
    for (; n - i >= 16; i += 16) {
        unsigned bits = stop_bits(residue<Stop>(x + i, y + i));
        if (bits != 0)
            return i + static_cast<size_t>(__builtin_ctz(bits));
    }
    if (i == n || n < 16)
        return bytewise<Stop>(x, y, i, n);
    unsigned bits = stop_bits(residue<Stop>(x + n - 16, y + n - 16));
    return bits != 0 ? n - 16 + static_cast<size_t>(__builtin_ctz(bits)) : n;
}

template <FoldStop Stop>
struct Sse2 {
    static size_t scan(const unsigned char *x, const unsigned char *y, size_t n) { return sse2<Stop>(x, y, n); }
};
#endif

#if DSTR_FOLD_AVX2
#define DSTR_AVX2 __attribute__((target("avx2")))

// residue over 32 lanes.
template <FoldStop Stop>
DSTR_AVX2 inline __m256i residue32(const unsigned char *x, const unsigned char *y)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y));
    const __m256i bit5 = _mm256_set1_epi8(32);
    const __m256i shifted =
        _mm256_add_epi8(_mm256_or_si256(a, bit5), _mm256_set1_epi8(static_cast<char>(0x80 - 'a')));
    const __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + 26)), shifted);
    __m256i r = _mm256_andnot_si256(_mm256_and_si256(letter, bit5), _mm256_xor_si256(a, b));
    if (Stop == FoldStop::difference_or_nul)
        r = _mm256_or_si256(r, _mm256_cmpeq_epi8(a, _mm256_setzero_si256()));
    return r;
}

DSTR_AVX2 inline uint32_t stop_bits32(__m256i r)
{
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(r, _mm256_setzero_si256())));
}

template <FoldStop Stop>
DSTR_AVX2 size_t avx2(const unsigned char *x, const unsigned char *y, size_t n)
{
    if (n < 32)
        return sse2<Stop>(x, y, n);
    size_t i = 0;
    if (n >= 128) {
        // One vector, then on from where x is 32-byte aligned, so that its
        // loads split no cache line (nor y's, when both buffers lie alike).
        uint32_t bits = stop_bits32(residue32<Stop>(x, y));
        if (bits != 0)
            return static_cast<size_t>(__builtin_ctz(bits));
        i = 32 - reinterpret_cast<uintptr_t>(x) % 32;
    }
    for (; n - i >= 64; i += 64) {
        __m256i r0 = residue32<Stop>(x + i, y + i), r1 = residue32<Stop>(x + i + 32, y + i + 32);
        if (stop_bits32(_mm256_or_si256(r0, r1)) != 0) {
            uint64_t bits = stop_bits32(r0) | static_cast<uint64_t>(stop_bits32(r1)) << 32;
            return i + static_cast<size_t>(__builtin_ctzll(bits));
        }
    }
    if (i == n)
        return n;
    if (n - i > 32) {
        uint32_t bits = stop_bits32(residue32<Stop>(x + i, y + i));
        if (bits != 0)
            return i + static_cast<size_t>(__builtin_ctz(bits));
    }
    uint32_t bits = stop_bits32(residue32<Stop>(x + n - 32, y + n - 32));
    return bits != 0 ? n - 32 + static_cast<size_t>(__builtin_ctz(bits)) : n;
}

template <FoldStop Stop>
struct Avx2 {
    static size_t scan(const unsigned char *x, const unsigned char *y, size_t n) { return avx2<Stop>(x, y, n); }
};
#undef DSTR_AVX2
#endif

}  // namespace

size_t fold_mismatch_portable(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop)
{
    return run<Portable>(x, y, n, stop);
}

#if DSTR_FOLD_SSE2
size_t fold_mismatch_sse2(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop)
{
    return run<Sse2>(x, y, n, stop);
}
#endif

#if DSTR_FOLD_AVX2
// libgcc reads the processor's features once, before the program's own
// constructors run, into a record it keeps; asking it on every call costs a
// load and a test and keeps no state of ours. Before it has read them (a
// call from an earlier constructor) it answers no, and the SSE2 loop gives
// the same results.
bool fold_avx2_usable()
{
    return __builtin_cpu_supports("avx2");
}

size_t fold_mismatch_avx2(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop)
{
    return run<Avx2>(x, y, n, stop);
}
#endif

size_t fold_mismatch(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop)
{
#if DSTR_FOLD_AVX2
    // Below 32 bytes the AVX2 loop would hand over to the SSE2 one anyway.
    if (n >= 32 && fold_avx2_usable())
        return fold_mismatch_avx2(x, y, n, stop);
#endif
#if DSTR_FOLD_SSE2
    return fold_mismatch_sse2(x, y, n, stop);
#else
    return fold_mismatch_portable(x, y, n, stop);
#endif
}

}  // namespace dstr_detail

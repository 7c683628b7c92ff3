// The scan under the case-blind comparisons: the first position at which
// two runs of bytes differ once 'A'..'Z' are folded to lower case. It has a
// portable loop, an SSE2 one and an AVX2 one, and fold_mismatch chooses
// among them; the others are declared for the tests that set them side by
// side. Not installed.
#pragma once

#include <cstddef>

// Which vector loops this build has: SSE2 wherever the compiler may use it
// (every x86-64), AVX2 beside it where the compiler can build a function for
// it alone. Not on Windows: GCC there keeps the stack 16-byte aligned only,
// and a 32-byte value it spills is stored with an aligned instruction. A
// build may define DSTR_NO_AVX2 to keep to SSE2 on any processor, which is
// how the SSE2 loop is measured where the processor has AVX2.
#if defined(__SSE2__)
#define DSTR_FOLD_SSE2 1
#else
#define DSTR_FOLD_SSE2 0
#endif
#if DSTR_FOLD_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(_WIN32) && !defined(DSTR_NO_AVX2)
#define DSTR_FOLD_AVX2 1
#else
#define DSTR_FOLD_AVX2 0
#endif

namespace dstr_detail {

// What ends the scan besides a difference: nothing else (the equality
// tests), or also a position where both bytes are 0 (the orderings).
enum class FoldStop { difference, difference_or_nul };

// The first i < n at which x[i] and y[i] differ once folded, or, with
// FoldStop::difference_or_nul, are both 0; n when there is none. Reads
// x[0..n) and y[0..n) and not a byte more.
size_t fold_mismatch(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop);

// The loops fold_mismatch chooses from, each with its contract.
size_t fold_mismatch_portable(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop);
#if DSTR_FOLD_SSE2
size_t fold_mismatch_sse2(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop);
#endif
#if DSTR_FOLD_AVX2
// True where the processor runs the AVX2 loop, which must not be called
// elsewhere.
bool fold_avx2_usable();
size_t fold_mismatch_avx2(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop);
#endif

}  // namespace dstr_detail

// Orderings and equality tests. Bytes order as signed 8-bit values; the
// nocase forms fold the ASCII letters to lower case, and find where two
// strings part through the vector loops of dstr_fold_scan.cpp.
#include <cstring>

#include "dstr.h"
#include "dstr_fold_scan.h"
#include "dstr_internal.h"

using dstr_detail::fold_mismatch;
using dstr_detail::FoldStop;
using dstr_detail::readable;

namespace {

// The signed 8-bit value of a byte: 128..255 order below 0.
int value(unsigned char x)
{
    return x < 128 ? x : x - 256;
}

unsigned char fold(unsigned char x)
{
    return x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x + 32) : x;
}

int folded_value(unsigned char x)
{
    return value(fold(x));
}

// The byte loop of the exact orderings over the first k bytes: true with
// the first difference, or with 0 at a common NUL; false when all k agree.
bool first_difference(const DStr *a, const DStr *b, int32_t k, int *result)
{
    for (int32_t i = 0; i < k; i++) {
        int d = value(a->data[i]) - value(b->data[i]);
        if (d != 0 || a->data[i] == 0) {
            *result = d;
            return true;
        }
    }
    return false;
}

// As first_difference with both bytes folded, through the scan that has a
// vector loop.
bool first_folded_difference(const DStr *a, const DStr *b, int32_t k, int *result)
{
    const size_t n = static_cast<size_t>(k);
    size_t i = fold_mismatch(a->data, b->data, n, FoldStop::difference_or_nul);
    if (i == n)
        return false;
    *result = folded_value(a->data[i]) - folded_value(b->data[i]);
    return true;
}

// n cut to both lengths; a negative n stays as it is.
int32_t bound(const DStr *a, const DStr *b, int32_t n)
{
    int32_t k = n;
    if (k > a->length)
        k = a->length;
    if (k > b->length)
        k = b->length;
    return k;
}

int32_t shorter(const DStr *a, const DStr *b)
{
    return a->length < b->length ? a->length : b->length;
}

const int kCompareBytes = 2;

// What the equality tests know from the records alone: DSTR_ERR, 0 or 1,
// or kCompareBytes when the bytes decide.
int equal_by_fields(const DStr *a, const DStr *b)
{
    if (!readable(a) || !readable(b))
        return DSTR_ERR;
    if (a->length != b->length)
        return 0;
    if (a->data == b->data || a->length == 0)
        return 1;
    return kCompareBytes;
}

}  // namespace

extern "C" {

int dstr_compare(const DStr *a, const DStr *b)
{
    if (!readable(a) || !readable(b))
        return DSTR_CMP_ERR;
    if (a->length == b->length && (a->data == b->data || a->length == 0))
        return 0;
    int32_t m = shorter(a, b);
    int d;
    if (first_difference(a, b, m, &d))
        return d;
    if (a->length > m)
        return 1;
    return b->length > m ? -1 : 0;
}

int dstr_compare_n(const DStr *a, const DStr *b, int32_t n)
{
    if (!readable(a) || !readable(b))
        return DSTR_CMP_ERR;
    int32_t k = bound(a, b, n);
    int d;
    if (a->data != b->data && first_difference(a, b, k, &d))
        return d;
    if (k == n || a->length == b->length)
        return 0;
    return k < a->length ? 1 : -1;
}

int dstr_compare_nocase(const DStr *a, const DStr *b)
{
    if (!readable(a) || !readable(b))
        return DSTR_CMP_ERR;
    if (a->length == b->length && a->data == b->data)
        return 0;
    int32_t m = shorter(a, b);
    int d;
    if (first_folded_difference(a, b, m, &d))
        return d;
    // A prefix orders by its partner's first extra byte.
    if (a->length > m)
        return folded_value(a->data[m]);
    return b->length > m ? -folded_value(b->data[m]) : 0;
}

int dstr_compare_nocase_n(const DStr *a, const DStr *b, int32_t n)
{
    if (!readable(a) || !readable(b) || n < 0)
        return DSTR_CMP_ERR;
    int32_t k = bound(a, b, n);
    int d;
    if (a->data != b->data && first_folded_difference(a, b, k, &d))
        return d;
    if (k == n || a->length == b->length)
        return 0;
    return k < a->length ? folded_value(a->data[k]) : -folded_value(b->data[k]);
}

int dstr_equal(const DStr *a, const DStr *b)
{
    int known = equal_by_fields(a, b);
    if (known != kCompareBytes)
        return known;
    return std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0 ? 1 : 0;
}

int dstr_equal_nocase(const DStr *a, const DStr *b)
{
    int known = equal_by_fields(a, b);
    if (known != kCompareBytes)
        return known;
    const size_t n = static_cast<size_t>(a->length);
    return fold_mismatch(a->data, b->data, n, FoldStop::difference) == n ? 1 : 0;
}

int dstr_equal_text(const DStr *a, const char *text)
{
    if (!readable(a) || text == nullptr)
        return DSTR_ERR;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    for (int32_t i = 0; i < a->length; i++) {
        if (t[i] == 0 || a->data[i] != t[i])
            return 0;
    }
    return t[a->length] == 0 ? 1 : 0;
}

}  // extern "C"

// Orderings and equality tests. Bytes order as signed 8-bit values; the
// nocase forms fold the ASCII letters to lower case.
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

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

// The byte loop of the orderings over the first k bytes: true with the
// first difference, or with 0 at a common NUL; false when all k agree.
template <class Value>
bool first_difference(const DStr *a, const DStr *b, int32_t k, Value v, int *result)
{
    for (int32_t i = 0; i < k; i++) {
        int d = v(a->data[i]) - v(b->data[i]);
        if (d != 0 || a->data[i] == 0) {
            *result = d;
            return true;
        }
    }
    return false;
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

// The case-blind equality compares a block at a time and looks at the
// result once per block: without an exit in the loop it vectorises.
constexpr size_t kFoldBlock = 256;

// Zero when the n bytes of x and y agree once folded. Folding sets bit 5 of
// a letter, and a byte that agrees with a letter once folded is a letter:
// so where x[i] is a letter both bytes are compared with bit 5 set, and
// elsewhere as they are.
unsigned char folded_difference(const unsigned char *x, const unsigned char *y, size_t n)
{
    unsigned char d = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned char a = x[i], b = y[i];
        unsigned char bit = static_cast<unsigned char>((a | 32) - 'a') < 26 ? 32 : 0;
        d |= static_cast<unsigned char>((a | bit) ^ (b | bit));
    }
    return d;
}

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
    if (first_difference(a, b, m, value, &d))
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
    if (a->data != b->data && first_difference(a, b, k, value, &d))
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
    if (first_difference(a, b, m, folded_value, &d))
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
    if (a->data != b->data && first_difference(a, b, k, folded_value, &d))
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
    const unsigned char *x = a->data, *y = b->data;
    const size_t n = static_cast<size_t>(a->length);
    size_t i = 0;
    for (; n - i >= kFoldBlock; i += kFoldBlock)
        if (folded_difference(x + i, y + i, kFoldBlock) != 0)
            return 0;
    return folded_difference(x + i, y + i, n - i) == 0 ? 1 : 0;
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

// Helpers shared by the library's source files; not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dstr.h"

namespace dstr_detail {

// The argument tests. Which records an operation refuses is part of its
// contract, so each test is written here once and named for what it lets
// the operation do; an operation that tests differently says why.

// A record that may be read: pointer, buffer and a non-negative length.
// Its capacity is not looked at, so a view record passes.
inline bool readable(const DStr *s)
{
    return s != nullptr && s->data != nullptr && s->length >= 0;
}

// A destination that may be changed in place: readable and length <=
// capacity, which also refuses a view record (capacity -1).
inline bool editable(const DStr *s)
{
    return readable(s) && s->length <= s->capacity;
}

// An editable destination with a byte of buffer at least, which the
// readers and the formatter store a terminator in before they grow it.
inline bool fillable(const DStr *s)
{
    return editable(s) && s->capacity > 0;
}

// A readable record with at least one byte: a set of bytes to search for
// or stop at, or a needle that cannot match everywhere.
inline bool nonempty(const DStr *s)
{
    return readable(s) && s->length > 0;
}

// The separators of a split: an empty set reads no byte, so it needs no
// buffer.
inline bool separators(const DStr *set)
{
    return set != nullptr && set->length >= 0 && (set->length == 0 || set->data != nullptr);
}

// A caller's block of n bytes.
inline bool block(const void *bytes, int32_t n)
{
    return bytes != nullptr && n >= 0;
}

// 0 <= pos <= length of a readable s: a place a search or a split may
// start at, the end included.
inline bool position_in(const DStr *s, int32_t pos)
{
    return pos >= 0 && pos <= s->length;
}

// *p = v as a volatile store, which the compiler must keep even where
// nothing reads *p again: the overwrites of a record about to be freed.
template <class T>
inline void store_kept(T *p, T v)
{
    *static_cast<volatile T *>(p) = v;
}

// The signed byte distance from base to p, for the duplicate tests. Taken
// through integers so that unrelated buffers compare without undefined
// behaviour.
inline std::ptrdiff_t distance(const unsigned char *base, const unsigned char *p)
{
    return static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(p) -
                                       reinterpret_cast<std::uintptr_t>(base));
}

// True when 0 <= (p - base) < limit.
inline bool lies_within(const unsigned char *base, const unsigned char *p, std::int64_t limit)
{
    std::ptrdiff_t d = distance(base, p);
    return d >= 0 && d < limit;
}

// a + b in 32-bit signed arithmetic; false when the sum leaves the range.
inline bool add_ok(int32_t a, int32_t b, int32_t *sum)
{
    std::int64_t r = static_cast<std::int64_t>(a) + b;
    if (r > INT32_MAX || r < INT32_MIN)
        return false;
    *sum = static_cast<int32_t>(r);
    return true;
}

// A new record with length 0 and a buffer of cap > 0 bytes whose content
// is left to the caller, the terminator included; NULL when memory runs out.
inline DStr *new_record(int32_t cap)
{
    DStr *s = static_cast<DStr *>(std::malloc(sizeof(DStr)));
    if (s == nullptr)
        return nullptr;
    s->data = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(cap)));
    if (s->data == nullptr) {
        std::free(s);
        return nullptr;
    }
    s->capacity = cap;
    s->length = 0;
    return s;
}

// Owns a duplicate made for one operation and destroys it on every path.
class Duplicate {
public:
    Duplicate() = default;
    ~Duplicate() { reset(); }
    Duplicate(const Duplicate &) = delete;
    Duplicate &operator=(const Duplicate &) = delete;

    // Replace *src by a private copy of it; false when the copy cannot be had.
    bool make(const DStr **src)
    {
        copy_ = dstr_copy(*src);
        if (copy_ == nullptr)
            return false;
        *src = copy_;
        return true;
    }
    void reset()
    {
        if (copy_ != nullptr)
            dstr_destroy(copy_);
        copy_ = nullptr;
    }

private:
    DStr *copy_ = nullptr;
};

}  // namespace dstr_detail

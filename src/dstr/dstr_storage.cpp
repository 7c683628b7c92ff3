// The record itself: size snapping, growth, creation, destruction.
#include <cstdlib>
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::block;
using dstr_detail::editable;
using dstr_detail::readable;

extern "C" {

int32_t dstr_snap_size(int32_t n)
{
    if (n < 8)
        return 8;
    // Smear the highest set bit downwards; one more is the next power of two.
    uint32_t j = static_cast<uint32_t>(n);
    j |= j >> 1;
    j |= j >> 2;
    j |= j >> 4;
    j |= j >> 8;
    j |= j >> 16;
    return static_cast<int32_t>(j + 1);  // 2^31 wraps to INT32_MIN
}

int dstr_reserve(DStr *s, int32_t n)
{
    if (!editable(s) || n <= 0)
        return DSTR_ERR;
    if (n < s->capacity)
        return DSTR_OK;

    int32_t want = dstr_snap_size(n);
    if (want <= n)  // 2^31 cannot be described as a capacity
        return DSTR_ERR;

    unsigned char *buf = nullptr;
    // A buffer at most seven-eighths full is cheaper to copy by its content
    // than to let realloc carry all of it.
    if (7 * static_cast<int64_t>(s->capacity) >= 8 * static_cast<int64_t>(s->length)) {
        buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(want)));
        if (buf != nullptr) {
            if (s->length > 0)
                std::memcpy(buf, s->data, static_cast<size_t>(s->length));
            std::free(s->data);
        }
    }
    if (buf == nullptr) {
        buf = static_cast<unsigned char *>(std::realloc(s->data, static_cast<size_t>(want)));
        if (buf == nullptr)
            return DSTR_ERR;
    }
    s->data = buf;
    s->capacity = want;
    s->data[s->length] = 0;
    return DSTR_OK;
}

// A record with a fresh buffer of cap bytes holding len bytes and a 0.
static DStr *make_record(const void *bytes, int32_t len, int32_t cap)
{
    DStr *s = dstr_detail::new_record(cap);
    if (s == nullptr)
        return nullptr;
    s->length = len;
    if (len > 0)
        std::memcpy(s->data, bytes, static_cast<size_t>(len));
    s->data[len] = 0;
    return s;
}

DStr *dstr_from_text_min(int32_t min_capacity, const char *text)
{
    if (text == nullptr)
        return nullptr;
    size_t len = std::strlen(text);
    if (len >= (1u << 30) - 1)  // snapped size would not be representable
        return nullptr;
    int32_t n = static_cast<int32_t>(len);
    int32_t cap = dstr_snap_size(n + 1);
    if (cap <= n)
        return nullptr;
    if (min_capacity > cap)
        cap = min_capacity;
    return make_record(text, n, cap);
}

DStr *dstr_from_text(const char *text)
{
    return dstr_from_text_min(0, text);
}

DStr *dstr_from_block(const void *bytes, int32_t len)
{
    if (!block(bytes, len))
        return nullptr;
    if (len >= (1 << 30) - 1)  // snapped size would not be representable
        return nullptr;
    return make_record(bytes, len, dstr_snap_size(len + 1));
}

DStr *dstr_copy(const DStr *s)
{
    if (!readable(s) || s->length == INT32_MAX)  // no capacity fits length + 1
        return nullptr;
    DStr *c = static_cast<DStr *>(std::malloc(sizeof(DStr)));
    if (c == nullptr)
        return nullptr;
    int32_t len = s->length;
    int32_t cap = dstr_snap_size(len + 1);
    c->data = nullptr;
    if (cap > len)
        c->data = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(cap)));
    if (c->data == nullptr) {
        // Settle for exactly what the content needs.
        cap = len + 1;
        c->data = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(cap)));
        if (c->data == nullptr) {
            std::free(c);
            return nullptr;
        }
    }
    c->capacity = cap;
    c->length = len;
    if (len > 0)
        std::memcpy(c->data, s->data, static_cast<size_t>(len));
    c->data[len] = 0;
    return c;
}

int dstr_destroy(DStr *s)
{
    // A buffer of its own (a view's capacity is -1). The length is not held
    // against the capacity: nothing is written, and a record whose length
    // went wrong is still released.
    if (!readable(s) || s->capacity <= 0)
        return DSTR_ERR;
    std::free(s->data);
    // Poison the record so a use after destruction fails the validity
    // tests. Stores just before free are dead to an optimiser, which would
    // drop plain ones.
    dstr_detail::store_kept(&s->length, int32_t{-1});
    dstr_detail::store_kept(&s->capacity, int32_t{-767});
    dstr_detail::store_kept(&s->data, static_cast<unsigned char *>(nullptr));
    std::free(s);
    return DSTR_OK;
}

char *dstr_to_text(const DStr *s, unsigned char replacement)
{
    if (!readable(s))
        return nullptr;
    char *t = static_cast<char *>(std::malloc(static_cast<size_t>(s->length) + 1));
    if (t == nullptr)
        return nullptr;
    for (int32_t i = 0; i < s->length; i++)
        t[i] = s->data[i] == 0 ? static_cast<char>(replacement) : static_cast<char>(s->data[i]);
    t[s->length] = 0;
    return t;
}

int dstr_free_text(char *text)
{
    if (text == nullptr)
        return DSTR_ERR;
    std::free(text);
    return DSTR_OK;
}

}  // extern "C"

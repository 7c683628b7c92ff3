// Joining the strings of a list, with an optional separator, into one new
// string sized exactly.
#include <cstdint>
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"
#include "dstrlist.h"

using dstr_detail::readable;

extern "C" {

DStr *dstrlist_join(const DStrList *list, const DStr *sep)
{
    if (list == nullptr || list->count < 0)
        return nullptr;
    if (sep != nullptr && !readable(sep))
        return nullptr;

    // Sized first, in 64 bits, so that the buffer is allocated once and
    // each byte copied once.
    std::int64_t total = 1;
    for (int32_t i = 0; i < list->count; i++) {
        const DStr *e = list->items[i];
        if (!readable(e))
            return nullptr;
        total += e->length;
        if (total > INT32_MAX)
            return nullptr;
    }
    if (sep != nullptr && list->count > 0) {
        total += static_cast<std::int64_t>(sep->length) * (list->count - 1);
        if (total > INT32_MAX)
            return nullptr;
    }

    DStr *out = dstr_detail::new_record(static_cast<int32_t>(total));
    if (out == nullptr)
        return nullptr;
    out->length = static_cast<int32_t>(total - 1);

    unsigned char *p = out->data;
    for (int32_t i = 0; i < list->count; i++) {
        if (i > 0 && sep != nullptr) {
            std::memcpy(p, sep->data, static_cast<size_t>(sep->length));
            p += sep->length;
        }
        const DStr *e = list->items[i];
        std::memcpy(p, e->data, static_cast<size_t>(e->length));
        p += e->length;
    }
    *p = 0;
    return out;
}

}  // extern "C"

// Splitting a string at separator bytes: visiting the pieces in place, or
// collecting copies of them into a list; and releasing such a list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dstr.h"
#include "dstr_internal.h"
#include "dstr_scan.h"
#include "dstrlist.h"

using dstr_detail::InSet;
using dstr_detail::OneByte;
using dstr_detail::position_in;
using dstr_detail::readable;
using dstr_detail::separators;
using dstr_detail::scan_to;

namespace {

// Visits the pieces from start on; a byte that `ends` accepts ends a piece.
template <class Match>
int split_each(const DStr *s, const Match &ends, int32_t start, dstr_split_fn visit, void *parm)
{
    for (;;) {
        int32_t i = scan_to(s->data, start, s->length, ends);
        int rc = visit(parm, start, i - start);
        if (rc < 0)
            return rc;
        // A separator in the last byte ends the split without an empty piece.
        if (i >= s->length - 1)
            return DSTR_OK;
        start = i + 1;
    }
}

// The context of the list-building visitor, in the frame of the split.
struct DStrListBuilder {
    const DStr *source;
    DStrList *list;   // moves when the block grows
    int32_t room;     // entries the block can hold
};

bool block_size(int32_t room, size_t *size)
{
    if (static_cast<size_t>(room) > (SIZE_MAX - sizeof(DStrList)) / sizeof(DStr *))
        return false;
    *size = sizeof(DStrList) + static_cast<size_t>(room) * sizeof(DStr *);
    return true;
}

int dstrlist_add_piece(void *parm, int32_t offset, int32_t length)
{
    auto *b = static_cast<DStrListBuilder *>(parm);
    if (b->list->count >= b->room) {
        int32_t room = b->room;
        while (room <= b->list->count) {
            if (room > INT32_MAX / 2)
                return DSTR_ERR;
            room += room;
        }
        size_t size;
        if (!block_size(room, &size))
            return DSTR_ERR;
        void *block = std::realloc(b->list, size);
        if (block == nullptr)
            return DSTR_ERR;
        b->list = static_cast<DStrList *>(block);
        b->room = room;
    }
    // A list with a missing piece would pass for the whole string: without
    // the piece the split gives up.
    DStr *piece = dstr_mid(b->source, offset, length);
    if (piece == nullptr)
        return DSTR_ERR;
    b->list->items[b->list->count++] = piece;
    return DSTR_OK;
}

// Runs split(builder) with a fresh list of room 4; the list, or null when
// the split failed, everything made on the way released.
template <class Split>
DStrList *collect(const DStr *s, Split split)
{
    size_t size;
    if (!block_size(4, &size))
        return nullptr;
    DStrListBuilder b{s, static_cast<DStrList *>(std::malloc(size)), 4};
    if (b.list == nullptr)
        return nullptr;
    b.list->count = 0;
    if (split(&b) < 0) {
        dstrlist_destroy(b.list);
        return nullptr;
    }
    return b.list;
}

}  // namespace

extern "C" {

int dstr_split_each(const DStr *s, unsigned char sep, int32_t start, dstr_split_fn visit, void *parm)
{
    if (visit == nullptr || !readable(s) || !position_in(s, start))
        return DSTR_ERR;
    return split_each(s, OneByte{sep}, start, visit, parm);
}

int dstr_split_set_each(const DStr *s, const DStr *set, int32_t start, dstr_split_fn visit, void *parm)
{
    if (visit == nullptr || !readable(s) || !position_in(s, start) || !separators(set))
        return DSTR_ERR;
    if (set->length == 0) {
        int rc = visit(parm, 0, s->length);
        return rc > 0 ? DSTR_OK : rc;
    }
    if (set->length == 1)
        return dstr_split_each(s, set->data[0], start, visit, parm);
    InSet ends;
    if (charset_build(&ends.set, set) != DSTR_OK)
        return DSTR_ERR;
    return split_each(s, ends, start, visit, parm);
}

DStrList *dstr_split(const DStr *s, unsigned char sep)
{
    if (!readable(s))
        return nullptr;
    return collect(s, [&](DStrListBuilder *b) {
        return dstr_split_each(s, sep, 0, dstrlist_add_piece, b);
    });
}

DStrList *dstr_split_set(const DStr *s, const DStr *set)
{
    // Stricter than the visiting form: an empty set needs a buffer too.
    if (!readable(s) || !readable(set))
        return nullptr;
    return collect(s, [&](DStrListBuilder *b) {
        return dstr_split_set_each(s, set, 0, dstrlist_add_piece, b);
    });
}

int dstrlist_destroy(DStrList *list)
{
    if (list == nullptr || list->count < 0)
        return DSTR_ERR;
    for (int32_t i = 0; i < list->count; i++) {
        if (list->items[i] != nullptr) {
            dstr_destroy(list->items[i]);
            list->items[i] = nullptr;
        }
    }
    dstr_detail::store_kept(&list->count, int32_t{-1});  // kept before free, as in dstr_destroy
    std::free(list);
    return DSTR_OK;
}

}  // extern "C"

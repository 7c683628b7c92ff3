// Find and replace all. The lengths of find and replacement choose the
// strategy, so that no byte is moved twice and the buffer grows at most
// once: overwrite in place, compact in one forward pass, or collect the
// matches, reserve once and spread the string out in one backward pass.
#include <cstdlib>
#include <cstring>

#include "dstr.h"
#include "dstr_internal.h"

using dstr_detail::add_ok;
using dstr_detail::distance;
using dstr_detail::Duplicate;
using dstr_detail::editable;
using dstr_detail::lies_within;
using dstr_detail::nonempty;
using dstr_detail::readable;

namespace {

// An operand is duplicated when it overlaps the bytes from pos on, which
// the operation rewrites, or lies anywhere else in the buffer, which the
// reservation may move.
bool may_alias(const DStr *s, const DStr *op, int32_t pos)
{
    std::ptrdiff_t d = distance(s->data, op->data);
    return (d > static_cast<std::ptrdiff_t>(pos) - op->length && d < s->length) ||
           lies_within(s->data, op->data, s->capacity);
}

void overwrite(DStr *s, const DStr *find, const DStr *repl, int32_t pos)
{
    int32_t f = find->length;
    for (int32_t p = dstr_find(s, pos, find); p >= 0; p = dstr_find(s, p + f, find))
        std::memcpy(s->data + p, repl->data, static_cast<size_t>(f));
}

void compact(DStr *s, const DStr *find, const DStr *repl, int32_t pos)
{
    int32_t f = find->length, r = repl->length, len = s->length;
    int32_t shift = 0;
    // Every write lands below pos, so each search reads only bytes not yet
    // changed.
    for (int32_t p = dstr_find(s, pos, find); p >= 0; p = dstr_find(s, pos, find)) {
        if (shift > 0 && p > pos)
            std::memmove(s->data + pos - shift, s->data + pos, static_cast<size_t>(p - pos));
        if (r > 0)
            std::memmove(s->data + p - shift, repl->data, static_cast<size_t>(r));
        shift += f - r;
        pos = p + f;
    }
    if (shift == 0)
        return;
    if (pos < len)
        std::memmove(s->data + pos - shift, s->data + pos, static_cast<size_t>(len - pos));
    s->length = len - shift;
    s->data[s->length] = 0;
}

int spread(DStr *s, const DStr *find, const DStr *repl, int32_t pos)
{
    int32_t f = find->length, r = repl->length, len = s->length;
    // Match starts in the old layout, and a closing entry holding len.
    int32_t entries = 8;
    int32_t *table = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * entries));
    if (table == nullptr)
        return DSTR_ERR;
    int32_t count = 0, grow = 0;
    for (int32_t p = dstr_find(s, pos, find); p >= 0; p = dstr_find(s, pos, find)) {
        if (count + 1 >= entries) {  // keep one entry free for the closing one
            int64_t bytes = 2 * static_cast<int64_t>(entries) * sizeof(int32_t);
            int32_t *bigger = bytes > INT32_MAX ? nullptr
                            : static_cast<int32_t *>(std::realloc(table, static_cast<size_t>(bytes)));
            if (bigger == nullptr) {
                std::free(table);
                return DSTR_ERR;
            }
            table = bigger;
            entries *= 2;
        }
        table[count++] = p;
        pos = p + f;
        if (!add_ok(grow, r - f, &grow)) {
            std::free(table);
            return DSTR_ERR;
        }
    }
    table[count] = len;

    int32_t new_len, need;
    if (!add_ok(len, grow, &new_len) || !add_ok(new_len, 1, &need) || dstr_reserve(s, need) != DSTR_OK) {
        std::free(table);
        return DSTR_ERR;
    }
    s->length = new_len;
    // From the last match down, each stretch moves once, straight to its
    // final place; the bytes before the first match stay where they are.
    for (int32_t i = count - 1; i >= 0; i--) {
        int32_t start = table[i] + f;
        int32_t n = table[i + 1] - start;
        if (n != 0)
            std::memmove(s->data + start + grow, s->data + start, static_cast<size_t>(n));
        std::memcpy(s->data + start + grow - r, repl->data, static_cast<size_t>(r));
        grow -= r - f;
    }
    s->data[new_len] = 0;
    std::free(table);
    return DSTR_OK;
}

}  // namespace

extern "C" int dstr_replace_all(DStr *s, const DStr *find, const DStr *repl, int32_t pos)
{
    if (!editable(s) || !nonempty(find) || !readable(repl) || pos < 0)
        return DSTR_ERR;
    if (pos > s->length - find->length)
        return DSTR_OK;  // no occurrence can start at or after pos

    Duplicate find_dup, repl_dup;
    if (may_alias(s, find, pos) && !find_dup.make(&find))
        return DSTR_ERR;
    if (may_alias(s, repl, pos) && !repl_dup.make(&repl))
        return DSTR_ERR;

    if (repl->length == find->length) {
        overwrite(s, find, repl, pos);
        return DSTR_OK;
    }
    if (repl->length < find->length) {
        compact(s, find, repl, pos);
        return DSTR_OK;
    }
    return spread(s, find, repl, pos);
}

// Memory in whole pages: the advice given to it, and what a pipe takes by
// reference, work on pages, not bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace posix {

inline uintptr_t page_size()
{
    return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
}

// The start of the page that holds p.
inline uintptr_t page_start(const void *p)
{
    return reinterpret_cast<uintptr_t>(p) & ~(page_size() - 1);
}

// The whole pages among the n bytes at p: [*from, *to), empty (equal)
// where no page lies wholly among them.
inline void whole_pages_within(const void *p, size_t n, uintptr_t *from, uintptr_t *to)
{
    const uintptr_t page = page_size();
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    *from = (at + page - 1) & ~(page - 1);
    *to = (at + n) & ~(page - 1);
    if (*to < *from)
        *to = *from;
}

}  // namespace posix

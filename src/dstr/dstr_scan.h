// The tests that end the scans of the reader stream and the splitters: one
// byte, or any member of a set, and the scan to the first byte such a test
// accepts. Not installed.
#pragma once

#include <cstdint>
#include <cstring>

#include "dstr.h"

namespace dstr_detail {

struct OneByte {
    unsigned char byte;
    bool operator()(unsigned char c) const { return c == byte; }
};

struct InSet {
    CharSet set;
    bool operator()(unsigned char c) const { return charset_contains(&set, c); }
};

// The first position from `from` up to n whose byte `ends` accepts, or n
// when there is none; from <= n. Any set is tested byte by byte.
template <class Match>
int32_t scan_to(const unsigned char *p, int32_t from, int32_t n, const Match &ends)
{
    int32_t i = from;
    while (i < n && !ends(p[i]))
        ++i;
    return i;
}

// One byte is memchr's work, a block at a time.
inline int32_t scan_to(const unsigned char *p, int32_t from, int32_t n, const OneByte &ends)
{
    const void *hit = std::memchr(p + from, ends.byte, static_cast<size_t>(n - from));
    return hit == nullptr ? n : static_cast<int32_t>(static_cast<const unsigned char *>(hit) - p);
}

}  // namespace dstr_detail

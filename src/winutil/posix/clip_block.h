// The text block of the POSIX clipboard layers: plain heap memory. What the
// clipboard holds lives in the owner process, so a block is only a text on
// its way in or out: the caller's bytes, which the owner gets through the
// fork (block_over), or the text read from the owner, handed to the caller
// as it is (block_hand_over).
#pragma once

#include <cstddef>

struct ClipBlock {
    size_t size;
    unsigned char *bytes;  // a malloc block of its own, so read text is not copied again
    bool owned;            // false over a caller's bytes (block_over), which are never freed here
};

namespace posix {

// A block over size bytes from malloc, which it takes over; null (and the
// bytes released) when there is no memory for it.
ClipBlock *block_wrap(unsigned char *bytes, size_t size);

// Releases the block and the bytes it owns; null is allowed.
void block_release(ClipBlock *block);

}  // namespace posix

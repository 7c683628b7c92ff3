/*
 * Makes and frees the heap blocks that carry clipboard text. Bytes given to block_wrap, as
 * block_alloc does, belong to their block, while those under block_over stay the caller's.
 * block_release reads owned to tell the two apart.
 */
#include "posix/clip_block.h"

#include <cstdlib>

#include "clip_platform.h"
#include "posix/detach.h"

namespace posix {

ClipBlock *block_wrap(unsigned char *bytes, size_t size)
{
    ClipBlock *b = static_cast<ClipBlock *>(std::malloc(sizeof(ClipBlock)));
    if (b == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    *b = ClipBlock{size, bytes, true};
    return b;
}

void block_release(ClipBlock *block)
{
    if (block != nullptr && block->owned)
        std::free(block->bytes);
    std::free(block);
}

}  // namespace posix

namespace clip_os {

ClipBlock *block_alloc(size_t size)
{
    // malloc(0) may return null, which would pass for a lack of memory: size 0 gets one byte but
    // is recorded as 0.
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    return bytes != nullptr ? posix::block_wrap(bytes, size) : nullptr;
}

void *block_lock(ClipBlock *block)
{
    return block->bytes;
}

void block_unlock(ClipBlock *)
{
}

size_t block_size(ClipBlock *block)
{
    return block->size;
}

void block_free(ClipBlock *block)
{
    posix::block_release(block);
}

ClipBlock *block_over(const void *bytes, size_t size)
{
    if (posix::overwritten_by_title(bytes, size))
        return nullptr;  // the text of an -e, say: it goes into a block of its own
    ClipBlock *b = static_cast<ClipBlock *>(std::malloc(sizeof(ClipBlock)));
    if (b != nullptr)
        *b = ClipBlock{size, static_cast<unsigned char *>(const_cast<void *>(bytes)), false};
    return b;
}

char *block_hand_over(ClipBlock *block)
{
    if (!block->owned)
        return nullptr;
    char *text = reinterpret_cast<char *>(block->bytes);
    // The caller now has to free the text; with bytes null, a later block_release frees only the
    // struct.
    block->bytes = nullptr;
    block->size = 0;
    return text;
}

}  // namespace clip_os

#include "posix/clip_block.h"

#include <cstdlib>
#include <cstring>

#include "clip_platform.h"

namespace posix {

ClipBlock *block_wrap(unsigned char *bytes, size_t size)
{
    ClipBlock *b = static_cast<ClipBlock *>(std::malloc(sizeof(ClipBlock)));
    if (b == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    b->size = size;
    b->bytes = bytes;
    return b;
}

void block_release(ClipBlock *block)
{
    if (block != nullptr)
        std::free(block->bytes);
    std::free(block);
}

size_t block_text_length(const ClipBlock *block)
{
    const void *end = std::memchr(block->bytes, 0, block->size);
    return end ? static_cast<size_t>(static_cast<const unsigned char *>(end) - block->bytes)
               : block->size;
}

}  // namespace posix

namespace clip_os {

ClipBlock *block_alloc(size_t size)
{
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

}  // namespace clip_os

// The three clipboard functions, and beside them the dovo command's own
// copy (clip_command.h) and reading in pieces (clip_stream.h), written once
// against the platform layer of clip_platform.h. Each opens the clipboard,
// does its work and closes it on every path after a successful open.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clip_command.h"
#include "clip_platform.h"
#include "winutil.h"
#ifndef _WIN32
#include "clip_stream.h"
#endif

namespace {

// A new block holding the size bytes and a 0 after them where they do not
// end in one; null when it cannot be allocated or locked.
ClipBlock *copy_block(const void *bytes, size_t size)
{
    const unsigned char *src = static_cast<const unsigned char *>(bytes);
    size_t n = size;
    if (src[n - 1] != 0)
        ++n;  // room for the terminator the text lacks

    ClipBlock *block = clip_os::block_alloc(n);
    if (block == nullptr)
        return nullptr;
    unsigned char *dst = static_cast<unsigned char *>(clip_os::block_lock(block));
    if (dst == nullptr) {
        clip_os::block_free(block);
        return nullptr;
    }
    std::memcpy(dst, src, size);
    dst[n - 1] = 0;
    clip_os::block_unlock(block);
    return block;
}

// Runs read with the clipboard open, and closes it again; closed where the
// clipboard cannot be opened.
template <typename Result, typename Read>
Result while_open(Result closed, Read read)
{
    if (!clip_os::open())
        return closed;
    Result result = read();
    clip_os::close();
    return result;
}

// Places size bytes (size > 0 when text_len is given: the length of the
// text they hold, known to the caller, and the caller about to end), on
// the clipboard opened ahead where that was tried.
int place(const void *bytes, size_t size, const size_t *text_len, const clip_command::Opening *ahead = nullptr)
{
    if ((ahead != nullptr && ahead->tried) ? !ahead->open : !clip_os::open())
        return CLIP_SET_TEXT_NOT_OPENED;
    clip_os::empty();  // the old content is gone from here on, whatever happens
    if (size == 0) {
        clip_os::close();
        return WINUTIL_OK;
    }

    ClipBlock *block = clip_os::block_over(bytes, size);
    if (block == nullptr) {
        block = copy_block(bytes, size);
        if (block == nullptr) {
            clip_os::close();
            return CLIP_SET_TEXT_NOT_PLACED;
        }
    }

    // On success the block belongs to the clipboard; on refusal it is still ours.
    bool placed = text_len != nullptr ? clip_os::set_command_text(block, *text_len)
                                      : clip_os::set_text(block);
    if (!placed) {
        clip_os::block_free(block);
        clip_os::close();
        return CLIP_SET_TEXT_NOT_PLACED;
    }
    clip_os::close();
    return WINUTIL_OK;
}

}  // namespace

clip_command::Opening clip_command::open_ahead()
{
    return Opening{true, clip_os::open()};
}

void clip_command::drop_opening(Opening *ahead)
{
    if (ahead->tried && ahead->open)
        clip_os::close();
    *ahead = Opening{false, false};
}

int clip_command::set_text(const char *text, size_t len, Opening *ahead)
{
    if (text == nullptr || len >= INT32_MAX) {
        if (ahead != nullptr)
            drop_opening(ahead);
        return CLIP_SET_TEXT_BAD_ARGUMENT;
    }
    int status = place(text, len + 1, &len, ahead);
    if (ahead != nullptr)
        *ahead = Opening{false, false};  // closed by place()
    return status;
}

extern "C" {

int clip_set_text(const void *bytes, int32_t size)
{
    if (bytes == nullptr || size < 0)
        return CLIP_SET_TEXT_BAD_ARGUMENT;
    return place(bytes, static_cast<size_t>(size), nullptr);
}

char *clip_get_text(uint32_t *size_out)
{
    if (size_out != nullptr)
        *size_out = 0;
    return while_open(static_cast<char *>(nullptr), [size_out] {
        char *copy = nullptr;
        ClipBlock *block = clip_os::text_available() ? clip_os::get_text() : nullptr;
        const void *bytes = block != nullptr ? clip_os::block_lock(block) : nullptr;
        if (bytes == nullptr)
            return copy;
        size_t len = clip_os::block_text_length(bytes, clip_os::block_size(block));
        // size_out counts the terminator in 32 bits.
        if (len < UINT32_MAX) {
            copy = clip_os::block_hand_over(block);
            if (copy == nullptr) {
                copy = static_cast<char *>(std::malloc(len + 1));
                if (copy != nullptr) {
                    std::memcpy(copy, bytes, len);
                    copy[len] = 0;
                }
            }
        }
        if (copy != nullptr && size_out != nullptr)
            *size_out = static_cast<uint32_t>(len + 1);
        clip_os::block_unlock(block);
        return copy;
    });
}

int32_t clip_text_length(void)
{
    return while_open(int32_t{CLIP_TEXT_LENGTH_NOT_OPENED}, [] {
        ClipBlock *block = clip_os::text_available() ? clip_os::get_text() : nullptr;
        const void *bytes = block != nullptr ? clip_os::block_lock(block) : nullptr;
        if (bytes == nullptr)
            return int32_t{0};
        size_t len = clip_os::block_text_length(bytes, clip_os::block_size(block));
        clip_os::block_unlock(block);
        return len <= INT32_MAX ? static_cast<int32_t>(len) : INT32_MAX;
    });
}

}  // extern "C"

#ifndef _WIN32
ClipStream clip_stream_text(ClipSink *sink)
{
    return while_open(CLIP_STREAM_FAILED, [sink] { return clip_os::stream_text(sink); });
}
#endif

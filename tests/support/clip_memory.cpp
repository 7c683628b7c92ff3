/*
 * Plays the system clipboard in memory, with one State shared by the two namespaces. Tests set
 * switches and read counters through clip_memory, while the code under test calls clip_os, which
 * obeys those switches. A block belongs to whoever allocated it until set_text accepts it; from
 * then on the clipboard frees it, when it is emptied, replaced or reset.
 */
#include "clip_memory.h"

#include <cstdlib>
#include <cstring>

#include "clip_platform.h"

struct ClipBlock {
    size_t size;
    unsigned char *bytes;
};

namespace {

struct State {
    ClipBlock *held = nullptr;  // the clipboard's block
    bool open = false;
    bool held_by_other = false;
    bool fail_alloc = false;
    bool fail_lock = false;
    bool refuse_data = false;
    bool fail_get = false;
    bool streams = false;
    long stream_break = -1;
    int opens = 0;
    int closes = 0;
    int locks = 0;
    int blocks = 0;  // allocated and not freed, the held one included
};

State g;

void free_block(ClipBlock *b)
{
    if (b == nullptr)
        return;
    std::free(b->bytes);
    std::free(b);
    --g.blocks;
}

ClipBlock *new_block(size_t size)
{
    ClipBlock *b = static_cast<ClipBlock *>(std::malloc(sizeof(ClipBlock)));
    if (b == nullptr)
        return nullptr;
    b->size = size;
    // An empty block still gets one byte, so null here means only that memory ran out.
    b->bytes = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (b->bytes == nullptr) {
        std::free(b);
        return nullptr;
    }
    ++g.blocks;
    return b;
}

}  // namespace

namespace clip_memory {

void reset()
{
    free_block(g.held);
    // The block count restarts at zero, so a loose block freed after a reset would take it below
    // zero.
    g = State();
}

void set_held_by_other(bool on) { g.held_by_other = on; }
void set_fail_alloc(bool on) { g.fail_alloc = on; }
void set_fail_lock(bool on) { g.fail_lock = on; }
void set_refuse_data(bool on) { g.refuse_data = on; }
void set_fail_get(bool on) { g.fail_get = on; }
void set_streams(bool on) { g.streams = on; }
void set_stream_break(long bytes) { g.stream_break = bytes; }

void preload(const std::string &bytes)
{
    free_block(g.held);
    // Goes past block_alloc, so set_fail_alloc does not stop a test from preloading.
    g.held = new_block(bytes.size());
    if (g.held != nullptr && !bytes.empty())
        std::memcpy(g.held->bytes, bytes.data(), bytes.size());
}

bool has_text() { return g.held != nullptr; }

std::string block_bytes()
{
    return g.held ? std::string(reinterpret_cast<char *>(g.held->bytes), g.held->size)
                  : std::string();
}

int opens() { return g.opens; }
int closes() { return g.closes; }
bool is_open() { return g.open; }
int locks_held() { return g.locks; }
int loose_blocks() { return g.blocks - (g.held != nullptr ? 1 : 0); }

}  // namespace clip_memory

namespace clip_os {

bool open()
{
    // Opening twice without a close is refused as well, and refused attempts are not counted.
    if (g.held_by_other || g.open)
        return false;
    g.open = true;
    ++g.opens;
    return true;
}

void empty()
{
    free_block(g.held);
    g.held = nullptr;
}

bool text_available() { return g.held != nullptr; }

// The clipboard keeps ownership; the caller must not free this block.
ClipBlock *get_text() { return g.fail_get ? nullptr : g.held; }

#ifndef _WIN32
ClipStream stream_text(ClipSink *sink)
{
    if (!g.streams)
        return CLIP_STREAM_UNSUPPORTED;
    if (g.held == nullptr || g.fail_get)
        return CLIP_STREAM_FAILED;
    const unsigned char *bytes = g.held->bytes;
    size_t left = g.held->size;
    size_t handed = 0;
    // A text of 2500 bytes goes out as 1000 through room, 1000 through put and 500 through room.
    for (bool by_room = true; left > 0; by_room = !by_room) {
        // Tested between pieces only: with a break at 1500, full pieces bring 2000 bytes out
        // before the transfer fails.
        if (g.stream_break >= 0 && handed >= static_cast<size_t>(g.stream_break))
            return CLIP_STREAM_FAILED;
        size_t n = left < 1000 ? left : 1000;
        if (by_room) {
            unsigned char *to = sink->room(&n);
            if (to == nullptr)
                return CLIP_STREAM_FAILED;
            // The sink may have changed n to the room it has, so it is cut back to what is left
            // and to the piece limit.
            n = n < left ? n : left;
            n = n < 1000 ? n : 1000;
            std::memcpy(to, bytes, n);
            if (!sink->took(n))
                return CLIP_STREAM_FAILED;
        } else if (!sink->put(bytes, n)) {
            return CLIP_STREAM_FAILED;
        }
        bytes += n;
        left -= n;
        handed += n;
    }
    // The loop ends before testing a break that falls on the last byte, so a break at 1000 in a
    // text of 1000 is caught here.
    return g.stream_break >= 0 && handed >= static_cast<size_t>(g.stream_break) ? CLIP_STREAM_FAILED
                                                                                : CLIP_STREAM_WHOLE;
}
#endif

bool set_text(ClipBlock *block)
{
    // On refusal the block stays the caller's to free, and the old text stays in place.
    if (g.refuse_data)
        return false;
    free_block(g.held);
    g.held = block;
    return true;
}

bool set_command_text(ClipBlock *block, size_t) { return set_text(block); }

void close()
{
    g.open = false;
    // Counts every call, even without an open before it, so an unmatched close shows against
    // opens().
    ++g.closes;
}

ClipBlock *block_alloc(size_t size) { return g.fail_alloc ? nullptr : new_block(size); }

void *block_lock(ClipBlock *block)
{
    if (g.fail_lock)
        return nullptr;
    // A failed lock is not counted, so it must not be followed by an unlock.
    ++g.locks;
    return block->bytes;
}

void block_unlock(ClipBlock *) { --g.locks; }

size_t block_size(ClipBlock *block) { return block->size; }

void block_free(ClipBlock *block) { free_block(block); }

// Like the Windows clipboard, it keeps the block it is given and hands out
// none of its own: text goes in and out as copies.
ClipBlock *block_over(const void *, size_t) { return nullptr; }

char *block_hand_over(ClipBlock *) { return nullptr; }

}  // namespace clip_os

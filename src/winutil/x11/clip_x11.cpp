// The clipboard platform layer on X11: the CLIPBOARD selection.
//
// Opening the clipboard is connecting to the display. Placing text starts an
// owner process that serves it after we have gone; reading asks the
// selection's owner for its text.
#include <cstdlib>
#include <cstring>

#include "clip_platform.h"
#include "x11_conn.h"
#include "../posix/detach.h"
#include "x11_owner.h"
#include "x11_reader.h"

struct ClipBlock {
    size_t size;
    unsigned char *bytes;  // a malloc block of its own, so read text is not copied again
};

namespace {

// The clipboard is open between open() and close(): one connection, and the
// text read from the owner while it is open.
x11::Conn g_conn;
ClipBlock *g_read = nullptr;

// A block over bytes from malloc, which it takes over; null (and the bytes
// released) when there is no memory for it.
ClipBlock *wrap_block(unsigned char *bytes, size_t size)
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

void free_block(ClipBlock *b)
{
    if (b != nullptr)
        std::free(b->bytes);
    std::free(b);
}

void drop_read()
{
    free_block(g_read);
    g_read = nullptr;
}

// The owner process: serves the block's text up to its first 0 byte.
int serve_block(void *parm, int ready_fd)
{
    ClipBlock *b = static_cast<ClipBlock *>(parm);
    const void *end = std::memchr(b->bytes, 0, b->size);
    size_t len = end ? static_cast<size_t>(static_cast<const unsigned char *>(end) - b->bytes)
                     : b->size;
    int status = x11::run_owner(b->bytes, len, ready_fd);
    free_block(b);
    return status;
}

}  // namespace

namespace clip_os {

bool open()
{
    drop_read();
    return x11::connect(&g_conn);
}

void empty()
{
    drop_read();
    xcb_set_selection_owner(g_conn.c, XCB_NONE, g_conn.atom(x11::CLIPBOARD), XCB_CURRENT_TIME);
    // A round trip: the server has cleared the selection before any owner
    // we start can take it.
    x11::round_trip(&g_conn);
}

bool text_available()
{
    if (g_read == nullptr) {
        size_t len = 0;
        unsigned char *text = x11::read_clipboard(&g_conn, &len);
        if (text == nullptr)
            return false;
        g_read = wrap_block(text, len + 1);  // the text and its terminator
    }
    return g_read != nullptr;
}

ClipBlock *get_text()
{
    return text_available() ? g_read : nullptr;
}

bool set_text(ClipBlock *block)
{
    if (!posix::spawn_detached(serve_block, block))
        return false;
    free_block(block);  // the owner serves its own copy
    return true;
}

void close()
{
    drop_read();
    x11::disconnect(&g_conn);
}

ClipBlock *block_alloc(size_t size)
{
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    return bytes != nullptr ? wrap_block(bytes, size) : nullptr;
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
    free_block(block);
}

}  // namespace clip_os

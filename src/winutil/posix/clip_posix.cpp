// The clipboard services on Linux and other POSIX systems, served by the
// layer chosen at each opening: the Wayland data-control clipboard when a
// compositor that offers it can be reached, the X11 CLIPBOARD otherwise.
// Which one is decided by the display system's own variables (WAYLAND_DISPLAY
// and XDG_RUNTIME_DIR, DISPLAY), as its client libraries read them.
#include <cstddef>

#include "clip_platform.h"
#include "wayland/clip_wayland.h"
#include "x11/clip_x11.h"
#include "posix/clip_block.h"
#include "posix/clip_layer.h"

namespace {

// Wayland first: where both can be reached (a compositor running Xwayland),
// an X11 client without a window reaches only Xwayland's clipboard, which
// Wayland programs do not see.
const posix::ClipLayer *const kLayers[] = {&wayland::kClipLayer, &x11::kClipLayer};

// Between open() and close(): the layer that serves, and the text read
// from the clipboard's owner while it is open.
const posix::ClipLayer *g_layer = nullptr;
ClipBlock *g_read = nullptr;

void drop_read()
{
    posix::block_release(g_read);
    g_read = nullptr;
}

}  // namespace

namespace clip_os {

bool open()
{
    drop_read();
    for (const posix::ClipLayer *layer : kLayers) {
        if (layer->connect()) {
            g_layer = layer;
            return true;
        }
    }
    g_layer = nullptr;
    return false;
}

void empty()
{
    drop_read();
    g_layer->clear();
}

bool text_available()
{
    if (g_read == nullptr) {
        size_t len = 0;
        unsigned char *text = g_layer->read(&len);
        if (text == nullptr)
            return false;
        g_read = posix::block_wrap(text, len + 1);  // the text and its terminator
    }
    return g_read != nullptr;
}

ClipBlock *get_text()
{
    return text_available() ? g_read : nullptr;
}

bool set_text(ClipBlock *block)
{
    int fd = g_layer->share_connection != nullptr ? g_layer->share_connection() : -1;
    return posix::spawn_owner(block, g_layer->serve, fd);
}

void close()
{
    drop_read();
    g_layer->disconnect();
    g_layer = nullptr;
}

}  // namespace clip_os

// The clipboard services on Linux and other POSIX systems, served by the
// layer chosen at each opening: the Wayland data-control clipboard or the
// X11 CLIPBOARD, as the session's variables say (see layers_of_session).
//
// A copy replaces the text in one step: the owner process it starts (or
// the dovo command, on the connection that process inherits) takes the
// selection straight from the one before. The clipboard is emptied only
// where nothing takes the old text's place, when it is closed: clipboard
// managers put their own text back the moment the clipboard is empty, and
// would undo a copy that had been announced by emptying it first.
#include <cstddef>
#include <cstdlib>

#include "clip_platform.h"
#include "trace.h"
#include "wayland/clip_wayland.h"
#include "x11/clip_x11.h"
#include "posix/clip_block.h"
#include "posix/clip_layer.h"
#include "posix/text_buffer.h"
#include "posix/text_limit.h"

namespace {

const posix::ClipLayer *const kWaylandFirst[] = {&wayland::kClipLayer, &x11::kClipLayer, nullptr};
const posix::ClipLayer *const kX11Only[] = {&x11::kClipLayer, nullptr};

bool named(const char *value)
{
    return value != nullptr && value[0] != 0;
}

// The layers to try, in order. A session that names a Wayland display
// (WAYLAND_DISPLAY, or a connection handed over in WAYLAND_SOCKET) is
// served by its compositor where it offers data-control, else by X11,
// where an X11 client without a window reaches only Xwayland's clipboard.
// One that names only an X display (an X11 session, ssh -X) is served by
// that display alone: libwayland's default socket would be a compositor of
// another session, whose clipboard the X11 programs here never see. One
// that names neither has libwayland's default socket.
const posix::ClipLayer *const *layers_of_session()
{
    bool wayland_named = named(std::getenv("WAYLAND_DISPLAY")) || std::getenv("WAYLAND_SOCKET") != nullptr;
    bool x11_only = !wayland_named && named(std::getenv("DISPLAY"));
    trace::line("layers: %s, as WAYLAND_DISPLAY=%s WAYLAND_SOCKET=%s DISPLAY=%s",
                x11_only ? "X11 only" : "Wayland, then X11",
                trace::shown(std::getenv("WAYLAND_DISPLAY")),
                trace::shown(std::getenv("WAYLAND_SOCKET")), trace::shown(std::getenv("DISPLAY")));
    return x11_only ? kX11Only : kWaylandFirst;
}

// Between open() and close(): the layer that serves, the text read from
// the clipboard's owner while it is open, and whether the clipboard was
// emptied with nothing placed since.
const posix::ClipLayer *g_layer = nullptr;
ClipBlock *g_read = nullptr;
bool g_emptied = false;

void drop_read()
{
    posix::block_release(g_read);
    g_read = nullptr;
}

// Every text is read through the limit on its length.
bool read_limited(ClipSink *sink)
{
    posix::LimitedSink limited(sink);
    return g_layer->read(&limited);
}

}  // namespace

namespace clip_os {

bool open()
{
    drop_read();
    g_emptied = false;
    for (const posix::ClipLayer *const *layer = layers_of_session(); *layer != nullptr; ++layer) {
        if ((*layer)->connect()) {
            g_layer = *layer;
            return true;
        }
    }
    trace::line("no clipboard: no layer could be reached");
    g_layer = nullptr;
    return false;
}

void empty()
{
    drop_read();
    g_emptied = true;  // announced at close(), unless a text takes its place
}

bool text_available()
{
    if (g_read == nullptr) {
        posix::TextBuffer buffer;
        size_t len = 0;
        unsigned char *text = read_limited(&buffer) ? buffer.release(&len) : nullptr;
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

ClipStream stream_text(ClipSink *sink)
{
    drop_read();
    return read_limited(sink) ? CLIP_STREAM_WHOLE : CLIP_STREAM_FAILED;
}

namespace {

// A caller that ends at once has the clipboard asked for on its
// connection first: the owner started then only confirms it. A caller that
// goes on leaves all to the owner, whose connection it then no longer
// touches.
bool place(ClipBlock *block, size_t len, posix::Parent parent)
{
    int fd = g_layer->share_connection != nullptr ? g_layer->share_connection() : -1;
    const bool ours = parent == posix::Parent::EXITS && g_layer->take != nullptr;
    bool taken = !ours || g_layer->take();
    if (taken && posix::spawn_owner(block, len, g_layer->serve, fd, parent)) {
        g_emptied = false;
        return true;
    }
    trace::line("copy failed: %s",
                taken ? "the owner was not started or gave up" : "the clipboard was not taken");
    // An owner that gave up may have shut down the connection it shared
    // with us: the clipboard is emptied, at close(), on a connection of
    // its own. If none can be had, nothing can be emptied either.
    g_layer->disconnect();
    if (!g_layer->connect())
        g_emptied = false;
    return false;
}

}  // namespace

bool set_text(ClipBlock *block)
{
    return place(block, block_text_length(block->bytes, block->size), posix::Parent::GOES_ON);
}

bool set_command_text(ClipBlock *block, size_t len)
{
    return place(block, len, posix::Parent::EXITS);
}

void close()
{
    drop_read();
    if (g_emptied)
        g_layer->clear();
    g_emptied = false;
    g_layer->disconnect();
    g_layer = nullptr;
}

}  // namespace clip_os

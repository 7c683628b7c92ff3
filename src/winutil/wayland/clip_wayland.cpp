// The clipboard layer on Wayland: the selection of the first seat, through
// the data-control manager, which serves clients without a window or focus.
//
// Connecting is connecting to the compositor and making the seat's data
// device. Placing text starts an owner process whose source serves it after
// we have gone; reading receives the selection's text through a pipe.
#include "clip_wayland.h"

#include "wayland_conn.h"
#include "wayland_owner.h"
#include "wayland_reader.h"

namespace {

// The connection, between layer_connect() and layer_disconnect().
wayland::Conn g_conn;

bool layer_connect()
{
    return wayland::connect(&g_conn);
}

void layer_clear()
{
    if (g_conn.device == nullptr)
        return;
    wayland::set_selection(g_conn.device, nullptr);
    // A round trip: the compositor has cleared the selection (and told our
    // owner to go) before any owner we start can take it, and before we
    // disconnect, which would drop requests it has not read yet.
    wayland::roundtrip(&g_conn);
}

unsigned char *layer_read(size_t *size)
{
    return wayland::read_clipboard(&g_conn, size);
}

void layer_disconnect()
{
    wayland::disconnect(&g_conn);
}

}  // namespace

namespace wayland {

const posix::ClipLayer kClipLayer = {layer_connect, layer_clear, layer_read, run_owner,
                                   layer_disconnect, nullptr};

}  // namespace wayland

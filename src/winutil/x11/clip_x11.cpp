// The clipboard layer on X11: the CLIPBOARD selection.
//
// Connecting is connecting to the display. Placing text starts an owner
// process that serves it after we have gone; reading asks the selection's
// owner for its text.
#include "x11/clip_x11.h"

#include <cstdlib>

#include "x11/x11_conn.h"
#include "x11/x11_owner.h"
#include "x11/x11_reader.h"

namespace {

// The connection, between layer_connect() and layer_disconnect().
x11::Conn g_conn;

bool layer_connect()
{
    return x11::connect(&g_conn);
}

void layer_clear()
{
    xcb_set_selection_owner(g_conn.c, XCB_NONE, g_conn.atom(x11::CLIPBOARD), XCB_CURRENT_TIME);
    // A round trip: the server has cleared the selection before any owner
    // we start can take it.
    x11::round_trip(&g_conn);
}

unsigned char *layer_read(size_t *size)
{
    return x11::read_clipboard(&g_conn, size);
}

void layer_disconnect()
{
    x11::disconnect(&g_conn);
}

}  // namespace

namespace x11 {

const posix::ClipLayer kClipLayer = {layer_connect, layer_clear, layer_read, run_owner,
                                   layer_disconnect};

}  // namespace x11

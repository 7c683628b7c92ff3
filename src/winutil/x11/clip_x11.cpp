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

// The connection, between layer_connect() and layer_disconnect(), whether
// an owner process inherits it, the server time told as it was made, and
// the take sent on it for the owner to confirm (when g_sent).
x11::Conn g_conn;
bool g_shared = false;
xcb_timestamp_t g_time = XCB_CURRENT_TIME;
x11::SentTake g_take = {};
bool g_sent = false;

bool layer_connect()
{
    g_shared = false;
    g_sent = false;
    return x11::connect(&g_conn, &g_time);
}

void layer_clear()
{
    // Taken away with a server time, as a selection is taken, not with
    // CurrentTime. The round trip: the server has cleared it (and told our
    // owner to go) before the command returns.
    xcb_set_selection_owner(g_conn.c, XCB_NONE, g_conn.atom(x11::CLIPBOARD),
                            x11::server_time(&g_conn));
    x11::round_trip(&g_conn);
}

bool layer_read(ClipSink *sink)
{
    return x11::read_clipboard(&g_conn, g_time, sink);
}

// The owner serves on our connection: its requests follow ours on the same
// socket, in order, so it needs no connection or atoms of its own. A descriptor among 0 to 2 would not survive the detachment (standard
// streams go to /dev/null): the owner then connects itself.
int layer_share()
{
    int fd = xcb_get_file_descriptor(g_conn.c);
    g_shared = fd > 2;
    return g_shared ? fd : -1;
}

// The window is the one the owner serves from: asked for on our
// connection when the owner inherits it, which confirms the take while the
// server answers it and the process starts (the answer, and the owner's
// first events, a paste asking already, wait in the connection's queue,
// which comes with it). The command writes nothing on it after the fork.
bool layer_take()
{
    if (!g_shared)
        return true;  // the owner takes it on a connection of its own
    if (g_time == XCB_CURRENT_TIME)
        g_time = x11::server_time(&g_conn);
    if (g_time == XCB_CURRENT_TIME)
        return false;
    g_take = x11::send_take(&g_conn, g_time);
    g_sent = !xcb_connection_has_error(g_conn.c);
    return g_sent;
}

int layer_serve(const unsigned char *text, size_t len, int ready_fd)
{
    return g_shared ? x11::run_owner_on(&g_conn, text, len, ready_fd, g_sent ? &g_take : nullptr)
                    : x11::run_owner(text, len, ready_fd);
}

void layer_disconnect()
{
    if (g_shared)
        x11::disconnect_shared(&g_conn);
    else
        x11::disconnect(&g_conn);
    g_shared = false;
    g_sent = false;
}

}  // namespace

namespace x11 {

const posix::ClipLayer kClipLayer = {layer_connect,    layer_clear, layer_read, layer_serve,
                                     layer_disconnect, layer_share, layer_take};

}  // namespace x11

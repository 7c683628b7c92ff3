// The clipboard layer on Wayland: the selection of the first seat, through
// the data-control manager, which serves clients without a window or focus.
//
// Connecting is connecting to the compositor and making the seat's data
// device. Placing text starts an owner process whose source serves it after
// we have gone, on the connection it takes over from us; reading receives
// the selection's text through a pipe.
#include "wayland/clip_wayland.h"

#include <sys/stat.h>

#include "wayland/wayland_conn.h"
#include "wayland/wayland_owner.h"
#include "wayland/wayland_reader.h"

namespace {

// The connection, between layer_connect() and layer_disconnect().
wayland::Conn g_conn;

// The socket under it, so that the owner process knows whether the
// descriptor it inherited still is that socket.
struct stat g_socket;

bool layer_connect()
{
    if (!wayland::connect(&g_conn))
        return false;
    if (fstat(wl_display_get_fd(g_conn.display), &g_socket) != 0)
        g_socket = {};
    return true;
}

void layer_clear()
{
    if (g_conn.device == nullptr)
        return;
    wayland::set_selection(g_conn.device, nullptr);
    // A round trip: the compositor has cleared the selection (and told our
    // owner to go) before the command returns, and before we disconnect,
    // which would drop requests it has not read yet.
    wayland::roundtrip(&g_conn);
}

bool layer_read(ClipSink *sink)
{
    return wayland::read_clipboard(&g_conn, sink);
}

// Our connection in the owner process, if it came through the fork.
bool inherited()
{
    struct stat now;
    return g_conn.display != nullptr && g_socket.st_ino != 0 &&
           fstat(wl_display_get_fd(g_conn.display), &now) == 0 &&
           now.st_dev == g_socket.st_dev && now.st_ino == g_socket.st_ino;
}

// The owner serves on the command's connection: no new connection and
// discovery before the copy can return. Its source replaces the selection,
// whoever held it: nothing empties it first. The command writes nothing to
// the connection after the fork, and its disconnect only closes its own
// descriptor.
int layer_serve(const unsigned char *text, size_t len, int ready_fd)
{
    if (inherited())
        return wayland::run_owner_on(&g_conn, text, len, ready_fd);
    // The descriptor was one of the standard ones (they were closed when
    // the command started) and has been replaced. The connection is left
    // as it is: disconnecting would close what now has its number.
    return wayland::run_owner(text, len, ready_fd);
}

// The connection's descriptor, for the owner process to keep; not one of
// the standard ones, which the detachment puts on /dev/null. The owner
// about to start on it is given its selection already offered, which it
// only confirms; an owner that connects afresh makes its own.
int layer_share_connection()
{
    int fd = wl_display_get_fd(g_conn.display);
    if (fd <= 2)
        return -1;
    wayland::offer_for_owner(&g_conn);
    return fd;
}

void layer_disconnect()
{
    wayland::disconnect(&g_conn);
}

}  // namespace

namespace wayland {

const posix::ClipLayer kClipLayer = {layer_connect,    layer_clear, layer_read, layer_serve,
                                     layer_disconnect, layer_share_connection, nullptr};

}  // namespace wayland

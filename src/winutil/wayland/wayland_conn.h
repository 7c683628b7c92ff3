// A connection to the Wayland compositor with what the clipboard code needs:
// a seat, the data-control manager and the seat's data device, the current
// selection, and bounded waiting for events.
#pragma once

#include <poll.h>
#include <wayland-client.h>

#include "posix/clock.h"
#include "posix/poll_soon.h"
#include "posix/timeouts.h"
#include "wayland/data_control.h"

namespace wayland {

using posix::kAnswerTimeoutMs;
using posix::kTransferLimitMs;
using posix::now_ms;

// An offer the compositor announced, with the text types it holds.
struct Offer {
    wl_proxy *proxy;
    unsigned text_types;  // bit i for kTextTypes[i]
    Offer *next;          // the connection's other live offers
};

struct Conn {
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    uint32_t seat_name = 0;        // the first seat announced, 0 for none yet
    uint32_t manager_names[2] = {};  // per protocol of kProtocols, 0 for none
    wl_proxy *seat = nullptr;
    const Protocol *protocol = nullptr;
    wl_proxy *manager = nullptr;
    wl_proxy *device = nullptr;
    Offer *offers = nullptr;     // every offer not yet destroyed
    Offer *selection = nullptr;  // the current selection, once a round trip after connect()
    bool finished = false;       // the compositor said the device is no longer valid
    wl_proxy *source = nullptr;  // the selection offered for the owner (offer_for_owner)
};

// Connects to the compositor libwayland finds (WAYLAND_SOCKET,
// WAYLAND_DISPLAY, or its default socket under XDG_RUNTIME_DIR), with
// libwayland's messages silenced, binds a seat and the preferred
// data-control manager and makes the seat's data device, whose first event
// (the current selection) comes with the next round trip. False (and
// nothing left open) when no compositor can be reached, it offers no
// data-control or no seat, or it does not answer within kAnswerTimeoutMs.
bool connect(Conn *conn);

// Closes the connection; the compositor destroys what we made.
void disconnect(Conn *conn);

// The one way we wait on the compositor: sends the requests queued, waits
// up to timeout_ms (-1: no bound) for events or for what the caller asked
// of fds[1..n-1], and dispatches the events that came. fds[0] is filled in
// here with the connection's descriptor. False when the connection broke;
// the caller reads the revents of its own descriptors. A command waits
// through poll_soon, whose answers come within a millisecond or so; an
// owner, which waits on its pasters for as long as it holds the text,
// passes poll and sleeps.
using PollFn = int (*)(struct pollfd *fds, nfds_t n, int timeout_ms);
bool dispatch_once(Conn *conn, int timeout_ms, struct pollfd *fds, nfds_t n,
                   PollFn wait = posix::poll_soon);

// Waits until the compositor has handled every request sent so far and we
// have its events up to here; false after kAnswerTimeoutMs or when the
// connection broke.
bool roundtrip(Conn *conn);

}  // namespace wayland

// The owner of the CLIPBOARD selection: a process of its own that serves one
// text to every program that asks, until another program takes the
// selection or the server goes away.
#pragma once

#include <cstddef>

#include "x11/x11_conn.h"

namespace x11 {

// Connects, takes the selection from whoever holds it with a server time
// fetched just before (an older one would lose to a program that took the
// selection meanwhile), confirms that it owns it, and only then writes one
// byte to ready_fd and closes it. Then serves the len bytes of text
// (TARGETS, TIMESTAMP and the text targets, INCR for large texts) until the
// selection is lost and the transfers under way are done, or the server
// goes away. Requests timed before it took the selection are refused.
// Incremental transfers are served to any number of requestors at once, up
// to 4096 (beyond those a request is refused): 32 at full speed, given out
// in turn between requestors, at most 4 to one, and the others a small
// piece a second while they wait; a transfer whose requestor takes nothing
// for 5 s is dropped (x11_transfers.h). Returns 0 after serving; 1 when the
// selection could not be taken or nobody waits on ready_fd any more.
int run_owner(const unsigned char *text, size_t len, int ready_fd);

// The same on conn, a connection already made by connect() (the command's,
// taken over through the fork), which is disconnected at the end. With
// `taken`, the time the command took the selection with on conn
// (take_selection), that is skipped and the owner reports ready at once;
// XCB_CURRENT_TIME: not taken yet.
//
// The Wayland owner has the same two entry points: a caller either hands
// over the connection it made, with what it did on it (here the time it
// took the selection with), or lets the owner connect. A nullable
// connection beside a time that means something only with it blurred the
// two.
int run_owner_on(Conn *conn, const unsigned char *text, size_t len, int ready_fd,
                 xcb_timestamp_t taken);

// Takes CLIPBOARD for conn's window with time (a server time fetched just
// before; XCB_CURRENT_TIME: one is fetched here), asking again with a newer
// one where another program took it meanwhile, and confirms that it owns
// it. The time it was taken with; XCB_CURRENT_TIME when it was not.
xcb_timestamp_t take_selection(Conn *conn, xcb_timestamp_t time);

}  // namespace x11

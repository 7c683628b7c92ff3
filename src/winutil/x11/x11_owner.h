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

// A take of CLIPBOARD sent and not yet confirmed: the server time it was
// asked with, and the request whose answer says who owns it.
struct SentTake {
    xcb_timestamp_t time;
    unsigned int owner_asked;
};

// The same on conn, a connection already made by connect() (the command's,
// taken over through the fork), which is disconnected at the end. With
// `sent`, the take the command sent on conn before the fork (send_take),
// only confirmed here, while the process starts; null: the owner takes it.
//
// The Wayland owner has the same two entry points: a caller either hands
// over the connection it made, with what it did on it (here the take it
// sent), or lets the owner connect.
int run_owner_on(Conn *conn, const unsigned char *text, size_t len, int ready_fd,
                 const SentTake *sent);

// Asks for CLIPBOARD for conn's window with time (a server time: the one
// told as conn was made will do, since a program that took the selection
// after it wins, and confirm_take then asks again), and who owns it then,
// without waiting.
SentTake send_take(Conn *conn, xcb_timestamp_t time);

// Waits for the answer to a take sent, asking again with a newer time
// where another program took it meanwhile. The time it was taken with;
// XCB_CURRENT_TIME when it was not.
xcb_timestamp_t confirm_take(Conn *conn, SentTake sent);

// Both, with a server time fetched first.
xcb_timestamp_t take_selection(Conn *conn);

}  // namespace x11

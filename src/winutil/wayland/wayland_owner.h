// The source of the Wayland selection: a process of its own that serves one
// text to every program that pastes, until another program takes the
// selection or the compositor goes away.
#pragma once

#include <cstddef>

namespace wayland {

struct Conn;

// Connects, offers the text types of kTextTypes, makes its source the
// selection, confirms that it is, and only then writes one byte to ready_fd
// and closes it. Then answers every paste by writing the len bytes of text
// to the paster's pipe and closing it, many at once, until the source is
// cancelled or the device finished and the writes under way are done, or
// until the compositor goes away. Returns 0 after serving; 1 when the
// selection could not be taken or nobody waits on ready_fd any more.
int run_owner(const unsigned char *text, size_t len, int ready_fd);

// The same on conn, a connection already made by connect() (the command's,
// taken over through the fork), which is disconnected at the end; a source
// offered on it already (offer_for_owner) is confirmed rather than made.
// The X11 owner has the same two entry points.
int run_owner_on(Conn *conn, const unsigned char *text, size_t len, int ready_fd);

// Makes a new source offering the text types the selection on conn, for
// the owner process about to be started on it, which confirms it: the
// compositor acts on it while that process starts (a copy of 1 KiB
// returned some 0.12 ms sooner, measured interleaved). The requests are
// sent at once and nothing is read here, so that every event of the
// source, a paste's descriptor among them, waits in the connection for the
// owner. Where no source can be made, the owner makes the selection itself.
void offer_for_owner(Conn *conn);

}  // namespace wayland

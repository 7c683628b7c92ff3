// The owner of the CLIPBOARD selection: a process of its own that serves one
// text to every program that asks, until another program takes the
// selection or the server goes away.
#pragma once

#include <cstddef>

#include "x11/x11_conn.h"

namespace x11 {

// Serves on `inherited`, the connection of the command that started us
// (null: connects itself), takes the selection from whoever holds it with
// a server time fetched just before (an older one would lose to a program
// that took the selection meanwhile), confirms that it owns it, and only
// then writes one byte to ready_fd and closes it. Then
// serves the len bytes of text (TARGETS, TIMESTAMP and the text targets,
// INCR for large texts) until the selection is lost and the transfers under
// way are done, or the server goes away. Requests timed before it took the
// selection are refused. Incremental transfers are served to any number of
// requestors at once, up to 4096 (beyond those a request is refused): 32
// at full speed, given out in turn between requestors, at most 4 to one,
// and the others a small piece a second while they wait; a transfer whose
// requestor takes nothing for 5 s is dropped. Returns 0 after serving; 1
// when the selection could not be taken or nobody waits on ready_fd any
// more.
int run_owner(const Conn *inherited, const unsigned char *text, size_t len, int ready_fd);

}  // namespace x11

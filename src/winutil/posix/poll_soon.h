// Waiting for a peer that answers within a millisecond or so: the X
// server, the Wayland compositor or a text's owner, or the owner process
// about to report.
#pragma once

#include <poll.h>

namespace posix {

// poll() (timeout_ms -1: no bound), but for its first 2 ms (at most
// timeout_ms) without sleeping:
// each miss gives our processor up (sched_yield) to whatever waits for it,
// and then it polls again. On the virtual machines dovo is measured on, a
// process woken from its sleep by the answer it waited for runs 0.1 ms and
// more later; a short wait costs that at every step of a copy or a paste.
int poll_soon(struct pollfd *fds, nfds_t n, int timeout_ms);

}  // namespace posix

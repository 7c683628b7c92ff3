// Starting a process that outlives the caller, cut loose from its session,
// its terminal, its working directory and its open files.
#pragma once

#include <cstddef>

namespace posix {

// The work of the detached process: gets parm and the descriptor it writes
// one byte to once it is ready; returns its exit status.
using DetachedFn = int (*)(void *parm, int ready_fd);

// Runs body in a grandchild in a new session, with standard input, output
// and error on /dev/null and every other inherited descriptor closed but
// keep_fd (a descriptor above 2 that stays where it is; -1 for none), and
// waits (bounded) until it reports ready. True when it did; false when it
// could not be started, ended first, or took too long. body's process never
// returns here: it ends when body returns.
bool spawn_detached(DetachedFn body, void *parm, int keep_fd = -1);

// True when some of these n bytes lie among the process's argument strings,
// which the detached process overwrites with its title (so that the text of
// an -e does not show in ps): it must not be handed such bytes in place.
bool overwritten_by_title(const void *bytes, size_t n);

}  // namespace posix

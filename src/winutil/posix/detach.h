// Starting a process that outlives the caller, cut loose from its session,
// its terminal, its working directory and its open files.
#pragma once

namespace posix {

// The work of the detached process: gets parm and the descriptor it writes
// one byte to once it is ready; returns its exit status.
using DetachedFn = int (*)(void *parm, int ready_fd);

// Runs body in a grandchild in a new session, with standard input, output
// and error on /dev/null and every other inherited descriptor closed, and
// waits (bounded) until it reports ready. True when it did; false when it
// could not be started, ended first, or took too long. body's process never
// returns here: it ends when body returns.
//
// keep_fd, when above 3, stays open in body's process under its own number
// (a connection the caller hands over); one of 0..3 is replaced as above.
bool spawn_detached(DetachedFn body, void *parm, int keep_fd = -1);

}  // namespace posix

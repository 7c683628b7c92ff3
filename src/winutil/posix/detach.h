// Starting a process that outlives the caller, cut loose from its session,
// its terminal, its working directory and its open files.
#pragma once

#include <cstddef>

namespace posix {

// The work of the detached process: gets parm and the descriptor it writes
// one byte to once it is ready; returns its exit status.
using DetachedFn = int (*)(void *parm, int ready_fd);

// What the caller does once the detached process is ready.
enum class Parent {
    GOES_ON,  // runs on (a library's caller): the process is a grandchild,
              // whose parent has been reaped, so the caller has no child left
    EXITS,    // ends at once (the dovo command): the process is its child, a
              // fork fewer, which the system hands on when the caller ends
};

// Runs body in a new process in a new session, with standard input, output
// and error on /dev/null and every other inherited descriptor closed but
// keep_fd (a descriptor above 2 that stays where it is; -1 for none), and
// waits (bounded) until it reports ready. True when it did; false when it
// could not be started, ended first, or took too long (a child of an
// exiting caller is then killed and reaped). body's process never returns
// here: it ends when body returns.
bool spawn_detached(DetachedFn body, void *parm, int keep_fd = -1, Parent parent = Parent::GOES_ON);

// The detached process's report that it is ready: one byte to fd, which is
// closed. False when nobody waits for it any more.
bool report_ready(int fd);

// Ends the calling process with status once its standard streams are
// flushed, without its exit handlers (which a sanitizer build still runs).
// For a caller of Parent::EXITS: its owner shares its pages, copy-on-write,
// until it ends, and the exit handlers of every library loaded write to
// pages of their own, each of which is then copied first.
[[noreturn]] void end_command(int status);

// True when some of these n bytes lie among the process's argument strings,
// which the detached process overwrites with its title (so that the text of
// an -e does not show in ps): it must not be handed such bytes in place.
bool overwritten_by_title(const void *bytes, size_t n);

}  // namespace posix

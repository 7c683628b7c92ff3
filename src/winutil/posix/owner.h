// The owner process of a copied text: on X11 and on Wayland the program
// that placed a text serves it to every program that pastes, so a copy
// leaves a detached process behind that holds the text.
#pragma once

#include <cstddef>

#include "posix/detach.h"

struct ClipBlock;

namespace posix {

// The work of an owner process: takes the clipboard, writes one byte to
// ready_fd and closes it once a paste would find the text (report_ready),
// then serves the len bytes of text; returns the process's exit status.
using OwnerFn = int (*)(const unsigned char *text, size_t len, int ready_fd);

// Starts the owner process with the block's first len bytes as its text
// (no 0 among them) and returns once that process is ready. True then, and the block is
// released (the owner serves its own copy, made by the fork); false, and
// the block is still the caller's, when the owner could not be started or
// gave up. keep_fd, a descriptor above 2 or -1, stays open in the owner
// (the connection it inherits); every other one is closed there.
// parent: what the caller does afterwards.
bool spawn_owner(ClipBlock *block, size_t len, OwnerFn serve, int keep_fd, Parent parent);

// For the owner once it has reported ready: maps in every page of its text
// that it does not have yet, so that no paste pays for them one by one.
void map_text_in(const unsigned char *text, size_t len);

}  // namespace posix

// What the dovo command reaches of the clipboard beneath winutil.h: a copy
// from a caller that knows its text and exits as soon as it is placed.
#pragma once

#include <cstddef>

namespace clip_command {

// Places the len bytes of text, which hold no 0 and have one after them,
// as clip_set_text(text, len + 1) would, with its statuses (a text too
// long for it is CLIP_SET_TEXT_BAD_ARGUMENT). The text is not scanned
// again, and need only stay as it is until this returns. The caller ends
// once this returns: on POSIX the owner process it leaves is its child,
// which the system hands on when the caller has gone.
int set_text(const char *text, size_t len);

}  // namespace clip_command

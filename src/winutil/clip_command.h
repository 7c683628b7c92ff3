// What the dovo command reaches of the clipboard beneath winutil.h: a copy
// from a caller that knows its text and exits as soon as it is placed.
#pragma once

#include <cstddef>

namespace clip_command {

// The clipboard opened ahead of set_text, so that the display is reached
// while the caller still reads its text. set_text places on it; one that
// set_text is not given is closed by drop_opening, which leaves the
// clipboard as it was.
struct Opening {
    bool tried;  // false: set_text opens the clipboard itself
    bool open;
};
Opening open_ahead();
void drop_opening(Opening *ahead);

// Places the len bytes of text, which hold no 0 and have one after them,
// as clip_set_text(text, len + 1) would, with its statuses (a text too
// long for it is CLIP_SET_TEXT_BAD_ARGUMENT). The text is not scanned
// again, and need only stay as it is until this returns. The caller ends
// once this returns: on POSIX the owner process it leaves is its child,
// which the system hands on when the caller has gone. With ahead, on the
// opening open_ahead made (a failed one gives the status of a clipboard
// that cannot be opened), which it closes.
int set_text(const char *text, size_t len, Opening *ahead = nullptr);

}  // namespace clip_command

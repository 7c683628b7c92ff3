// A clipboard layer of a POSIX system (X11, Wayland): what the dispatcher
// of clip_posix.cpp needs of each. A layer keeps its connection from a
// successful connect until disconnect.
#pragma once

#include <cstddef>

#include "posix/owner.h"

namespace posix {

struct ClipLayer {
    // Connects to the display system; false (and nothing left open) when
    // it cannot be reached or offers no clipboard we can use.
    bool (*connect)();

    // The clipboard has no text and no owner when this returns (an owner
    // of ours is told to go).
    void (*clear)();

    // The clipboard's text as a new malloc'd block: the bytes its owner
    // sent and a 0 after them; *size receives the bytes without that 0.
    // Null when there is no text to be had.
    unsigned char *(*read)(size_t *size);

    // The body of the owner process a copy starts.
    OwnerFn serve;

    void (*disconnect)();

    // Optional (null: the owner connects itself). The descriptor of the
    // connection that the owner process about to be started inherits and
    // serves on, or -1 when it cannot be handed over. From this call on the
    // socket is shared: disconnect leaves it open to the owner.
    int (*share_connection)();
};

}  // namespace posix

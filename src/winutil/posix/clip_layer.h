// A clipboard layer of a POSIX system (X11, Wayland): what the dispatcher
// of clip_posix.cpp needs of each. A layer keeps its connection from a
// successful connect until disconnect.
#pragma once

#include <cstddef>

#include "clip_stream.h"
#include "posix/owner.h"

namespace posix {

// The longest text a layer reads: 1 GiB. The library's strings stay below
// it; a copy of a larger file (the command places up to 2 GiB) is served
// to other programs but not read back here. A source that sends more, or
// sends for ever, is refused as soon as it has passed it, rather than
// followed towards the 2 GiB that the 32-bit sizes of the clipboard
// functions could count.
constexpr size_t kMaxText = size_t{1} << 30;

struct ClipLayer {
    // Connects to the display system; false (and nothing left open) when
    // it cannot be reached or offers no clipboard we can use.
    bool (*connect)();

    // The clipboard has no text and no owner when this returns (an owner
    // of ours is told to go).
    void (*clear)();

    // Hands the clipboard's text to sink as it arrives: every byte its
    // owner sends. True once the text is whole; false when there is none
    // to be had, the transfer fails or the sink refuses a piece (the
    // dispatcher's LimitedSink does past kMaxText), after any pieces the
    // sink already took.
    bool (*read)(ClipSink *sink);

    // The body of the owner process a copy starts.
    OwnerFn serve;

    void (*disconnect)();

    // Optional (null: the owner connects itself). The descriptor of the
    // connection that the owner process about to be started inherits and
    // serves on, or -1 when it cannot be handed over. From this call on the
    // socket is shared: disconnect leaves it open to the owner.
    int (*share_connection)();

    // Optional (null: the owner takes the clipboard itself). For a caller
    // that ends once the owner is ready: asks for the clipboard on the
    // connection shared with the owner about to be started (after
    // share_connection), without waiting; the owner confirms the take
    // before it reports ready, and the answer and its events so far wait
    // in the connection for it. False when it could not be asked.
    bool (*take)();
};

}  // namespace posix

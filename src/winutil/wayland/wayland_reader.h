// Reading the text of the Wayland selection from its source.
#pragma once

#include "clip_stream.h"
#include "wayland/wayland_conn.h"

namespace wayland {

// Hands the selection's text to sink as it arrives, each read of the pipe
// the source writes it into, in the first text type the selection offers
// of kTextTypes; true once the whole text has come. False when there is no
// selection, it offers no text, the source writes nothing for
// kAnswerTimeoutMs or takes more than kTransferLimitMs in all, the
// compositor goes away before the text is known to be whole, or the sink
// refuses a piece (see posix::LimitedSink); the sink may have had a part
// of the text by then.
bool read_clipboard(Conn *conn, ClipSink *sink);

}  // namespace wayland

// Reading the text of the CLIPBOARD selection from its owner.
#pragma once

#include "clip_stream.h"
#include "x11/x11_conn.h"

namespace x11 {

// Hands the selection's text to sink as it arrives, each property the
// owner places (every piece of an incremental transfer) as it comes; true
// once the whole text has come. The text target asked for is the best the
// owner lists in TARGETS (UTF8_STRING, text/plain;charset=utf-8,
// text/plain, STRING, TEXT), the next listed when it refuses; an owner
// that refuses TARGETS is asked for UTF8_STRING, STRING and TEXT in turn.
// UTF8_STRING is asked for beside TARGETS, into a property of its own, and
// its answer used where it is the target chosen: a round trip to the
// owner fewer for the owners that list it.
// False when there is no owner, the owner offers no text, stops answering
// for kAnswerTimeoutMs, breaks off an incremental transfer or keeps it
// going past kTransferLimitMs, or the sink refuses a piece (see
// posix::LimitedSink); the sink may have had a part of the text by then.
// time: the server time to ask with (told as conn was made), or
// XCB_CURRENT_TIME for one fetched here.
bool read_clipboard(Conn *conn, xcb_timestamp_t time, ClipSink *sink);

}  // namespace x11

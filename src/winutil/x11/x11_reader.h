// Reading the text of the CLIPBOARD selection from its owner.
#pragma once

#include <cstddef>

#include "x11/x11_conn.h"

namespace x11 {

// The selection's text as a new malloc'd block: the bytes the owner sent
// and a 0 after them; *size receives the bytes without that 0. The text
// target asked for is the best the owner lists in TARGETS (UTF8_STRING,
// text/plain;charset=utf-8, text/plain, STRING, TEXT), the next listed
// when it refuses; an owner that refuses TARGETS is asked for UTF8_STRING,
// STRING and TEXT in turn. Null when there is no owner, the owner offers
// no text, stops answering for kAnswerTimeoutMs, breaks off an incremental
// transfer or keeps it going past kTransferLimitMs, sends more than
// posix::kMaxText (given up as soon as it has), or memory runs out.
unsigned char *read_clipboard(Conn *conn, size_t *size);

}  // namespace x11

// Reading the text of the Wayland selection from its source.
#pragma once

#include <cstddef>

#include "wayland/wayland_conn.h"

namespace wayland {

// The selection's text as a new malloc'd block: the bytes the source wrote,
// in the first text type the selection offers of kTextTypes, and a 0 after
// them; *size receives the bytes without that 0. Null when there is no
// selection, it offers no text, the source writes nothing for
// kAnswerTimeoutMs, takes more than kTransferLimitMs in all, writes more
// than posix::kMaxText (given up as soon as it has), the compositor goes
// away before the text is known to be whole, or memory runs out.
unsigned char *read_clipboard(Conn *conn, size_t *size);

}  // namespace wayland

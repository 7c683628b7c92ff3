// Names of X11 things for the trace's lines (see trace.h).
#pragma once

#include "x11/x11_conn.h"

namespace x11 {

// The name of a target or type we know ("UTF8_STRING", "TARGETS"...), or
// "another" for the rest: the trace names what dovo asks for and serves,
// and other programs' atoms would take a round trip to name.
const char *atom_name(const Conn *conn, xcb_atom_t atom);

// What xcb_connection_has_error's code means.
const char *connection_error(int code);

}  // namespace x11

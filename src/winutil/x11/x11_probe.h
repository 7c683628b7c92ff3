// Whether an X display answers at all, asked on a connection of our own
// with a bounded wait: xcb_connect waits for the server's answer to its
// connection setup without any bound, so a display that takes connections
// and never answers would hang every command that uses it.
#pragma once

#include <cstddef>

namespace x11 {

enum class Probe {
    ANSWERS,  // the server answered a connection setup (or closed on it)
    SILENT,   // it took the connection, or never completed it, and said nothing in time
    UNKNOWN,  // no connection to be had this way: the name is left to xcb
};

// Connects to the display named `display` (as in DISPLAY), sends a
// connection setup without authorization and waits up to timeout_ms for
// the first byte of any answer, then closes. Only the usual forms are
// understood: ":N", "unix:N" (the local socket, abstract or in
// /tmp/.X11-unix) and "host:N" over TCP; others give UNKNOWN.
Probe probe_display(const char *display, int timeout_ms);

// The plain forms of a display's name read without libxcb: "host:N" and
// "host:N.S", the host empty, "unix" or a name of letters, digits, '.',
// '-' and '_', N of at most 6 digits. The host (into size bytes) and N;
// false for every other name, which only xcb reads.
bool plain_display(const char *display, char *host, size_t size, int *n);

}  // namespace x11

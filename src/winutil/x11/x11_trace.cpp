/*
 * Maps atoms and xcb connection error codes to fixed string literals, which callers must not free.
 */
#include "x11/x11_trace.h"

namespace x11 {

const char *atom_name(const Conn *conn, xcb_atom_t atom)
{
    static const struct {
        AtomId id;
        const char *name;
    } kKnown[] = {{TARGETS, "TARGETS"},
                  {TIMESTAMP, "TIMESTAMP"},
                  {UTF8_STRING, "UTF8_STRING"},
                  {TEXT, "TEXT"},
                  {TEXT_PLAIN, "text/plain"},
                  {TEXT_PLAIN_UTF8, "text/plain;charset=utf-8"},
                  {INCR, "INCR"}};
    // The protocol predefines STRING with a fixed value, so it is compared without conn.
    if (atom == XCB_ATOM_STRING)
        return "STRING";
    // XCB_NONE ends as "another", even if conn held XCB_NONE for one of these ids.
    for (const auto &k : kKnown)
        if (atom != XCB_NONE && atom == conn->atom(k.id))
            return k.name;
    return "another";
}

const char *connection_error(int code)
{
    switch (code) {
    case 0:
        return "none";
    case XCB_CONN_ERROR:
        return "no connection, or refused (no server, or no authorization)";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "no such screen";
    // XCB_CONN_CLOSED_EXT_NOTSUPPORTED and XCB_CONN_CLOSED_REQ_LEN_EXCEED also land here, without
    // words of their own.
    default:
        return "the connection was closed";
    }
}

}  // namespace x11

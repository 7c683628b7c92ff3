// A connection to the X server with the one window and the atoms the
// clipboard code needs, and bounded waiting for events.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

#include "posix/clock.h"
#include "posix/timeouts.h"

namespace x11 {

using posix::now_ms;

enum AtomId {
    CLIPBOARD,
    TARGETS,
    TIMESTAMP,
    UTF8_STRING,
    TEXT,
    TEXT_PLAIN,
    TEXT_PLAIN_UTF8,
    INCR,
    DOVO_SELECTION,  // the property our own requests are delivered to
    DOVO_TEXT,       // the one of the text asked for beside TARGETS
    DOVO_TIME,       // the property whose change tells the server's time
    ATOM_COUNT
};

struct Conn {
    xcb_connection_t *c = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t atoms[ATOM_COUNT] = {};
    size_t max_request_bytes = 0;  // the largest request the server takes, once fetched

    xcb_atom_t atom(AtomId id) const { return atoms[id]; }
};

// How long another program may keep us waiting for an answer, and how long
// one incremental transfer may take in all.
using posix::kAnswerTimeoutMs;
using posix::kTransferLimitMs;

// Connects to the display named by DISPLAY, makes an unmapped window that
// reports property changes, and interns the atoms. False (and nothing left
// open) when no display can be reached, or it does not answer within
// kAnswerTimeoutMs.
// With time given, a server time is fetched on the way, in the atoms'
// round trip, into *time (XCB_CURRENT_TIME when it was not told).
bool connect(Conn *conn, xcb_timestamp_t *time = nullptr);

// Closes the connection; the server destroys the window.
void disconnect(Conn *conn);

// Lets go of a connection whose socket an owner process inherited and now
// serves on: frees what is ours and closes our descriptor, leaving the
// socket open to the owner.
void disconnect_shared(Conn *conn);

// Asks the server for the largest request it takes (BIG-REQUESTS) into
// max_request_bytes; false when it does not answer in time.
bool fetch_max_request(Conn *conn);

// A real server timestamp, from a zero-length change of a property on our
// window; XCB_CURRENT_TIME on failure.
xcb_timestamp_t server_time(Conn *conn);

// Waits until deadline_ms (of now_ms()) for the reply to the request with
// this sequence number and returns it (the caller frees it). Null when the
// request failed (the error is dropped), the time is up (the reply is
// dropped when it comes) or the connection broke. Events that come
// meanwhile stay queued for wait_event.
void *wait_reply(Conn *conn, unsigned int sequence, int64_t deadline_ms);

// The reply to a request, within kAnswerTimeoutMs: for example
// reply<xcb_get_property_reply_t>(conn, xcb_get_property(...)).
template <typename Reply, typename Cookie>
Reply *reply(Conn *conn, Cookie cookie)
{
    return static_cast<Reply *>(wait_reply(conn, cookie.sequence, now_ms() + kAnswerTimeoutMs));
}

// A round trip: true once the server has handled every request sent
// before, within kAnswerTimeoutMs.
bool round_trip(Conn *conn);

// Waits up to timeout_ms for an event that `match` accepts and returns it
// (the caller frees it); other events are dropped. Null on timeout or when
// the connection breaks.
using EventFn = bool (*)(const xcb_generic_event_t *ev, void *parm);
xcb_generic_event_t *wait_event(Conn *conn, int timeout_ms, EventFn match, void *parm);

// The event code without the bit that marks a SendEvent.
inline uint8_t event_type(const xcb_generic_event_t *ev) { return ev->response_type & 0x7f; }

}  // namespace x11

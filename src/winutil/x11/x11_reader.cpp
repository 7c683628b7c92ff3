#include "x11/x11_reader.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstdlib>

#include "posix/clock.h"
#include "trace.h"
#include "x11/x11_trace.h"

namespace x11 {

namespace {

bool is_selection_notify(const xcb_generic_event_t *ev, void *parm)
{
    const Conn *conn = static_cast<const Conn *>(parm);
    if (event_type(ev) != XCB_SELECTION_NOTIFY)
        return false;
    auto *sn = reinterpret_cast<const xcb_selection_notify_event_t *>(ev);
    return sn->requestor == conn->window && sn->selection == conn->atom(CLIPBOARD);
}

bool is_new_value(const xcb_generic_event_t *ev, void *parm)
{
    const Conn *conn = static_cast<const Conn *>(parm);
    if (event_type(ev) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *pn = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
    return pn->window == conn->window && pn->atom == conn->atom(DOVO_SELECTION) &&
           pn->state == XCB_PROPERTY_NEW_VALUE;
}

const unsigned char *bytes_of(xcb_get_property_reply_t *r)
{
    return static_cast<const unsigned char *>(xcb_get_property_value(r));
}

// Reads and deletes our property; deleting is what asks an INCR owner for
// its next piece.
xcb_get_property_reply_t *take_property(Conn *conn)
{
    return reply<xcb_get_property_reply_t>(
        conn, xcb_get_property(conn->c, 1, conn->window, conn->atom(DOVO_SELECTION),
                               XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4));
}

enum Outcome { GOT, REFUSED, FAILED };

Outcome read_incr(Conn *conn, ClipSink *sink)
{
    const int64_t end = posix::now_ms() + kTransferLimitMs;
    for (;;) {
        int64_t left = end - posix::now_ms();
        if (left <= 0) {
            trace::line("x11: the INCR transfer took over %d ms: given up", kTransferLimitMs);
            return FAILED;
        }
        int wait_ms = left < kAnswerTimeoutMs ? static_cast<int>(left) : kAnswerTimeoutMs;
        xcb_generic_event_t *ev = wait_event(conn, wait_ms, is_new_value, conn);
        if (ev == nullptr) {
            trace::line("x11: no INCR piece within %d ms: given up", wait_ms);
            return FAILED;
        }
        std::free(ev);
        xcb_get_property_reply_t *r = take_property(conn);
        if (r == nullptr)
            return FAILED;
        // Only a piece of length 0 ends the transfer; a property that is
        // gone (type None) is no piece at all, and the text would be cut.
        size_t n = static_cast<size_t>(xcb_get_property_value_length(r));
        Outcome o = GOT;
        if (r->type == XCB_NONE || (n > 0 && (r->format != 8 || !sink->put(bytes_of(r), n))))
            o = FAILED;
        std::free(r);
        if (o == FAILED || n == 0)
            return o;
    }
}

// Asks the owner for the selection as target, into our property: GOT once
// it has placed it there, REFUSED when it says it cannot, FAILED when it
// does not answer.
Outcome ask(Conn *conn, xcb_atom_t target, xcb_timestamp_t time)
{
    xcb_convert_selection(conn->c, conn->window, conn->atom(CLIPBOARD), target,
                          conn->atom(DOVO_SELECTION), time);
    xcb_generic_event_t *ev = wait_event(conn, kAnswerTimeoutMs, is_selection_notify, conn);
    if (ev == nullptr) {
        trace::line("x11: asked for %s, no answer within %d ms", atom_name(conn, target),
                    kAnswerTimeoutMs);
        return FAILED;
    }
    xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t *>(ev)->property;
    std::free(ev);
    trace::line("x11: asked for %s: %s", atom_name(conn, target),
                property == XCB_NONE ? "refused" : "given");
    return property == XCB_NONE ? REFUSED : GOT;
}

Outcome convert(Conn *conn, xcb_atom_t target, xcb_timestamp_t time, ClipSink *sink)
{
    Outcome o = ask(conn, target, time);
    if (o != GOT)
        return o;
    xcb_get_property_reply_t *r = take_property(conn);
    if (r == nullptr)
        return FAILED;
    trace::line("x11: %s comes as type %s, format %d, %s", atom_name(conn, target),
                atom_name(conn, r->type), r->format,
                r->type == conn->atom(INCR) ? "in pieces" : "at once");
    if (r->type == conn->atom(INCR)) {
        // The size it gives is at least the text's (or nothing we can use).
        if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
            sink->expect(*static_cast<const uint32_t *>(xcb_get_property_value(r)));
        o = read_incr(conn, sink);
    }
    else if (r->format != 8)  // no property, or not bytes: not text
        o = REFUSED;
    else
        o = sink->put(bytes_of(r), static_cast<size_t>(xcb_get_property_value_length(r))) ? GOT
                                                                                          : FAILED;
    std::free(r);
    return o;
}

// Of the n targets in want, those the owner lists in TARGETS, in want's
// order: GOT with the list (which may be empty); REFUSED when the owner
// gives no list; FAILED when it does not answer.
Outcome listed_targets(Conn *conn, xcb_timestamp_t time, const xcb_atom_t *want, size_t n,
                       xcb_atom_t *listed, size_t *count)
{
    *count = 0;
    Outcome o = ask(conn, conn->atom(TARGETS), time);
    if (o != GOT)
        return o;
    xcb_get_property_reply_t *r = take_property(conn);
    if (r == nullptr)
        return FAILED;
    o = REFUSED;
    if (r->format == 32 && r->type != conn->atom(INCR)) {
        auto *all = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
        auto *end = all + xcb_get_property_value_length(r) / 4;
        for (size_t i = 0; i < n; ++i)
            if (std::find(all, end, want[i]) != end)
                listed[(*count)++] = want[i];
        o = GOT;
    }
    std::free(r);
    return o;
}

}  // namespace

bool read_clipboard(Conn *conn, ClipSink *sink)
{
    // Whether the selection has an owner, and a server time to ask it
    // with: the answers to both come in one round trip.
    auto owner = xcb_get_selection_owner(conn->c, conn->atom(CLIPBOARD));
    xcb_timestamp_t time = server_time(conn);
    auto *r = reply<xcb_get_selection_owner_reply_t>(conn, owner);
    bool owned = r != nullptr && r->owner != XCB_NONE;
    std::free(r);
    if (!owned) {
        trace::line("x11: the CLIPBOARD has no owner");
        return false;
    }
    // The best text target the owner lists; an owner without TARGETS is
    // asked for UTF8_STRING, STRING and TEXT in turn. One that does not
    // answer is given up at once, so a silent owner costs one timeout.
    const xcb_atom_t best[] = {conn->atom(UTF8_STRING), conn->atom(TEXT_PLAIN_UTF8),
                               conn->atom(TEXT_PLAIN), XCB_ATOM_STRING, conn->atom(TEXT)};
    const xcb_atom_t unlisted[] = {conn->atom(UTF8_STRING), XCB_ATOM_STRING, conn->atom(TEXT)};
    xcb_atom_t listed[std::size(best)];
    size_t count = 0;
    Outcome o = listed_targets(conn, time, best, std::size(best), listed, &count);
    trace::line("x11: the owner lists %zu of our targets%s", count,
                o == GOT       ? ""
                : o == REFUSED ? ": it gave no TARGETS"
                               : ": no answer");
    if (o == FAILED)
        return false;
    const xcb_atom_t *targets = listed;
    if (o == REFUSED) {
        targets = unlisted;
        count = std::size(unlisted);
    }
    // A target is refused before any of its text reaches the sink: the
    // next one starts the text afresh.
    for (size_t i = 0; i < count; ++i) {
        Outcome got = convert(conn, targets[i], time, sink);
        trace::line("x11: the text as %s: %s", atom_name(conn, targets[i]),
                    got == GOT       ? "read whole"
                    : got == REFUSED ? "not given"
                                     : "failed");
        if (got != REFUSED)
            return got == GOT;
    }
    return false;
}

}  // namespace x11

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

// A property of our window that our requests are delivered to.
struct OurProperty {
    const Conn *conn;
    xcb_atom_t atom;
};

bool is_new_value(const xcb_generic_event_t *ev, void *parm)
{
    const OurProperty *p = static_cast<const OurProperty *>(parm);
    if (event_type(ev) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *pn = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
    return pn->window == p->conn->window && pn->atom == p->atom &&
           pn->state == XCB_PROPERTY_NEW_VALUE;
}

const unsigned char *bytes_of(xcb_get_property_reply_t *r)
{
    return static_cast<const unsigned char *>(xcb_get_property_value(r));
}

// Reads our property, and deletes it where asked: deleting is what asks
// an INCR owner for its next piece.
xcb_get_property_reply_t *read_property(Conn *conn, xcb_atom_t property, bool remove)
{
    return reply<xcb_get_property_reply_t>(
        conn, xcb_get_property(conn->c, remove, conn->window, property, XCB_GET_PROPERTY_TYPE_ANY,
                               0, UINT32_MAX / 4));
}

xcb_get_property_reply_t *take_property(Conn *conn, xcb_atom_t property)
{
    return read_property(conn, property, true);
}

enum Outcome { GOT, REFUSED, FAILED };

Outcome read_incr(Conn *conn, xcb_atom_t property, ClipSink *sink)
{
    const int64_t end = posix::now_ms() + kTransferLimitMs;
    OurProperty ours = {conn, property};
    for (;;) {
        int64_t left = end - posix::now_ms();
        if (left <= 0) {
            trace::line("x11: the INCR transfer took over %d ms: given up", kTransferLimitMs);
            return FAILED;
        }
        int wait_ms = left < kAnswerTimeoutMs ? static_cast<int>(left) : kAnswerTimeoutMs;
        xcb_generic_event_t *ev = wait_event(conn, wait_ms, is_new_value, &ours);
        if (ev == nullptr) {
            trace::line("x11: no INCR piece within %d ms: given up", wait_ms);
            return FAILED;
        }
        std::free(ev);
        xcb_get_property_reply_t *r = take_property(conn, property);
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

// The owner's answers to the conversions asked for: the one to TARGETS
// is waited for first, and the text's (UTF8_STRING, asked for beside it,
// into a property of its own) kept when it comes meanwhile.
struct Answers {
    Conn *conn;
    xcb_selection_notify_event_t *text;  // the text's answer, once it came
};

void send_convert(Conn *conn, xcb_atom_t target, xcb_atom_t property, xcb_timestamp_t time)
{
    xcb_convert_selection(conn->c, conn->window, conn->atom(CLIPBOARD), target, property, time);
}

// An answer to one of our conversions.
bool is_selection_notify(const xcb_generic_event_t *ev, void *parm)
{
    const Conn *conn = static_cast<const Conn *>(parm);
    if (event_type(ev) != XCB_SELECTION_NOTIFY)
        return false;
    auto *sn = reinterpret_cast<const xcb_selection_notify_event_t *>(ev);
    return sn->requestor == conn->window && sn->selection == conn->atom(CLIPBOARD);
}

// Waits for the answer to the conversion to target (the text's, when
// text_aside): GOT once the owner has placed it in our property, REFUSED
// when it says it cannot, FAILED when it does not answer.
Outcome answer(Answers *a, xcb_atom_t target, bool text_aside)
{
    Conn *conn = a->conn;
    const int64_t deadline = now_ms() + kAnswerTimeoutMs;
    xcb_selection_notify_event_t *sn = nullptr;
    if (text_aside) {
        sn = a->text;
        a->text = nullptr;
    }
    while (sn == nullptr) {
        int64_t left = deadline - now_ms();
        auto *ev = reinterpret_cast<xcb_selection_notify_event_t *>(
            left > 0 ? wait_event(conn, static_cast<int>(left), is_selection_notify, conn) : nullptr);
        if (ev == nullptr) {
            trace::line("x11: asked for %s, no answer within %d ms", atom_name(conn, target),
                        kAnswerTimeoutMs);
            return FAILED;
        }
        // The text's answer names its own property, or its target when
        // refused: kept for later while another is waited for.
        bool texts = ev->property == conn->atom(DOVO_TEXT) ||
                     (ev->property == XCB_NONE && ev->target == conn->atom(UTF8_STRING));
        if (texts && !text_aside) {
            if (a->text == nullptr)
                a->text = ev;
            else
                std::free(ev);  // one answer to one request
            continue;
        }
        sn = ev;
    }
    xcb_atom_t property = sn->property;
    std::free(sn);
    trace::line("x11: asked for %s: %s", atom_name(conn, target),
                property == XCB_NONE ? "refused" : "given");
    return property == XCB_NONE ? REFUSED : GOT;
}

// The text as target, into property, once asked for (send_convert):
// handed to the sink.
Outcome convert(Answers *a, xcb_atom_t target, xcb_atom_t property, ClipSink *sink)
{
    Conn *conn = a->conn;
    Outcome o = answer(a, target, property == conn->atom(DOVO_TEXT));
    if (o != GOT)
        return o;
    xcb_get_property_reply_t *r = take_property(conn, property);
    if (r == nullptr)
        return FAILED;
    trace::line("x11: %s comes as type %s, format %d, %s", atom_name(conn, target),
                atom_name(conn, r->type), r->format,
                r->type == conn->atom(INCR) ? "in pieces" : "at once");
    if (r->type == conn->atom(INCR)) {
        // The size it gives is at least the text's (or nothing we can use).
        if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
            sink->expect(*static_cast<const uint32_t *>(xcb_get_property_value(r)));
        o = read_incr(conn, property, sink);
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
Outcome listed_targets(Answers *a, const xcb_atom_t *want, size_t n, xcb_atom_t *listed,
                       size_t *count)
{
    Conn *conn = a->conn;
    *count = 0;
    Outcome o = answer(a, conn->atom(TARGETS), false);
    if (o != GOT)
        return o;
    // Left in place: an owner that has begun an INCR transfer of the text
    // beside it (xclip) takes the deletion of any property of ours for the
    // ask for its next piece. Our window and its properties go with the
    // connection.
    xcb_get_property_reply_t *r = read_property(conn, conn->atom(DOVO_SELECTION), false);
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

bool read_clipboard(Conn *conn, xcb_timestamp_t time, ClipSink *sink)
{
    // Whether the selection has an owner, its TARGETS and the text as
    // UTF8_STRING, the target most owners list first, are all asked for at
    // once: the owner answers both conversions in one turn, and the text's
    // answer is used where it is the target chosen. Without an owner the
    // server refuses both itself. A server time to ask with is the one told
    // as we connected, else one fetched first.
    auto owner = xcb_get_selection_owner(conn->c, conn->atom(CLIPBOARD));
    if (time == XCB_CURRENT_TIME)
        time = server_time(conn);
    send_convert(conn, conn->atom(TARGETS), conn->atom(DOVO_SELECTION), time);
    send_convert(conn, conn->atom(UTF8_STRING), conn->atom(DOVO_TEXT), time);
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
    Answers answers = {conn, nullptr};
    Outcome o = listed_targets(&answers, best, std::size(best), listed, &count);
    trace::line("x11: the owner lists %zu of our targets%s", count,
                o == GOT       ? ""
                : o == REFUSED ? ": it gave no TARGETS"
                               : ": no answer");
    const xcb_atom_t *targets = listed;
    if (o == REFUSED) {
        targets = unlisted;
        count = std::size(unlisted);
    }
    // A target is refused before any of its text reaches the sink: the
    // next one starts the text afresh. UTF8_STRING, where it is chosen,
    // comes first, and was asked for already.
    bool got = false;
    for (size_t i = 0; o != FAILED && i < count; ++i) {
        xcb_atom_t property = conn->atom(DOVO_TEXT);
        if (i > 0 || targets[i] != conn->atom(UTF8_STRING)) {
            property = conn->atom(DOVO_SELECTION);
            send_convert(conn, targets[i], property, time);
        }
        Outcome text = convert(&answers, targets[i], property, sink);
        trace::line("x11: the text as %s: %s", atom_name(conn, targets[i]),
                    text == GOT       ? "read whole"
                    : text == REFUSED ? "not given"
                                      : "failed");
        if (text != REFUSED) {
            got = text == GOT;
            break;
        }
    }
    std::free(answers.text);
    return got;
}

}  // namespace x11

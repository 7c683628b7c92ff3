#include "x11/x11_owner.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "posix/owner.h"
#include "trace.h"
#include "x11/x11_conn.h"
#include "x11/x11_transfers.h"
#include "x11/x11_trace.h"

namespace x11 {

namespace {

struct Owner {
    Conn *conn = nullptr;
    xcb_timestamp_t acquired = XCB_CURRENT_TIME;
    bool lost = false;
    Transfers transfers;
};

bool is_text_target(const Owner *o, xcb_atom_t t)
{
    const Conn &c = *o->conn;
    return t == c.atom(UTF8_STRING) || t == XCB_ATOM_STRING || t == c.atom(TEXT) ||
           t == c.atom(TEXT_PLAIN) || t == c.atom(TEXT_PLAIN_UTF8);
}

// The transfers' clock and writes: the owner's, on its connection.
int64_t clock_ms(void *)
{
    return now_ms();
}

unsigned place(void *parm, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
               uint8_t format, uint32_t n, const void *data)
{
    auto *conn = static_cast<Conn *>(parm);
    return xcb_change_property(conn->c, XCB_PROP_MODE_REPLACE, requestor, property, type,
                               format, n, data)
        .sequence;
}

void watch_window(void *parm, xcb_window_t w, bool on)
{
    auto *conn = static_cast<Conn *>(parm);
    uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(conn->c, w, XCB_CW_EVENT_MASK, &mask);
}

// Places the answer to one request on the requestor's property; false to
// refuse the request.
bool serve(Owner *o, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target)
{
    Conn &c = *o->conn;
    if (target == c.atom(TARGETS)) {
        const xcb_atom_t list[] = {c.atom(TARGETS),    c.atom(TIMESTAMP),      c.atom(UTF8_STRING),
                                   XCB_ATOM_STRING,    c.atom(TEXT),           c.atom(TEXT_PLAIN),
                                   c.atom(TEXT_PLAIN_UTF8)};
        xcb_change_property(c.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            sizeof list / sizeof list[0], list);
        return true;
    }
    if (target == c.atom(TIMESTAMP)) {
        xcb_change_property(c.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &o->acquired);
        return true;
    }
    if (!is_text_target(o, target))
        return false;
    // TEXT leaves the encoding to us: the bytes go as they are, as UTF8_STRING.
    xcb_atom_t type = target == c.atom(TEXT) ? c.atom(UTF8_STRING) : target;
    const Transfers *ts = &o->transfers;
    if (transfers_incremental(ts))
        return transfers_start(&o->transfers, requestor, property, type);
    xcb_change_property(c.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<uint32_t>(ts->len), ts->text);
    return true;
}

// A request timed before we took the selection was meant for an earlier
// owner (CurrentTime aside). Server times wrap after 2^32 ms, so they
// compare by their difference.
bool before_ours(const Owner *o, xcb_timestamp_t t)
{
    return t != XCB_CURRENT_TIME && static_cast<int32_t>(t - o->acquired) < 0;
}

void on_request(Owner *o, const xcb_selection_request_event_t *req)
{
    // Clients of the old conventions name no property: the target stands for it.
    xcb_atom_t property = req->property != XCB_NONE ? req->property : req->target;
    bool ok = !o->lost && req->owner == o->conn->window &&
              req->selection == o->conn->atom(CLIPBOARD) && !before_ours(o, req->time) &&
              serve(o, req->requestor, property, req->target);
    trace::line("x11: window 0x%x asked for %s: %s (the text: %zu bytes)", req->requestor,
                atom_name(o->conn, req->target), ok ? "served" : "refused", o->transfers.len);

    xcb_selection_notify_event_t ev = {};
    ev.response_type = XCB_SELECTION_NOTIFY;
    ev.time = req->time;
    ev.requestor = req->requestor;
    ev.selection = req->selection;
    ev.target = req->target;
    ev.property = ok ? property : XCB_NONE;
    // xcb_send_event sends 32 bytes: the event's 24 and zeros after them,
    // not what lies past the event on our stack.
    char sent[32] = {};
    std::memcpy(sent, &ev, sizeof ev);
    xcb_send_event(o->conn->c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, sent);
}

void on_property(Owner *o, const xcb_property_notify_event_t *pn)
{
    if (pn->state != XCB_PROPERTY_DELETE)
        return;
    transfers_taken(&o->transfers, pn->window, pn->atom);
}

void on_event(Owner *o, const xcb_generic_event_t *ev)
{
    switch (event_type(ev)) {
    case 0: {  // an error: only the requests of our transfers concern us
        auto *err = reinterpret_cast<const xcb_generic_error_t *>(ev);
        transfers_drop_failed(&o->transfers, err->full_sequence);
        if (err->error_code == XCB_WINDOW)
            transfers_drop_window(&o->transfers, err->resource_id);
        break;
    }
    case XCB_SELECTION_REQUEST:
        on_request(o, reinterpret_cast<const xcb_selection_request_event_t *>(ev));
        break;
    case XCB_SELECTION_CLEAR: {
        // Any client can send one (the SendEvent bit marks it); only the
        // server's tells that another program took the selection.
        auto *sc = reinterpret_cast<const xcb_selection_clear_event_t *>(ev);
        if ((ev->response_type & 0x80) == 0 && sc->owner == o->conn->window &&
            sc->selection == o->conn->atom(CLIPBOARD))
            o->lost = true;
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        on_property(o, reinterpret_cast<const xcb_property_notify_event_t *>(ev));
        break;
    case XCB_DESTROY_NOTIFY:
        transfers_drop_window(&o->transfers,
                              reinterpret_cast<const xcb_destroy_notify_event_t *>(ev)->window);
        break;
    default:
        break;
    }
}

// Serves until the selection is lost and the transfers under way are done,
// or the connection breaks.
void serve_loop(Owner *o)
{
    xcb_connection_t *c = o->conn->c;
    for (;;) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            on_event(o, ev);
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            return;
        transfers_serve(&o->transfers);
        if (o->lost && o->transfers.count == 0)
            return;
        if (xcb_flush(c) <= 0)
            return;
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (poll(&pfd, 1, transfers_until_due(&o->transfers)) < 0 && errno != EINTR)
            return;
    }
}

// Gives the selection up, unless someone took it after us: the server
// ignores a change with a time before its last one.
void release(Owner *o)
{
    xcb_set_selection_owner(o->conn->c, XCB_NONE, o->conn->atom(CLIPBOARD), o->acquired);
    xcb_flush(o->conn->c);
}

}  // namespace

SentTake send_take(Conn *conn, xcb_timestamp_t time)
{
    xcb_set_selection_owner(conn->c, conn->window, conn->atom(CLIPBOARD), time);
    SentTake sent = {time, xcb_get_selection_owner(conn->c, conn->atom(CLIPBOARD)).sequence};
    xcb_flush(conn->c);
    return sent;
}

// Another program may take the selection between our server time and our
// request, whose older time the server then ignores: the copy came later
// than that program's, so it asks again with a newer time rather than fail
// and leave the clipboard emptied of the other's text.
xcb_timestamp_t confirm_take(Conn *conn, SentTake sent)
{
    for (int tries = 1;; ++tries) {
        auto *r = static_cast<xcb_get_selection_owner_reply_t *>(
            wait_reply(conn, sent.owner_asked, now_ms() + kAnswerTimeoutMs));
        bool ours = r != nullptr && r->owner == conn->window;
        std::free(r);
        if (ours)
            return sent.time;
        xcb_timestamp_t time = tries < 3 ? server_time(conn) : XCB_CURRENT_TIME;
        if (time == XCB_CURRENT_TIME)
            return XCB_CURRENT_TIME;
        sent = send_take(conn, time);
    }
}

xcb_timestamp_t take_selection(Conn *conn)
{
    xcb_timestamp_t time = server_time(conn);
    return time != XCB_CURRENT_TIME ? confirm_take(conn, send_take(conn, time)) : time;
}

int run_owner_on(Conn *conn, const unsigned char *text, size_t len, int ready_fd,
                 const SentTake *sent)
{
    Owner o;
    o.conn = conn;
    // Only now: a relative XAUTHORITY names a file from the old directory.
    if (chdir("/") != 0) {
        // Staying where we are keeps nothing of ours open there.
    }

    int status = 1;
    // A take the command sent before the fork has been answered meanwhile.
    o.acquired = sent != nullptr ? confirm_take(conn, *sent) : take_selection(conn);
    if (o.acquired == XCB_CURRENT_TIME) {
        trace::line("x11: the CLIPBOARD could not be taken");
        close(ready_fd);
    } else if (!posix::report_ready(ready_fd)) {
        trace::line("x11: the command no longer waits: the CLIPBOARD is given back");
        release(&o);  // nobody waits for us any more: the caller reported failure
    } else if (fetch_max_request(conn)) {
        // No paste waits for this: the copy has returned. Without a table
        // for them, large texts are refused.
        const TransferIo io = {clock_ms, place, watch_window, conn};
        if (!transfers_init(&o.transfers, io, text, len, conn->atom(INCR),
                            xcb_get_setup(conn->c)->resource_id_mask))
            trace::line("x11: no memory for its transfers");
        transfers_fit(&o.transfers, conn->max_request_bytes);
        trace::line("x11: took the CLIPBOARD on %s connection, serving %zu bytes",
                    sent != nullptr ? "the command's" : "its own", o.transfers.len);
        posix::map_text_in(text, len);
        serve_loop(&o);
        trace::line("x11: ended: %s", o.lost ? "another program took the CLIPBOARD"
                                             : "the connection to the display broke");
        status = 0;
    }
    disconnect(conn);
    transfers_release(&o.transfers);
    return status;
}

int run_owner(const unsigned char *text, size_t len, int ready_fd)
{
    Conn conn;
    if (!connect(&conn)) {
        trace::line("x11: no connection to the display");
        close(ready_fd);
        return 1;
    }
    return run_owner_on(&conn, text, len, ready_fd, nullptr);
}

}  // namespace x11

#include "x11_owner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "x11_conn.h"
#include "../posix/owner.h"

namespace x11 {

namespace {

// Texts above the first piece go by INCR. A transfer's pieces start at the
// first size, so that a requestor that stops early has cost the server
// little, and double with every piece taken up to the largest, never above
// what the server takes in one request: fewer exchanges make a large paste
// quicker. Some requestors read a piece with a single request for at most
// 4,000,000 bytes and lose the rest, so the largest stays well below that.
constexpr size_t kFirstPiece = 256 * 1024;
constexpr size_t kLargestPiece = 2 * 1024 * 1024;

// A requestor that takes no piece for this long has gone away.
constexpr int kTransferTimeoutMs = 10000;

constexpr int kMaxTransfers = 32;

// One INCR transfer under way: the text goes to requestor's property piece
// by piece, each after the requestor deleted the one before.
struct Transfer {
    bool active = false;
    bool last_sent = false;  // the closing piece of length 0 is out
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    size_t offset = 0;
    size_t piece = 0;  // the size of the next piece
    int64_t last_ms = 0;
};

struct Owner {
    Conn conn;
    const unsigned char *text = nullptr;
    size_t len = 0;
    size_t first_piece = 0;
    size_t largest_piece = 0;
    xcb_timestamp_t acquired = XCB_CURRENT_TIME;
    bool lost = false;
    Transfer transfers[kMaxTransfers];
};

bool is_text_target(const Owner *o, xcb_atom_t t)
{
    const Conn &c = o->conn;
    return t == c.atom(UTF8_STRING) || t == XCB_ATOM_STRING || t == c.atom(TEXT) ||
           t == c.atom(TEXT_PLAIN) || t == c.atom(TEXT_PLAIN_UTF8);
}

int active_transfers(const Owner *o)
{
    return static_cast<int>(std::count_if(std::begin(o->transfers), std::end(o->transfers),
                                          [](const Transfer &t) { return t.active; }));
}

// Property changes and the end of requestor windows reach us only while a
// transfer to them is under way.
void watch_window(Owner *o, xcb_window_t w, bool on)
{
    uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(o->conn.c, w, XCB_CW_EVENT_MASK, &mask);
}

void end_transfer(Owner *o, Transfer *t)
{
    t->active = false;
    for (const Transfer &other : o->transfers)
        if (other.active && other.requestor == t->requestor)
            return;
    watch_window(o, t->requestor, false);
}

bool start_transfer(Owner *o, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type)
{
    // A requestor asking again into the same property starts over.
    for (Transfer &old : o->transfers)
        if (old.active && old.requestor == requestor && old.property == property)
            old.active = false;
    Transfer *t = std::find_if(std::begin(o->transfers), std::end(o->transfers),
                               [](const Transfer &x) { return !x.active; });
    if (t == std::end(o->transfers))
        return false;
    *t = Transfer();
    t->active = true;
    t->requestor = requestor;
    t->property = property;
    t->type = type;
    t->piece = o->first_piece;
    t->last_ms = now_ms();
    watch_window(o, requestor, true);  // before the requestor can see INCR
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(o->len, UINT32_MAX));
    xcb_change_property(o->conn.c, XCB_PROP_MODE_REPLACE, requestor, property, o->conn.atom(INCR),
                        32, 1, &size);
    return true;
}

// The requestor took a piece (deleted the property): send the next one, or
// the closing piece of length 0.
void next_piece(Owner *o, Transfer *t)
{
    if (t->last_sent) {
        end_transfer(o, t);
        return;
    }
    size_t n = std::min(t->piece, o->len - t->offset);
    xcb_change_property(o->conn.c, XCB_PROP_MODE_REPLACE, t->requestor, t->property, t->type, 8,
                        static_cast<uint32_t>(n), o->text + t->offset);
    t->offset += n;
    t->piece = std::min(2 * t->piece, o->largest_piece);
    t->last_sent = n == 0;
    t->last_ms = now_ms();
    if (t->last_sent)  // nothing more will be asked of us
        end_transfer(o, t);
}

// Places the answer to one request on the requestor's property; false to
// refuse the request.
bool serve(Owner *o, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target)
{
    Conn &c = o->conn;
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
    if (o->len > o->first_piece)
        return start_transfer(o, requestor, property, type);
    xcb_change_property(c.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<uint32_t>(o->len), o->text);
    return true;
}

void on_request(Owner *o, const xcb_selection_request_event_t *req)
{
    // Clients of the old conventions name no property: the target stands for it.
    xcb_atom_t property = req->property != XCB_NONE ? req->property : req->target;
    bool ok = !o->lost && req->owner == o->conn.window && req->selection == o->conn.atom(CLIPBOARD) &&
              serve(o, req->requestor, property, req->target);

    xcb_selection_notify_event_t ev = {};
    ev.response_type = XCB_SELECTION_NOTIFY;
    ev.time = req->time;
    ev.requestor = req->requestor;
    ev.selection = req->selection;
    ev.target = req->target;
    ev.property = ok ? property : XCB_NONE;
    xcb_send_event(o->conn.c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&ev));
}

void on_property(Owner *o, const xcb_property_notify_event_t *pn)
{
    if (pn->state != XCB_PROPERTY_DELETE)
        return;
    for (Transfer &t : o->transfers)
        if (t.active && t.requestor == pn->window && t.property == pn->atom) {
            next_piece(o, &t);
            return;
        }
}

// The requestor's window is gone (destroyed, or an error naming it).
void drop_window(Owner *o, xcb_window_t w)
{
    for (Transfer &t : o->transfers)
        if (t.active && t.requestor == w)
            t.active = false;
}

void on_event(Owner *o, const xcb_generic_event_t *ev)
{
    switch (event_type(ev)) {
    case 0: {  // an error: only a vanished requestor concerns us
        auto *err = reinterpret_cast<const xcb_generic_error_t *>(ev);
        if (err->error_code == XCB_WINDOW)
            drop_window(o, err->resource_id);
        break;
    }
    case XCB_SELECTION_REQUEST:
        on_request(o, reinterpret_cast<const xcb_selection_request_event_t *>(ev));
        break;
    case XCB_SELECTION_CLEAR: {
        auto *sc = reinterpret_cast<const xcb_selection_clear_event_t *>(ev);
        if (sc->owner == o->conn.window && sc->selection == o->conn.atom(CLIPBOARD))
            o->lost = true;
        break;
    }
    case XCB_PROPERTY_NOTIFY:
        on_property(o, reinterpret_cast<const xcb_property_notify_event_t *>(ev));
        break;
    case XCB_DESTROY_NOTIFY:
        drop_window(o, reinterpret_cast<const xcb_destroy_notify_event_t *>(ev)->window);
        break;
    default:
        break;
    }
}

void drop_stale(Owner *o)
{
    int64_t now = now_ms();
    for (Transfer &t : o->transfers)
        if (t.active && now - t.last_ms > kTransferTimeoutMs)
            end_transfer(o, &t);
}

// Serves until the selection is lost and the transfers under way are done,
// or the connection breaks.
void serve_loop(Owner *o)
{
    xcb_connection_t *c = o->conn.c;
    for (;;) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            on_event(o, ev);
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            return;
        drop_stale(o);
        int busy = active_transfers(o);
        if (o->lost && busy == 0)
            return;
        if (xcb_flush(c) <= 0)
            return;
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (poll(&pfd, 1, busy ? 1000 : -1) < 0 && errno != EINTR)
            return;
    }
}

bool owns_selection(Owner *o)
{
    xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(
        o->conn.c, xcb_get_selection_owner(o->conn.c, o->conn.atom(CLIPBOARD)), nullptr);
    bool mine = r != nullptr && r->owner == o->conn.window;
    std::free(r);
    return mine;
}

bool acquire(Owner *o)
{
    o->acquired = server_time(&o->conn);
    if (o->acquired == XCB_CURRENT_TIME)
        return false;
    xcb_set_selection_owner(o->conn.c, o->conn.window, o->conn.atom(CLIPBOARD), o->acquired);
    return owns_selection(o);
}

// Gives the selection up, unless someone took it after us: the server
// ignores a change with a time before its last one.
void release(Owner *o)
{
    xcb_set_selection_owner(o->conn.c, XCB_NONE, o->conn.atom(CLIPBOARD), o->acquired);
    xcb_flush(o->conn.c);
}

}  // namespace

int run_owner(const unsigned char *text, size_t len, int ready_fd)
{
    Owner o;
    o.text = text;
    o.len = len;
    if (!connect(&o.conn)) {
        close(ready_fd);
        return 1;
    }
    // Only now: a relative XAUTHORITY names a file from the old directory.
    if (chdir("/") != 0) {
        // Staying where we are keeps nothing of ours open there.
    }
    // The fields of ChangeProperty take 28 bytes at most; 64 leaves room.
    o.largest_piece = std::min(kLargestPiece, o.conn.max_request_bytes - 64);
    o.first_piece = std::min(kFirstPiece, o.largest_piece);

    int status = 1;
    if (!acquire(&o)) {
        close(ready_fd);
    } else if (!posix::report_ready(ready_fd)) {
        release(&o);  // nobody waits for us any more: the caller reported failure
    } else {
        serve_loop(&o);
        status = 0;
    }
    disconnect(&o.conn);
    return status;
}

}  // namespace x11

#include "x11/x11_owner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "posix/owner.h"
#include "trace.h"
#include "x11/x11_conn.h"
#include "x11/x11_trace.h"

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

// A requestor that takes nothing we placed for this long has gone away, or
// never meant to take the text: its transfer is dropped.
constexpr int kTransferTimeoutMs = 5000;

// Transfers served at once, with pieces of full size: the server holds at
// most this many of our largest pieces.
constexpr int kMaxActive = 32;

// A requestor's share of them. One program asking into many properties and
// taking nothing holds no more than this, and the others go on; its other
// transfers wait like those of everyone else.
constexpr int kActivePerRequestor = 4;

// Transfers beyond those wait for a turn, a few words each; a request
// beyond these is refused.
constexpr int kMaxTransfers = 4096;

// A waiting transfer gets a small piece when its requestor has waited this
// long: requestors give up on an owner that keeps them waiting a few
// seconds for a piece, and a waiting one is not to be given up.
constexpr int kKeepAliveMs = 1000;
constexpr size_t kKeepAlivePiece = 16 * 1024;

// Where an INCR transfer stands. The text goes to the requestor's property
// piece by piece, each after the requestor took (deleted) the one before.
enum class Stage : uint8_t {
    OFFERED,  // the INCR property is placed; taking it asks for the first piece
    READY,    // the requestor took the last one: the next piece is ours to place
    PLACED,   // a piece is on the property, not yet taken
};

struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    uint32_t client = 0;  // whose share the transfer counts in
    Stage stage = Stage::OFFERED;
    bool active = false;      // served at once, or waiting for its turn
    size_t offset = 0;
    size_t piece = 0;         // the size of the next full piece
    int64_t since_ms = 0;     // when the stage began
    uint64_t arrival = 0;     // the order of the requests, for the turns
    unsigned sequence = 0;    // our last request on the property: an error to it ends the transfer
};

struct Owner {
    Conn conn;
    const unsigned char *text = nullptr;
    size_t len = 0;
    size_t first_piece = 0;
    size_t largest_piece = 0;
    xcb_timestamp_t acquired = XCB_CURRENT_TIME;
    bool lost = false;
    uint32_t id_mask = 0;  // the resource id bits a client chooses itself
    Transfer *transfers = nullptr;  // kMaxTransfers of them, count in use
    int count = 0;
    int active = 0;
    uint64_t arrivals = 0;
};

bool is_text_target(const Owner *o, xcb_atom_t t)
{
    const Conn &c = o->conn;
    return t == c.atom(UTF8_STRING) || t == XCB_ATOM_STRING || t == c.atom(TEXT) ||
           t == c.atom(TEXT_PLAIN) || t == c.atom(TEXT_PLAIN_UTF8);
}

// The client a window belongs to: the server gives each client a range of
// resource ids of its own, told apart by the bits above the mask. A program
// that asks from many windows still has one share.
uint32_t client_of(const Owner *o, xcb_window_t w)
{
    return w & ~o->id_mask;
}

// Property changes and the end of requestor windows reach us only while a
// transfer to them is under way.
void watch_window(Owner *o, xcb_window_t w, bool on)
{
    uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0;
    xcb_change_window_attributes(o->conn.c, w, XCB_CW_EVENT_MASK, &mask);
}

int find_transfer(const Owner *o, xcb_window_t requestor, xcb_atom_t property)
{
    for (int i = 0; i < o->count; ++i)
        if (o->transfers[i].requestor == requestor && o->transfers[i].property == property)
            return i;
    return -1;
}

// Takes transfer i out of the table; the last one moves into its place.
void remove_transfer(Owner *o, int i)
{
    if (o->transfers[i].active)
        --o->active;
    o->transfers[i] = o->transfers[--o->count];
}

void end_transfer(Owner *o, int i)
{
    xcb_window_t w = o->transfers[i].requestor;
    remove_transfer(o, i);
    for (int k = 0; k < o->count; ++k)
        if (o->transfers[k].requestor == w)
            return;
    watch_window(o, w, false);
}

// The requestor's window is gone (destroyed, or an error naming it).
void drop_window(Owner *o, xcb_window_t w)
{
    for (int i = o->count - 1; i >= 0; --i)
        if (o->transfers[i].requestor == w)
            remove_transfer(o, i);
}

// A request of ours failed: the property it wrote to is no atom, the server
// had no memory for it, the window is gone. Its transfer ends at once.
void drop_failed(Owner *o, unsigned sequence)
{
    for (int i = o->count - 1; i >= 0; --i)
        if (o->transfers[i].sequence == sequence)
            end_transfer(o, i);
}

void place(Owner *o, Transfer *t, xcb_atom_t type, uint8_t format, uint32_t n, const void *data)
{
    t->sequence = xcb_change_property(o->conn.c, XCB_PROP_MODE_REPLACE, t->requestor, t->property,
                                      type, format, n, data)
                      .sequence;
    t->since_ms = now_ms();
}

// Offers the text by INCR; false when the table is full.
bool start_transfer(Owner *o, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type)
{
    // A requestor asking again into the same property starts over.
    int i = find_transfer(o, requestor, property);
    if (i >= 0) {
        remove_transfer(o, i);
    } else if (o->count == kMaxTransfers) {
        return false;
    }
    Transfer *t = &o->transfers[o->count++];
    *t = Transfer();
    t->requestor = requestor;
    t->property = property;
    t->type = type;
    t->client = client_of(o, requestor);
    t->piece = o->first_piece;
    t->arrival = o->arrivals++;
    watch_window(o, requestor, true);  // before the requestor can see INCR
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(o->len, UINT32_MAX));
    place(o, t, o->conn.atom(INCR), 32, 1, &size);
    return true;
}

// Places the next piece of transfer i, of at most `most` bytes; the
// closing piece of length 0 ends it, for nothing more will be asked of us.
void send_piece(Owner *o, int i, size_t most)
{
    Transfer *t = &o->transfers[i];
    size_t n = std::min(most, o->len - t->offset);
    place(o, t, t->type, 8, static_cast<uint32_t>(n), o->text + t->offset);
    t->stage = Stage::PLACED;
    t->offset += n;
    if (n == 0)
        end_transfer(o, i);
}

void on_taken(Owner *o, int i)
{
    Transfer *t = &o->transfers[i];
    t->stage = Stage::READY;
    t->since_ms = now_ms();
}

// Gives free places among the transfers served at once to those waiting
// whose requestors are ready: first to the requestors with the fewest
// places, so that requestors take turns, each in the order its requests
// came, and none beyond its share.
void give_places(Owner *o)
{
    // Who holds how many; at most kMaxActive requestors hold any.
    struct Share {
        uint32_t client;
        int places;
    } shares[kMaxActive];
    int clients = 0;
    auto places_of = [&](uint32_t client) {
        for (int k = 0; k < clients; ++k)
            if (shares[k].client == client)
                return shares[k].places;
        return 0;
    };
    auto add_place = [&](uint32_t client) {
        for (int k = 0; k < clients; ++k)
            if (shares[k].client == client) {
                ++shares[k].places;
                return;
            }
        if (clients < kMaxActive)
            shares[clients++] = Share{client, 1};
    };
    for (int i = 0; i < o->count; ++i)
        if (o->transfers[i].active)
            add_place(o->transfers[i].client);

    while (o->active < kMaxActive) {
        int next = -1, next_places = 0;
        for (int i = 0; i < o->count; ++i) {
            const Transfer &t = o->transfers[i];
            if (t.active || t.stage != Stage::READY)
                continue;
            int places = places_of(t.client);
            if (places >= kActivePerRequestor)
                continue;
            if (next < 0 || places < next_places ||
                (places == next_places && t.arrival < o->transfers[next].arrival)) {
                next = i;
                next_places = places;
            }
        }
        if (next < 0)
            return;
        o->transfers[next].active = true;
        ++o->active;
        add_place(o->transfers[next].client);
    }
}

// Places the pieces that are due: the next full piece of every transfer
// served at once whose requestor is ready (each piece twice the one
// before, up to the largest), and a small one for a waiting requestor
// that has waited kKeepAliveMs. True when a transfer ended, its place free.
bool send_pieces(Owner *o)
{
    int64_t now = now_ms();
    int before = o->count;
    for (int i = o->count - 1; i >= 0; --i) {
        Transfer *t = &o->transfers[i];
        if (t->stage != Stage::READY)
            continue;
        if (t->active) {
            size_t n = t->piece;
            t->piece = std::min(2 * t->piece, o->largest_piece);
            send_piece(o, i, n);
        } else if (now - t->since_ms >= kKeepAliveMs || t->offset == o->len) {
            send_piece(o, i, kKeepAlivePiece);
        }
    }
    return o->count < before;
}

// Drops the transfers whose requestor has taken nothing for
// kTransferTimeoutMs. Those READY wait for us, not for their requestor.
void drop_stale(Owner *o)
{
    int64_t now = now_ms();
    for (int i = o->count - 1; i >= 0; --i)
        if (o->transfers[i].stage != Stage::READY &&
            now - o->transfers[i].since_ms >= kTransferTimeoutMs)
            end_transfer(o, i);
}

// Milliseconds until a transfer goes stale or a waiting one is due a
// piece; -1 when none will.
int until_due(const Owner *o)
{
    int64_t now = now_ms();
    int64_t next = -1;
    for (int i = 0; i < o->count; ++i) {
        const Transfer &t = o->transfers[i];
        int64_t due = t.since_ms + (t.stage == Stage::READY ? kKeepAliveMs : kTransferTimeoutMs);
        int64_t left = std::max<int64_t>(due - now, 0);
        if (next < 0 || left < next)
            next = left;
    }
    return static_cast<int>(next);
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
    bool ok = !o->lost && req->owner == o->conn.window && req->selection == o->conn.atom(CLIPBOARD) &&
              !before_ours(o, req->time) && serve(o, req->requestor, property, req->target);
    trace::line("x11: window 0x%x asked for %s: %s (the text: %zu bytes)", req->requestor,
                atom_name(&o->conn, req->target), ok ? "served" : "refused", o->len);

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
    xcb_send_event(o->conn.c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, sent);
}

void on_property(Owner *o, const xcb_property_notify_event_t *pn)
{
    if (pn->state != XCB_PROPERTY_DELETE)
        return;
    int i = find_transfer(o, pn->window, pn->atom);
    if (i >= 0 && o->transfers[i].stage != Stage::READY)
        on_taken(o, i);
}

void on_event(Owner *o, const xcb_generic_event_t *ev)
{
    switch (event_type(ev)) {
    case 0: {  // an error: only the requests of our transfers concern us
        auto *err = reinterpret_cast<const xcb_generic_error_t *>(ev);
        drop_failed(o, err->full_sequence);
        if (err->error_code == XCB_WINDOW)
            drop_window(o, err->resource_id);
        break;
    }
    case XCB_SELECTION_REQUEST:
        on_request(o, reinterpret_cast<const xcb_selection_request_event_t *>(ev));
        break;
    case XCB_SELECTION_CLEAR: {
        // Any client can send one (the SendEvent bit marks it); only the
        // server's tells that another program took the selection.
        auto *sc = reinterpret_cast<const xcb_selection_clear_event_t *>(ev);
        if ((ev->response_type & 0x80) == 0 && sc->owner == o->conn.window &&
            sc->selection == o->conn.atom(CLIPBOARD))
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
        do
            give_places(o);
        while (send_pieces(o));
        if (o->lost && o->count == 0)
            return;
        if (xcb_flush(c) <= 0)
            return;
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        if (poll(&pfd, 1, until_due(o)) < 0 && errno != EINTR)
            return;
    }
}

bool owns_selection(Conn *conn)
{
    xcb_window_t owner;
    return selection_owner(conn, &owner) && owner == conn->window;
}

// Gives the selection up, unless someone took it after us: the server
// ignores a change with a time before its last one.
void release(Owner *o)
{
    xcb_set_selection_owner(o->conn.c, XCB_NONE, o->conn.atom(CLIPBOARD), o->acquired);
    xcb_flush(o->conn.c);
}

}  // namespace

// Another program may take the selection between our server time and our
// request, whose older time the server then ignores: the copy came later
// than that program's, so it asks again with a newer time rather than fail
// and leave the clipboard emptied of the other's text.
xcb_timestamp_t take_selection(Conn *conn, xcb_timestamp_t time)
{
    for (int tries = 0; tries < 3; ++tries) {
        if (tries > 0 || time == XCB_CURRENT_TIME)
            time = server_time(conn);
        if (time == XCB_CURRENT_TIME)
            return XCB_CURRENT_TIME;
        xcb_set_selection_owner(conn->c, conn->window, conn->atom(CLIPBOARD), time);
        if (owns_selection(conn))
            return time;
    }
    return XCB_CURRENT_TIME;
}

int run_owner(const Conn *inherited, const unsigned char *text, size_t len, int ready_fd,
              xcb_timestamp_t taken)
{
    Owner o;
    o.text = text;
    o.len = len;
    o.transfers = static_cast<Transfer *>(std::malloc(kMaxTransfers * sizeof(Transfer)));
    bool connected = false;
    if (inherited != nullptr) {
        o.conn = *inherited;
        connected = true;
    } else {
        connected = connect(&o.conn);
    }
    if (o.transfers == nullptr || !connected) {
        trace::line("x11: %s",
                    connected ? "no memory for its transfers" : "no connection to the display");
        std::free(o.transfers);
        disconnect(&o.conn);
        close(ready_fd);
        return 1;
    }
    o.id_mask = xcb_get_setup(o.conn.c)->resource_id_mask;
    // Only now: a relative XAUTHORITY names a file from the old directory.
    if (chdir("/") != 0) {
        // Staying where we are keeps nothing of ours open there.
    }

    int status = 1;
    o.acquired = inherited != nullptr ? taken : XCB_CURRENT_TIME;
    if (o.acquired == XCB_CURRENT_TIME)
        o.acquired = take_selection(&o.conn, XCB_CURRENT_TIME);
    if (o.acquired == XCB_CURRENT_TIME) {
        trace::line("x11: the CLIPBOARD could not be taken");
        close(ready_fd);
    } else if (!posix::report_ready(ready_fd)) {
        trace::line("x11: the command no longer waits: the CLIPBOARD is given back");
        release(&o);  // nobody waits for us any more: the caller reported failure
    } else if (fetch_max_request(&o.conn)) {
        // No paste waits for this: the copy has returned. The fields of
        // ChangeProperty take 28 bytes at most; 64 leaves room.
        o.largest_piece = std::min(kLargestPiece, o.conn.max_request_bytes - 64);
        o.first_piece = std::min(kFirstPiece, o.largest_piece);
        trace::line("x11: took the CLIPBOARD on %s connection, serving %zu bytes",
                    inherited != nullptr ? "the command's" : "its own", len);
        serve_loop(&o);
        trace::line("x11: ended: %s", o.lost ? "another program took the CLIPBOARD"
                                             : "the connection to the display broke");
        status = 0;
    }
    disconnect(&o.conn);
    std::free(o.transfers);
    return status;
}

}  // namespace x11

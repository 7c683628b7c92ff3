#include "x11_conn.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace x11 {

namespace {

const char *const kAtomNames[ATOM_COUNT] = {
    "CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT",
    "text/plain", "text/plain;charset=utf-8", "INCR", "_DOVO_SELECTION", "_DOVO_TIME",
};

bool intern_atoms(Conn *conn)
{
    xcb_intern_atom_cookie_t cookies[ATOM_COUNT];
    for (int i = 0; i < ATOM_COUNT; ++i)
        cookies[i] = xcb_intern_atom(conn->c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    bool ok = true;
    for (int i = 0; i < ATOM_COUNT; ++i) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(conn->c, cookies[i], nullptr);
        if (r == nullptr || r->atom == XCB_NONE)
            ok = false;
        else
            conn->atoms[i] = r->atom;
        std::free(r);
    }
    return ok;
}

bool is_time_notify(const xcb_generic_event_t *ev, void *parm)
{
    const Conn *conn = static_cast<const Conn *>(parm);
    if (event_type(ev) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *pn = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
    return pn->window == conn->window && pn->atom == conn->atom(DOVO_TIME);
}

}  // namespace

bool connect(Conn *conn)
{
    *conn = Conn();
    int screen_no = 0;
    conn->c = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(conn->c)) {
        disconnect(conn);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(conn->c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_no && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        disconnect(conn);
        return false;
    }

    conn->window = xcb_generate_id(conn->c);
    uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn->c, XCB_COPY_FROM_PARENT, conn->window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, it.data->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    if (!intern_atoms(conn) || xcb_connection_has_error(conn->c)) {
        disconnect(conn);
        return false;
    }
    conn->max_request_bytes = static_cast<size_t>(xcb_get_maximum_request_length(conn->c)) * 4;
    return true;
}

void disconnect(Conn *conn)
{
    if (conn->c != nullptr)
        xcb_disconnect(conn->c);
    *conn = Conn();
}

xcb_timestamp_t server_time(Conn *conn)
{
    xcb_change_property(conn->c, XCB_PROP_MODE_APPEND, conn->window, conn->atom(DOVO_TIME),
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_generic_event_t *ev = wait_event(conn, kAnswerTimeoutMs, is_time_notify, conn);
    if (ev == nullptr)
        return XCB_CURRENT_TIME;
    xcb_timestamp_t t = reinterpret_cast<xcb_property_notify_event_t *>(ev)->time;
    std::free(ev);
    return t;
}

xcb_generic_event_t *wait_event(Conn *conn, int timeout_ms, EventFn match, void *parm)
{
    const int64_t deadline = now_ms() + timeout_ms;
    xcb_flush(conn->c);
    for (;;) {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(conn->c)) {
            if (match(ev, parm))
                return ev;
            std::free(ev);
        }
        if (xcb_connection_has_error(conn->c))
            return nullptr;
        int64_t left = deadline - now_ms();
        if (left <= 0)
            return nullptr;
        struct pollfd pfd = {xcb_get_file_descriptor(conn->c), POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return nullptr;
    }
}

}  // namespace x11

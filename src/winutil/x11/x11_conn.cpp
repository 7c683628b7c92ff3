#include "x11/x11_conn.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/poll_soon.h"
#include "trace.h"
#include "x11/x11_probe.h"
#include "x11/x11_trace.h"

namespace x11 {

namespace {

// The property whose change tells the time at connect: one of the server's
// own atoms, on our unmapped window, which no window manager reads.
constexpr xcb_atom_t kEarlyTimeProperty = XCB_ATOM_WM_NAME;

const char *const kAtomNames[ATOM_COUNT] = {
    "CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT",
    "text/plain", "text/plain;charset=utf-8", "INCR", "_DOVO_SELECTION", "_DOVO_TEXT", "_DOVO_TIME",
};

bool intern_atoms(Conn *conn)
{
    xcb_intern_atom_cookie_t cookies[ATOM_COUNT];
    for (int i = 0; i < ATOM_COUNT; ++i)
        cookies[i] = xcb_intern_atom(conn->c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    const int64_t deadline = now_ms() + kAnswerTimeoutMs;
    bool ok = true;
    for (int i = 0; i < ATOM_COUNT; ++i) {
        auto *r = static_cast<xcb_intern_atom_reply_t *>(
            wait_reply(conn, cookies[i].sequence, deadline));
        if (r == nullptr || r->atom == XCB_NONE)
            ok = false;
        else
            conn->atoms[i] = r->atom;
        std::free(r);
    }
    return ok;
}

// xcb_connect, with standard error on /dev/null meanwhile: libxcb writes a
// server's reason for refusing the connection (no cookie for it, say)
// straight to it, and the caller's messages are the only words it may show.
xcb_connection_t *connect_quietly(int *screen_no)
{
    int flags = fcntl(STDERR_FILENO, F_GETFD);
    int saved = flags < 0 ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (flags >= 0 && saved < 0)
        return xcb_connect(nullptr, screen_no);  // nothing to put it back with: left as it is
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    bool parked = null_fd == STDERR_FILENO;  // /dev/null is on it
    if (null_fd >= 0 && null_fd != STDERR_FILENO) {
        parked = dup2(null_fd, STDERR_FILENO) == STDERR_FILENO;
        close(null_fd);
    }
    xcb_connection_t *c = xcb_connect(nullptr, screen_no);
    if (saved >= 0) {
        dup3(saved, STDERR_FILENO, (flags & FD_CLOEXEC) ? O_CLOEXEC : 0);
        close(saved);
    } else if (parked) {
        close(STDERR_FILENO);  // closed before, as it is again
    }
    return c;
}

// The change of a property on our window that tells the server's time.
struct TimeChange {
    xcb_window_t window;
    xcb_atom_t property;
};

bool is_time_notify(const xcb_generic_event_t *ev, void *parm)
{
    const TimeChange *want = static_cast<const TimeChange *>(parm);
    if (event_type(ev) != XCB_PROPERTY_NOTIFY)
        return false;
    auto *pn = reinterpret_cast<const xcb_property_notify_event_t *>(ev);
    return pn->window == want->window && pn->atom == want->property;
}

// Asks for the server's time with a zero-length change of the property.
void ask_time(Conn *conn, xcb_atom_t property)
{
    xcb_change_property(conn->c, XCB_PROP_MODE_APPEND, conn->window, property, XCB_ATOM_STRING, 8, 0,
                        nullptr);
}

// The time of the change asked for, once it is told; XCB_CURRENT_TIME on failure.
xcb_timestamp_t time_told(Conn *conn, xcb_atom_t property)
{
    TimeChange want = {conn->window, property};
    xcb_generic_event_t *ev = wait_event(conn, kAnswerTimeoutMs, is_time_notify, &want);
    if (ev == nullptr)
        return XCB_CURRENT_TIME;
    xcb_timestamp_t t = reinterpret_cast<xcb_property_notify_event_t *>(ev)->time;
    std::free(ev);
    return t;
}

}  // namespace

bool connect(Conn *conn, xcb_timestamp_t *time)
{
    *conn = Conn();
    // xcb_connect would wait for ever on a display that takes the
    // connection and never answers; one that answers the probe is taken to
    // answer xcb as well. (One connection, our own socket handed to
    // xcb_connect_to_fd with the cookie from libXau and its setup bounded
    // by a watchdog thread, measured no faster: the thread costs what the
    // probe's round trip does.)
    if (probe_display(std::getenv("DISPLAY"), kAnswerTimeoutMs) == Probe::SILENT)
        return false;
    int screen_no = 0;
    conn->c = connect_quietly(&screen_no);
    if (xcb_connection_has_error(conn->c)) {
        trace::line("x11: no connection to DISPLAY=%s: %s", trace::shown(std::getenv("DISPLAY")),
                    connection_error(xcb_connection_has_error(conn->c)));
        disconnect(conn);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(conn->c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_no && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        trace::line("x11: DISPLAY=%s has no screen %d", trace::shown(std::getenv("DISPLAY")),
                    screen_no);
        disconnect(conn);
        return false;
    }

    conn->window = xcb_generate_id(conn->c);
    uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn->c, XCB_COPY_FROM_PARENT, conn->window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, it.data->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    // The time asked for before the atoms, on a property that needs no
    // interning, is told by the time their answers are in: no round trip
    // of its own.
    if (time != nullptr)
        ask_time(conn, kEarlyTimeProperty);
    if (!intern_atoms(conn) || xcb_connection_has_error(conn->c)) {
        trace::line("x11: DISPLAY=%s did not answer in %d ms, or broke",
                    trace::shown(std::getenv("DISPLAY")), kAnswerTimeoutMs);
        disconnect(conn);
        return false;
    }
    if (time != nullptr)
        *time = time_told(conn, kEarlyTimeProperty);
    trace::line("x11: connected to DISPLAY=%s", trace::shown(std::getenv("DISPLAY")));
    return true;
}

void disconnect(Conn *conn)
{
    if (conn->c != nullptr)
        xcb_disconnect(conn->c);
    *conn = Conn();
}

void disconnect_shared(Conn *conn)
{
    // xcb_disconnect shuts the socket down, for the owner as well: our
    // descriptor is put on /dev/null first, so that its number stays taken
    // until xcb closes it. Without /dev/null, the connection is left open.
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0)
        return;
    if (dup2(null_fd, xcb_get_file_descriptor(conn->c)) >= 0)
        xcb_disconnect(conn->c);
    close(null_fd);
    *conn = Conn();
}

// xcb asks the server for the largest request with BIG-REQUESTS and waits
// for each answer without a bound, so the answers are waited for here
// first, each behind a bounded round trip.
bool fetch_max_request(Conn *conn)
{
    xcb_prefetch_extension_data(conn->c, &xcb_big_requests_id);
    if (!round_trip(conn))
        return false;
    xcb_prefetch_maximum_request_length(conn->c);
    if (!round_trip(conn))
        return false;
    conn->max_request_bytes = static_cast<size_t>(xcb_get_maximum_request_length(conn->c)) * 4;
    return true;
}

xcb_timestamp_t server_time(Conn *conn)
{
    ask_time(conn, conn->atom(DOVO_TIME));
    return time_told(conn, conn->atom(DOVO_TIME));
}

void *wait_reply(Conn *conn, unsigned int sequence, int64_t deadline_ms)
{
    xcb_flush(conn->c);
    for (;;) {
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(conn->c, sequence, &reply, &error)) {
            std::free(error);
            return reply;  // null after an error, or when the connection broke
        }
        int64_t left = deadline_ms - now_ms();
        if (left <= 0) {
            trace::line("x11: no answer to a request in time");
            xcb_discard_reply(conn->c, sequence);
            return nullptr;
        }
        struct pollfd pfd = {xcb_get_file_descriptor(conn->c), POLLIN, 0};
        if (posix::poll_soon(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            xcb_discard_reply(conn->c, sequence);
            return nullptr;
        }
    }
}

bool round_trip(Conn *conn)
{
    void *r = reply<xcb_get_input_focus_reply_t>(conn, xcb_get_input_focus(conn->c));
    bool answered = r != nullptr;
    std::free(r);
    return answered;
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
        if (posix::poll_soon(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return nullptr;
    }
}

}  // namespace x11

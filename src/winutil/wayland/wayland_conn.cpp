#include "wayland/wayland_conn.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "trace.h"

namespace wayland {

namespace {

// The display libwayland is to connect to: its own choice (WAYLAND_SOCKET,
// WAYLAND_DISPLAY, else its default socket), but where WAYLAND_DISPLAY is
// set and empty, which names no display, the default socket too.
const char *display_name()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    return std::getenv("WAYLAND_SOCKET") == nullptr && name != nullptr && name[0] == 0 ? "wayland-0"
                                                                                          : nullptr;
}

// libwayland's messages (no runtime directory to look for the socket in, a
// socket path too long, a protocol error of the compositor's) would reach
// the user's terminal beside the command's, which are the only words it
// shows: a failure tells by its status.
void drop_message(const char *, va_list)
{
}

void on_global(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t)
{
    Conn *conn = static_cast<Conn *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && conn->seat_name == 0)
        conn->seat_name = name;
    for (int i = 0; i < 2; ++i)
        if (std::strcmp(interface, kProtocols[i].manager_name) == 0 && conn->manager_names[i] == 0)
            conn->manager_names[i] = name;
}

void on_global_remove(void *, wl_registry *, uint32_t)
{
    // A seat or manager that goes takes our device with it: `finished`.
}

const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

void on_offer_type(void *data, wl_proxy *, const char *mime_type)
{
    int i = text_type_index(mime_type);
    if (i >= 0)
        static_cast<Offer *>(data)->text_types |= 1u << i;
}

const OfferListener kOfferListener = {on_offer_type};

void drop_offer(Conn *conn, Offer *offer)
{
    for (Offer **p = &conn->offers; *p != nullptr; p = &(*p)->next)
        if (*p == offer) {
            *p = offer->next;
            break;
        }
    destroy(offer->proxy);
    std::free(offer);
}

// Each data_offer is followed by its offer events and then by the selection
// or primary_selection event that names it; we keep only the selection.
void on_data_offer(void *data, wl_proxy *, wl_proxy *proxy)
{
    Conn *conn = static_cast<Conn *>(data);
    Offer *offer = static_cast<Offer *>(std::malloc(sizeof(Offer)));
    if (offer == nullptr) {
        destroy(proxy);  // the selection naming it reads as none
        return;
    }
    *offer = Offer{proxy, 0, conn->offers};
    conn->offers = offer;
    add_listener(proxy, &kOfferListener, offer);
}

// The offer behind a proxy of an event; null when there is none (or we
// could not keep it).
Offer *offer_of(wl_proxy *proxy)
{
    return proxy != nullptr ? static_cast<Offer *>(wl_proxy_get_user_data(proxy)) : nullptr;
}

void on_selection(void *data, wl_proxy *, wl_proxy *proxy)
{
    Conn *conn = static_cast<Conn *>(data);
    Offer *offer = offer_of(proxy);
    if (conn->selection != nullptr && conn->selection != offer)
        drop_offer(conn, conn->selection);
    conn->selection = offer;
}

void on_primary_selection(void *data, wl_proxy *, wl_proxy *proxy)
{
    Conn *conn = static_cast<Conn *>(data);
    Offer *offer = offer_of(proxy);
    if (offer != nullptr && offer != conn->selection)
        drop_offer(conn, offer);
}

void on_finished(void *data, wl_proxy *device)
{
    Conn *conn = static_cast<Conn *>(data);
    conn->finished = true;
    destroy(device);
    conn->device = nullptr;
}

const DeviceListener kDeviceListener = {on_data_offer, on_selection, on_finished,
                                        on_primary_selection};

void on_sync_done(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}

const wl_callback_listener kSyncListener = {on_sync_done};

// Binds the seat and the preferred manager announced, and makes the device.
bool bind_globals(Conn *conn)
{
    for (int i = 0; i < 2 && conn->protocol == nullptr; ++i)
        if (conn->manager_names[i] != 0)
            conn->protocol = &kProtocols[i];
    if (conn->protocol == nullptr || conn->seat_name == 0)
        return false;
    // Version 1 of each has all we use.
    conn->seat = static_cast<wl_proxy *>(
        wl_registry_bind(conn->registry, conn->seat_name, &wl_seat_interface, 1));
    conn->manager = static_cast<wl_proxy *>(
        wl_registry_bind(conn->registry, conn->manager_names[conn->protocol - kProtocols],
                         conn->protocol->manager, 1));
    if (conn->seat == nullptr || conn->manager == nullptr)
        return false;
    conn->device = get_data_device(conn->protocol, conn->manager, conn->seat);
    if (conn->device == nullptr)
        return false;
    add_listener(conn->device, &kDeviceListener, conn);
    return true;
}

// For the trace: why a connection that reached the compositor is of no use.
const char *why_unusable(const Conn *conn)
{
    if (conn->registry != nullptr && conn->manager_names[0] == 0 && conn->manager_names[1] == 0)
        return "it offers no data-control, or did not answer";
    if (conn->seat_name == 0)
        return "it has no seat";
    return "it refused us, or did not answer";
}

}  // namespace

bool connect(Conn *conn)
{
    *conn = Conn();
    wl_log_set_handler_client(drop_message);
    conn->display = wl_display_connect(display_name());
    if (conn->display == nullptr) {
        trace::line("wayland: no compositor at WAYLAND_DISPLAY=%s WAYLAND_SOCKET=%s: %m",
                    trace::shown(std::getenv("WAYLAND_DISPLAY")),
                    trace::shown(std::getenv("WAYLAND_SOCKET")));
        return false;
    }
    conn->registry = wl_display_get_registry(conn->display);
    bool ok = conn->registry != nullptr &&
              wl_registry_add_listener(conn->registry, &kRegistryListener, conn) == 0 &&
              roundtrip(conn) && bind_globals(conn);
    if (ok) {
        trace::line("wayland: connected, data-control by %s", conn->protocol->manager_name);
    } else {
        trace::line("wayland: the compositor cannot serve: %s", why_unusable(conn));
        disconnect(conn);
    }
    return ok;
}

void disconnect(Conn *conn)
{
    // Nothing needs saying on the way out: the compositor forgets a client's
    // objects when it goes.
    while (Offer *o = conn->offers) {
        conn->offers = o->next;
        wl_proxy_destroy(o->proxy);
        std::free(o);
    }
    wl_proxy *objects[] = {conn->source, conn->device, conn->manager, conn->seat,
                           reinterpret_cast<wl_proxy *>(conn->registry)};
    for (wl_proxy *p : objects)
        if (p != nullptr)
            wl_proxy_destroy(p);
    if (conn->display != nullptr)
        wl_display_disconnect(conn->display);
    *conn = Conn();
}

bool dispatch_once(Conn *conn, int timeout_ms, struct pollfd *fds, nfds_t n, PollFn wait)
{
    wl_display *d = conn->display;
    for (nfds_t i = 0; i < n; ++i)
        fds[i].revents = 0;
    if (wl_display_get_error(d) != 0)
        return false;
    // Events already queued come first; the caller looks again after them.
    if (wl_display_prepare_read(d) != 0)
        return wl_display_dispatch_pending(d) >= 0;

    short events = POLLIN;
    if (wl_display_flush(d) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(d);
            return false;
        }
        events |= POLLOUT;  // the rest goes once the compositor takes more
    }
    fds[0] = {wl_display_get_fd(d), events, 0};
    if (wait(fds, n, timeout_ms) < 0) {
        bool interrupted = errno == EINTR;
        wl_display_cancel_read(d);
        for (nfds_t i = 0; i < n; ++i)
            fds[i].revents = 0;
        return interrupted;
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(d) < 0)
            return false;
    } else {
        wl_display_cancel_read(d);
    }
    return wl_display_dispatch_pending(d) >= 0;
}

bool roundtrip(Conn *conn)
{
    bool done = false;
    wl_callback *cb = wl_display_sync(conn->display);
    if (cb == nullptr)
        return false;
    wl_callback_add_listener(cb, &kSyncListener, &done);
    const int64_t deadline = now_ms() + kAnswerTimeoutMs;
    bool ok = true;
    while (ok && !done) {
        int64_t left = deadline - now_ms();
        struct pollfd fds[1];
        ok = left > 0 && dispatch_once(conn, static_cast<int>(left), fds, 1);
    }
    if (!ok)
        trace::line("wayland: %s", now_ms() >= deadline ? "no answer from the compositor in time"
                                                        : "the connection to the compositor broke");
    wl_callback_destroy(cb);
    return ok;
}

}  // namespace wayland

/* What the Wayland test peers share: the connection to the compositor with
 * its seat, data-control manager and data device, the offers the device
 * announces, and bounded waiting. They speak the wlroots protocol, the one
 * the headless sway of the tests offers. */
#ifndef WL_PEER_H
#define WL_PEER_H

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

static struct wl_display *display;
static struct wl_seat *seat;
static struct zwlr_data_control_manager_v1 *manager;
static struct zwlr_data_control_device_v1 *device;

/* The current selection and the types it offers, separated by '\n'. */
static struct zwlr_data_control_offer_v1 *selection;
static char selection_types[4096];
static int selections; /* selection events so far */
static int empties;    /* those that said there is no selection */

static const char *peer_name = "wl_peer";

static inline void peer_fail(const char *what)
{
    fprintf(stderr, "%s: %s\n", peer_name, what);
    exit(2);
}

static inline long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* Dispatches what comes within timeout_ms (-1: for ever), watching extra
 * (may be NULL) too. Exits when the compositor goes away. */
static inline void peer_dispatch(int timeout_ms, struct pollfd *extra)
{
    struct pollfd p[2] = {{wl_display_get_fd(display), POLLIN, 0}, {-1, 0, 0}};
    if (extra != NULL)
        p[1] = *extra;
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    if (poll(p, extra ? 2 : 1, timeout_ms) > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display) < 0)
            exit(0);
    } else {
        wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0)
        exit(0);
    if (extra != NULL)
        extra->revents = p[1].revents;
}

static inline void on_done(void *data, struct wl_callback *cb, uint32_t serial)
{
    (void)cb;
    (void)serial;
    *(int *)data = 1;
}

static const struct wl_callback_listener sync_listener = {on_done};

/* A round trip of at most five seconds. */
static inline void peer_roundtrip(void)
{
    int done = 0;
    struct wl_callback *cb = wl_display_sync(display);
    wl_callback_add_listener(cb, &sync_listener, &done);
    long end = now_ms() + 5000;
    while (!done && now_ms() < end)
        peer_dispatch((int)(end - now_ms()), NULL);
    wl_callback_destroy(cb);
    if (!done)
        peer_fail("the compositor does not answer");
}

static inline void on_type(void *data, struct zwlr_data_control_offer_v1 *offer, const char *type)
{
    (void)data;
    /* The types come before the selection event that names the offer: each
     * offer gathers its own. */
    char *list = zwlr_data_control_offer_v1_get_user_data(offer);
    if (list != NULL && strlen(list) + strlen(type) + 2 < sizeof selection_types) {
        strcat(list, type);
        strcat(list, "\n");
    }
}

static const struct zwlr_data_control_offer_v1_listener offer_listener = {on_type};

static inline void on_data_offer(void *data, struct zwlr_data_control_device_v1 *dev,
                          struct zwlr_data_control_offer_v1 *offer)
{
    (void)data;
    (void)dev;
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, calloc(1, sizeof selection_types));
}

static inline void drop_offer(struct zwlr_data_control_offer_v1 *offer)
{
    if (offer == NULL)
        return;
    free(zwlr_data_control_offer_v1_get_user_data(offer));
    zwlr_data_control_offer_v1_destroy(offer);
}

static inline void on_selection(void *data, struct zwlr_data_control_device_v1 *dev,
                         struct zwlr_data_control_offer_v1 *offer)
{
    (void)data;
    (void)dev;
    if (selection != offer)
        drop_offer(selection);
    selection = offer;
    selection_types[0] = 0;
    if (offer != NULL && zwlr_data_control_offer_v1_get_user_data(offer) != NULL)
        strcpy(selection_types, zwlr_data_control_offer_v1_get_user_data(offer));
    selections++;
    if (offer == NULL)
        empties++;
}

static inline void on_finished(void *data, struct zwlr_data_control_device_v1 *dev)
{
    (void)data;
    (void)dev;
    exit(0);
}

static inline void on_primary(void *data, struct zwlr_data_control_device_v1 *dev,
                       struct zwlr_data_control_offer_v1 *offer)
{
    (void)data;
    (void)dev;
    drop_offer(offer);
}

static const struct zwlr_data_control_device_v1_listener device_listener = {
    on_data_offer, on_selection, on_finished, on_primary};

static inline void on_global(void *data, struct wl_registry *registry, uint32_t name,
                      const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && manager == NULL)
        manager = wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1);
}

static inline void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* Connects, binds, makes the device and waits for the current selection;
 * exits with status 2 when any of it fails. */
static inline void peer_connect(const char *who)
{
    peer_name = who;
    display = wl_display_connect(NULL);
    if (display == NULL)
        peer_fail("no compositor");
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
    peer_roundtrip();
    if (seat == NULL || manager == NULL)
        peer_fail("no seat or no data-control manager");
    device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
    zwlr_data_control_device_v1_add_listener(device, &device_listener, NULL);
    peer_roundtrip();
}

/* A source offering types; its events go to listener with data. */
static inline struct zwlr_data_control_source_v1 *peer_source(const char *const *types, int n,
    const struct zwlr_data_control_source_v1_listener *listener, void *data)
{
    struct zwlr_data_control_source_v1 *source = zwlr_data_control_manager_v1_create_data_source(manager);
    zwlr_data_control_source_v1_add_listener(source, listener, data);
    for (int i = 0; i < n; i++)
        zwlr_data_control_source_v1_offer(source, types[i]);
    return source;
}

/* The end of a source that is no longer the selection: the peer's too. */
static inline void peer_exit_on_cancel(void *data, struct zwlr_data_control_source_v1 *source)
{
    (void)data;
    (void)source;
    exit(0);
}

/* Makes source the selection and prints "ready" once the device has seen
 * the selection change. */
static inline void peer_take_selection(struct zwlr_data_control_source_v1 *source)
{
    int before = selections;
    zwlr_data_control_device_v1_set_selection(device, source);
    peer_roundtrip();
    if (selections == before)
        peer_fail("the selection did not change");
    printf("ready\n");
    fflush(stdout);
}

#endif

/* The least a Wayland copy and paste can cost, on the wlr data-control
 * clipboard:
 *
 *   floor_wayland copy < FILE     read the text, offer it, serve one paste
 *   floor_wayland paste > FILE    receive the text, cut at its first 0
 *
 * The copy binds the manager, creates a source offering one type, sets the
 * selection, and once the compositor has it forks an owner that hands the
 * text to the first paster by vmsplice and ends. No error is recovered
 * from; a failure ends the program with status 1. */
#define _GNU_SOURCE
#include "floor.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

/* The copy offers this exact string and the paste compares and requests it, so a text type spelled
   differently does not count as text. */
static const char mime[] = "text/plain;charset=utf-8";

/* One object on main's stack, passed as data to every listener. The copy works with text and done,
   the paste with the offer fields. */
struct state {
    struct wl_seat *seat;
    struct zwlr_data_control_manager_v1 *manager;
    struct zwlr_data_control_offer_v1 *offer;  /* the selection, if any */
    int offer_has_text;
    int pending_has_text;                       /* of the offer announced last */
    struct floor_text text;
    int done;
};

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *iface,
                   uint32_t version)
{
    struct state *s = data;
    (void)version;
    /* Only the first seat announced is bound. A missing seat or manager stays null, which main
       checks after the roundtrip. */
    if (strcmp(iface, wl_seat_interface.name) == 0 && !s->seat)
        s->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(iface, zwlr_data_control_manager_v1_interface.name) == 0)
        s->manager = wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static void source_send(void *data, struct zwlr_data_control_source_v1 *source, const char *type,
                        int32_t fd)
{
    struct state *s = data;
    (void)source, (void)type;
    /* The descriptor belongs to this process, and closing it gives the paster its end of file.
       Setting done then ends the loop in copy(), so one paste is served. */
    floor_give_all(fd, s->text.data, s->text.len);
    close(fd);
    s->done = 1;
}

static void source_cancelled(void *data, struct zwlr_data_control_source_v1 *source)
{
    struct state *s = data;
    (void)source;
    /* Another selection has replaced this one, so no paste will be asked of it and the owner can
       end. */
    s->done = 1;
}

static const struct zwlr_data_control_source_v1_listener source_listener = {source_send,
                                                                            source_cancelled};

static void offer_offer(void *data, struct zwlr_data_control_offer_v1 *offer, const char *type)
{
    struct state *s = data;
    (void)offer;
    /* Called once per type offered, so it only ever sets the flag; device_data_offer clears it for
       the next offer. */
    if (strcmp(type, mime) == 0)
        s->pending_has_text = 1;
}

static const struct zwlr_data_control_offer_v1_listener offer_listener = {offer_offer};

static void device_data_offer(void *data, struct zwlr_data_control_device_v1 *device,
                              struct zwlr_data_control_offer_v1 *offer)
{
    struct state *s = data;
    (void)device;
    /* A new offer is announced before its types, and the selection event follows them. The flag
       must be cleared and the listener attached here, or types of the previous offer would count
       and those of this one be missed. */
    s->pending_has_text = 0;
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, s);
}

static void device_selection(void *data, struct zwlr_data_control_device_v1 *device,
                             struct zwlr_data_control_offer_v1 *offer)
{
    struct state *s = data;
    (void)device;
    s->offer = offer;
    /* offer is null when the clipboard is empty, which leaves the flag 0. The value is copied, so
       an offer announced later does not change what is known of this one. */
    s->offer_has_text = offer && s->pending_has_text;
}

static void device_finished(void *data, struct zwlr_data_control_device_v1 *device)
{
    struct state *s = data;
    (void)device;
    s->done = 1;
}

static void device_primary(void *data, struct zwlr_data_control_device_v1 *device,
                           struct zwlr_data_control_offer_v1 *offer)
{
    (void)data, (void)device, (void)offer;
}

static const struct zwlr_data_control_device_v1_listener device_listener = {
    device_data_offer, device_selection, device_finished, device_primary};

static int copy(struct wl_display *display, struct state *s, struct zwlr_data_control_device_v1 *device)
{
    /* Read in full before the selection is set, so the text is ready when the first paster asks. */
    if (floor_read_text(0, &s->text) < 0)
        return 1;
    struct zwlr_data_control_source_v1 *source =
        zwlr_data_control_manager_v1_create_data_source(s->manager);
    zwlr_data_control_source_v1_add_listener(source, &source_listener, s);
    zwlr_data_control_source_v1_offer(source, mime);
    zwlr_data_control_device_v1_set_selection(device, source);
    /* The roundtrip returns once the compositor has handled set_selection, so the parent exits
       only after the clipboard is owned. The child goes on with the same connection. */
    if (wl_display_roundtrip(display) < 0 || floor_detach() < 0)
        return 1;
    /* done is tested before dispatching, because the roundtrip may already have delivered the send
       or cancel event, and waiting for another could then block. */
    while (!s->done)
        if (wl_display_dispatch(display) < 0)
            return 1;
    return 0;
}

static int paste(struct wl_display *display, struct state *s)
{
    int fds[2];
    /* The selection arrives in answer to get_data_device. */
    if (wl_display_roundtrip(display) < 0 || !s->offer_has_text || pipe(fds) < 0)
        return 1;
    zwlr_data_control_offer_v1_receive(s->offer, mime, fds[1]);
    /* The request must leave the client's buffer before the pipe is read, or both sides would wait
       for each other. */
    if (wl_display_flush(display) < 0)
        return 1;
    /* While this process held its own write end open, the read would never see the end of the
       pipe. */
    close(fds[1]);
    return floor_pass_text(fds[0], 1) < 0;
}

int main(int argc, char **argv)
{
    int is_copy = argc == 2 && strcmp(argv[1], "copy") == 0;
    if (!is_copy && !(argc == 2 && strcmp(argv[1], "paste") == 0)) {
        fprintf(stderr, "usage: floor_wayland copy|paste\n");
        return 2;
    }
    /* Zeroed so that a seat, manager or offer that never arrives reads as null. */
    struct state s = {0};
    struct wl_display *display = wl_display_connect(NULL);
    if (!display)
        return 1;
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, &s);
    if (wl_display_roundtrip(display) < 0 || !s.seat || !s.manager)
        return 1;
    struct zwlr_data_control_device_v1 *device =
        zwlr_data_control_manager_v1_get_data_device(s.manager, s.seat);
    /* Attached before the next events are dispatched, so the first selection is not missed. */
    zwlr_data_control_device_v1_add_listener(device, &device_listener, &s);
    return is_copy ? copy(display, &s, device) : paste(display, &s);
}

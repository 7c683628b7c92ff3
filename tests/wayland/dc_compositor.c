/*
 * A Wayland compositor of our own that offers nothing but a seat and the
 * data-control clipboard, so that the tests can choose which of the two
 * data-control protocols a client finds: the standard one (ext), the
 * wlroots one (wlr), or both. No compositor we can install offers the
 * standard one.
 *
 *   dc_compositor SOCKET [--offer ext|wlr|both] [--lifetime SECONDS] [--peer EXE]...
 *                 [--refuse EXE]...
 *
 * It listens on SOCKET (a name in XDG_RUNTIME_DIR, or an absolute path),
 * prints "ready" once it does, and ends after SECONDS (default 60), or on
 * SIGTERM or SIGINT, removing its socket.
 *
 * One selection and one primary selection are shared by every client,
 * whichever protocol it speaks: a source set by a client of one protocol is
 * offered to the devices of both. Clients whose executable is one of the
 * EXE (the other programs of a test, such as wl-copy and wl-paste, which
 * speak only the wlroots protocol) see both managers whatever --offer says.
 *
 * A client whose executable is one of the --refuse EXE can set no
 * selection: its source is cancelled at once and the selection stays as it
 * was, as a compositor that will not let that client have it does.
 *
 * Each bind of a manager is told on standard error, as
 * "bound INTERFACE pid PID exe EXE", so that a test can tell which protocol
 * a program chose.
 */
#define _GNU_SOURCE
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include "ext-data-control-v1-server-protocol.h"
#include "wlr-data-control-unstable-v1-server-protocol.h"

/* Both protocols number their requests and events alike, so one set of
 * handlers serves both and events go out by the shared numbers; only the
 * interfaces differ. */
enum {
    DEVICE_DATA_OFFER = ZWLR_DATA_CONTROL_DEVICE_V1_DATA_OFFER,
    DEVICE_SELECTION = ZWLR_DATA_CONTROL_DEVICE_V1_SELECTION,
    DEVICE_PRIMARY_SELECTION = ZWLR_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION,
    DEVICE_USED_SOURCE = ZWLR_DATA_CONTROL_DEVICE_V1_ERROR_USED_SOURCE,
    SOURCE_SEND = ZWLR_DATA_CONTROL_SOURCE_V1_SEND,
    SOURCE_CANCELLED = ZWLR_DATA_CONTROL_SOURCE_V1_CANCELLED,
    SOURCE_INVALID_OFFER = ZWLR_DATA_CONTROL_SOURCE_V1_ERROR_INVALID_OFFER,
    OFFER_OFFER = ZWLR_DATA_CONTROL_OFFER_V1_OFFER,
};
_Static_assert(EXT_DATA_CONTROL_DEVICE_V1_DATA_OFFER == DEVICE_DATA_OFFER &&
                   EXT_DATA_CONTROL_DEVICE_V1_SELECTION == DEVICE_SELECTION &&
                   EXT_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION == DEVICE_PRIMARY_SELECTION &&
                   (int)EXT_DATA_CONTROL_DEVICE_V1_ERROR_USED_SOURCE == (int)DEVICE_USED_SOURCE &&
                   EXT_DATA_CONTROL_SOURCE_V1_SEND == SOURCE_SEND &&
                   EXT_DATA_CONTROL_SOURCE_V1_CANCELLED == SOURCE_CANCELLED &&
                   (int)EXT_DATA_CONTROL_SOURCE_V1_ERROR_INVALID_OFFER == (int)SOURCE_INVALID_OFFER &&
                   EXT_DATA_CONTROL_OFFER_V1_OFFER == OFFER_OFFER,
               "the two protocols number their events alike");

enum { CLIPBOARD, PRIMARY };

/* One of the two protocols: its interfaces, the version we offer, the
 * version from which a device hears of the primary selection, and its
 * request handlers. */
struct protocol {
    const struct wl_interface *manager, *device, *source, *offer;
    int version, primary_since;
    const void *manager_impl, *device_impl, *source_impl, *offer_impl;
    struct wl_global *global;
    bool offered;
};

struct source {
    struct wl_resource *resource;
    char **types;
    int ntypes;
    int slot; /* CLIPBOARD or PRIMARY while it is that selection, else -1 */
    bool used; /* given to a set request: it may be given no more types */
};

struct device {
    struct wl_resource *resource;
    const struct protocol *protocol;
    struct wl_list link;
};

/* An offer stands for the selection of its slot as it was when the offer
 * was made: once that changes, receiving from it gives nothing. */
struct offer {
    int slot;
    unsigned serial;
};

static struct {
    struct wl_display *display;
    struct wl_list devices;
    struct source *selection[2];
    unsigned serial[2];
    bool pending[2]; /* a selection gone with its source, not yet announced */
    struct wl_event_source *idle; /* that announces them */
    const char **peers;
    int npeers;
    const char **refused;
    int nrefused;
} state;

static bool is_refused(const struct wl_client *client);

static void destroy_resource(struct wl_client *client, struct wl_resource *resource)
{
    (void)client;
    wl_resource_destroy(resource);
}

static void offer_gone(struct wl_resource *resource)
{
    free(wl_resource_get_user_data(resource));
}

/* ---- what a client's devices hear of the selections ---------------------- */

static void announce_to(struct device *d, int slot)
{
    const struct protocol *p = d->protocol;
    int version = wl_resource_get_version(d->resource);
    if (slot == PRIMARY && version < p->primary_since)
        return;
    uint32_t event = slot == PRIMARY ? DEVICE_PRIMARY_SELECTION : DEVICE_SELECTION;
    struct source *s = state.selection[slot];
    if (s == NULL) {
        wl_resource_post_event(d->resource, event, NULL);
        return;
    }
    struct wl_client *client = wl_resource_get_client(d->resource);
    struct offer *o = malloc(sizeof *o);
    struct wl_resource *r = o ? wl_resource_create(client, p->offer, version, 0) : NULL;
    if (r == NULL) {
        free(o);
        wl_client_post_no_memory(client);
        return;
    }
    *o = (struct offer){slot, state.serial[slot]};
    wl_resource_set_implementation(r, p->offer_impl, o, offer_gone);
    wl_resource_post_event(d->resource, DEVICE_DATA_OFFER, r);
    for (int i = 0; i < s->ntypes; i++)
        wl_resource_post_event(r, OFFER_OFFER, s->types[i]);
    wl_resource_post_event(d->resource, event, r);
}

static void announce(int slot)
{
    struct device *d;
    state.pending[slot] = false;
    wl_list_for_each(d, &state.devices, link)
        announce_to(d, slot);
}

/* A source that goes while a client disconnects is announced from the
 * event loop, once the whole client is gone: its own devices may still be
 * in the middle of being destroyed. */
static void announce_pending(void *data)
{
    (void)data;
    state.idle = NULL;
    for (int slot = CLIPBOARD; slot <= PRIMARY; slot++)
        if (state.pending[slot])
            announce(slot);
}

static void set_selection(int slot, struct wl_resource *device, struct wl_resource *source)
{
    struct source *s = source ? wl_resource_get_user_data(source) : NULL;
    if (s != NULL && s->used) {
        wl_resource_post_error(device, DEVICE_USED_SOURCE, "source already used");
        return;
    }
    struct source *old = state.selection[slot];
    if (old != NULL) {
        old->slot = -1;
        wl_resource_post_event(old->resource, SOURCE_CANCELLED);
    }
    if (s != NULL) {
        s->used = true;
        s->slot = slot;
    }
    state.selection[slot] = s;
    state.serial[slot]++;
    announce(slot);
}

/* ---- sources, devices, offers and managers --------------------------------- */

static void source_offer(struct wl_client *client, struct wl_resource *resource, const char *type)
{
    struct source *s = wl_resource_get_user_data(resource);
    if (s->used) {
        wl_resource_post_error(resource, SOURCE_INVALID_OFFER, "offer after set_selection");
        return;
    }
    char **types = realloc(s->types, (s->ntypes + 1) * sizeof *types);
    char *copy = strdup(type);
    if (types == NULL || copy == NULL) {
        free(copy);
        if (types != NULL)
            s->types = types;
        wl_client_post_no_memory(client);
        return;
    }
    s->types = types;
    s->types[s->ntypes++] = copy;
}

static void source_gone(struct wl_resource *resource)
{
    struct source *s = wl_resource_get_user_data(resource);
    if (s->slot >= 0) {
        state.selection[s->slot] = NULL;
        state.serial[s->slot]++;
        state.pending[s->slot] = true;
        if (state.idle == NULL)
            state.idle = wl_event_loop_add_idle(wl_display_get_event_loop(state.display),
                                                announce_pending, NULL);
    }
    for (int i = 0; i < s->ntypes; i++)
        free(s->types[i]);
    free(s->types);
    free(s);
}

static void device_set_selection(struct wl_client *client, struct wl_resource *device,
                                 struct wl_resource *source)
{
    struct source *s = source ? wl_resource_get_user_data(source) : NULL;
    if (s != NULL && !s->used && is_refused(client)) {
        s->used = true;
        wl_resource_post_event(source, SOURCE_CANCELLED);
        return;
    }
    set_selection(CLIPBOARD, device, source);
}

static void device_set_primary(struct wl_client *client, struct wl_resource *device,
                               struct wl_resource *source)
{
    (void)client;
    set_selection(PRIMARY, device, source);
}

static void device_gone(struct wl_resource *resource)
{
    struct device *d = wl_resource_get_user_data(resource);
    wl_list_remove(&d->link);
    free(d);
}

static void offer_receive(struct wl_client *client, struct wl_resource *resource, const char *type,
                          int32_t fd)
{
    (void)client;
    struct offer *o = wl_resource_get_user_data(resource);
    struct source *s = state.selection[o->slot];
    if (s != NULL && state.serial[o->slot] == o->serial)
        wl_resource_post_event(s->resource, SOURCE_SEND, type, fd); /* sends a copy */
    close(fd);
}

static void manager_create_source(struct wl_client *client, struct wl_resource *manager,
                                  uint32_t id)
{
    const struct protocol *p = wl_resource_get_user_data(manager);
    struct source *s = calloc(1, sizeof *s);
    struct wl_resource *r =
        s ? wl_resource_create(client, p->source, wl_resource_get_version(manager), id) : NULL;
    if (r == NULL) {
        free(s);
        wl_client_post_no_memory(client);
        return;
    }
    s->resource = r;
    s->slot = -1;
    wl_resource_set_implementation(r, p->source_impl, s, source_gone);
}

static void manager_get_device(struct wl_client *client, struct wl_resource *manager, uint32_t id,
                               struct wl_resource *seat)
{
    (void)seat; /* there is one */
    const struct protocol *p = wl_resource_get_user_data(manager);
    struct device *d = calloc(1, sizeof *d);
    struct wl_resource *r =
        d ? wl_resource_create(client, p->device, wl_resource_get_version(manager), id) : NULL;
    if (r == NULL) {
        free(d);
        wl_client_post_no_memory(client);
        return;
    }
    d->resource = r;
    d->protocol = p;
    wl_resource_set_implementation(r, p->device_impl, d, device_gone);
    wl_list_insert(state.devices.prev, &d->link);
    announce_to(d, CLIPBOARD);
    announce_to(d, PRIMARY);
}

static const struct ext_data_control_manager_v1_interface ext_manager_impl = {
    manager_create_source, manager_get_device, destroy_resource};
static const struct ext_data_control_device_v1_interface ext_device_impl = {
    device_set_selection, destroy_resource, device_set_primary};
static const struct ext_data_control_source_v1_interface ext_source_impl = {source_offer,
                                                                             destroy_resource};
static const struct ext_data_control_offer_v1_interface ext_offer_impl = {offer_receive,
                                                                           destroy_resource};
static const struct zwlr_data_control_manager_v1_interface wlr_manager_impl = {
    manager_create_source, manager_get_device, destroy_resource};
static const struct zwlr_data_control_device_v1_interface wlr_device_impl = {
    device_set_selection, destroy_resource, device_set_primary};
static const struct zwlr_data_control_source_v1_interface wlr_source_impl = {source_offer,
                                                                              destroy_resource};
static const struct zwlr_data_control_offer_v1_interface wlr_offer_impl = {offer_receive,
                                                                            destroy_resource};

static struct protocol protocols[2] = {
    {&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
     &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface, 1,
     EXT_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION_SINCE_VERSION, &ext_manager_impl,
     &ext_device_impl, &ext_source_impl, &ext_offer_impl, NULL, false},
    {&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
     &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface, 2,
     ZWLR_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION_SINCE_VERSION, &wlr_manager_impl,
     &wlr_device_impl, &wlr_source_impl, &wlr_offer_impl, NULL, false},
};

/* The executable of a client, as /proc shows it ("?" when it cannot). */
static void client_exe(const struct wl_client *client, char *exe, size_t size)
{
    pid_t pid;
    char link[64];
    wl_client_get_credentials((struct wl_client *)client, &pid, NULL, NULL);
    snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
    ssize_t n = readlink(link, exe, size - 1);
    if (n < 0)
        n = snprintf(exe, size, "?");
    exe[n] = 0;
}

static void bind_manager(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
    const struct protocol *p = data;
    struct wl_resource *r = wl_resource_create(client, p->manager, version, id);
    if (r == NULL) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, p->manager_impl, data, NULL);
    pid_t pid;
    char exe[PATH_MAX];
    wl_client_get_credentials(client, &pid, NULL, NULL);
    client_exe(client, exe, sizeof exe);
    fprintf(stderr, "bound %s pid %d exe %s\n", p->manager->name, (int)pid, exe);
}

/* The client's executable is one of the n in list. */
static bool exe_among(const struct wl_client *client, const char **list, int n)
{
    char exe[PATH_MAX];
    client_exe(client, exe, sizeof exe);
    for (int i = 0; i < n; i++)
        if (strcmp(exe, list[i]) == 0)
            return true;
    return false;
}

static bool is_peer(const struct wl_client *client)
{
    return exe_among(client, state.peers, state.npeers);
}

static bool is_refused(const struct wl_client *client)
{
    return exe_among(client, state.refused, state.nrefused);
}

static bool global_visible(const struct wl_client *client, const struct wl_global *global,
                           void *data)
{
    (void)data;
    for (int i = 0; i < 2; i++)
        if (global == protocols[i].global)
            return protocols[i].offered || is_peer(client);
    return true;
}

/* ---- the seat ---------------------------------------------------------------- */

/* It has no pointer, keyboard or touch; a client that asks for one anyway
 * gets an object that never hears anything. */
static void pointer_set_cursor(struct wl_client *client, struct wl_resource *resource,
                               uint32_t serial, struct wl_resource *surface, int32_t x, int32_t y)
{
    (void)client, (void)resource, (void)serial, (void)surface, (void)x, (void)y;
}

static const struct wl_pointer_interface pointer_impl = {pointer_set_cursor, destroy_resource};
static const struct wl_keyboard_interface keyboard_impl = {destroy_resource};
static const struct wl_touch_interface touch_impl = {destroy_resource};

static void seat_device(struct wl_client *client, struct wl_resource *seat, uint32_t id,
                        const struct wl_interface *interface, const void *impl)
{
    struct wl_resource *r =
        wl_resource_create(client, interface, wl_resource_get_version(seat), id);
    if (r == NULL)
        wl_client_post_no_memory(client);
    else
        wl_resource_set_implementation(r, impl, NULL, NULL);
}

static void seat_get_pointer(struct wl_client *client, struct wl_resource *seat, uint32_t id)
{
    seat_device(client, seat, id, &wl_pointer_interface, &pointer_impl);
}

static void seat_get_keyboard(struct wl_client *client, struct wl_resource *seat, uint32_t id)
{
    seat_device(client, seat, id, &wl_keyboard_interface, &keyboard_impl);
}

static void seat_get_touch(struct wl_client *client, struct wl_resource *seat, uint32_t id)
{
    seat_device(client, seat, id, &wl_touch_interface, &touch_impl);
}

static const struct wl_seat_interface seat_impl = {seat_get_pointer, seat_get_keyboard,
                                                   seat_get_touch, destroy_resource};

static void bind_seat(struct wl_client *client, void *data, uint32_t version, uint32_t id)
{
    (void)data;
    struct wl_resource *r = wl_resource_create(client, &wl_seat_interface, version, id);
    if (r == NULL) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(r, &seat_impl, NULL, NULL);
    wl_seat_send_capabilities(r, 0);
    if (version >= WL_SEAT_NAME_SINCE_VERSION)
        wl_seat_send_name(r, "seat0");
}

/* ---- the run ------------------------------------------------------------------ */

static int stop(int signal_number, void *data)
{
    (void)signal_number, (void)data;
    wl_display_terminate(state.display);
    return 0;
}

static int stop_at_end_of_life(void *data)
{
    return stop(0, data);
}

/* A listening socket at path; -1 when there can be none. */
static int listen_at(const char *path)
{
    struct sockaddr_un addr = {0};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        fprintf(stderr, "dc_compositor: socket path too long: %s\n", path);
        return -1;
    }
    strcpy(addr.sun_path, path);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path);
    if (s < 0 || bind(s, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(s, 128) != 0) {
        perror("dc_compositor: listen");
        if (s >= 0)
            close(s);
        return -1;
    }
    return s;
}

static int usage(void)
{
    fprintf(stderr, "usage: dc_compositor SOCKET [--offer ext|wlr|both] [--lifetime SECONDS] "
                    "[--peer EXE]... [--refuse EXE]...\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *offer = "both";
    long lifetime = 60;
    if (argc < 2 || argv[1][0] == '-')
        return usage();
    state.peers = calloc(argc, sizeof *state.peers);
    state.refused = calloc(argc, sizeof *state.refused);
    if (state.peers == NULL || state.refused == NULL)
        return 2;
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usage();
        if (strcmp(argv[i], "--offer") == 0)
            offer = argv[i + 1];
        else if (strcmp(argv[i], "--lifetime") == 0)
            lifetime = atol(argv[i + 1]);
        else if (strcmp(argv[i], "--peer") == 0)
            state.peers[state.npeers++] = argv[i + 1];
        else if (strcmp(argv[i], "--refuse") == 0)
            state.refused[state.nrefused++] = argv[i + 1];
        else
            return usage();
    }
    protocols[0].offered = strcmp(offer, "ext") == 0 || strcmp(offer, "both") == 0;
    protocols[1].offered = strcmp(offer, "wlr") == 0 || strcmp(offer, "both") == 0;
    if (!protocols[0].offered && !protocols[1].offered)
        return usage();

    char path[PATH_MAX];
    const char *dir = getenv("XDG_RUNTIME_DIR");
    if (argv[1][0] == '/')
        snprintf(path, sizeof path, "%s", argv[1]);
    else if (dir != NULL && dir[0] == '/')
        snprintf(path, sizeof path, "%s/%s", dir, argv[1]);
    else {
        fprintf(stderr, "dc_compositor: no XDG_RUNTIME_DIR for the socket %s\n", argv[1]);
        return 2;
    }

    signal(SIGPIPE, SIG_IGN);
    wl_list_init(&state.devices);
    state.display = wl_display_create();
    if (state.display == NULL)
        return 2;
    struct wl_event_loop *loop = wl_display_get_event_loop(state.display);
    struct wl_event_source *sources[] = {
        wl_event_loop_add_signal(loop, SIGTERM, stop, NULL),
        wl_event_loop_add_signal(loop, SIGINT, stop, NULL),
        wl_event_loop_add_timer(loop, stop_at_end_of_life, NULL),
    };
    if (sources[0] == NULL || sources[1] == NULL || sources[2] == NULL ||
        wl_event_source_timer_update(sources[2], (int)(lifetime * 1000)) != 0)
        return 2;
    for (int i = 0; i < 2; i++)
        protocols[i].global = wl_global_create(state.display, protocols[i].manager,
                                               protocols[i].version, &protocols[i], bind_manager);
    if (protocols[0].global == NULL || protocols[1].global == NULL ||
        wl_global_create(state.display, &wl_seat_interface, 5, NULL, bind_seat) == NULL)
        return 2;
    wl_display_set_global_filter(state.display, global_visible, NULL);

    int s = listen_at(path);
    if (s < 0 || wl_display_add_socket_fd(state.display, s) != 0)
        return 2;
    printf("ready\n");
    fflush(stdout);

    wl_display_run(state.display);

    wl_display_destroy_clients(state.display);
    if (state.idle != NULL)
        wl_event_source_remove(state.idle);
    for (size_t i = 0; i < sizeof sources / sizeof sources[0]; i++)
        wl_event_source_remove(sources[i]);
    wl_display_destroy(state.display); /* closes the socket */
    unlink(path);
    free(state.peers);
    free(state.refused);
    return 0;
}

/*
 * A CLIPBOARD requestor that misbehaves, for the hostile-clipboard tests.
 *
 *   hostile_requestor vanish|stall PIECES [SECONDS]
 *
 * It asks the clipboard's owner for UTF8_STRING and, once the owner has
 * started an INCR transfer, takes PIECES pieces and then:
 *
 *   vanish   exits at once, its window and connection going with it
 *   stall    takes no further piece and stays connected for SECONDS
 *            (default 15), then exits
 *
 * It prints "taken N" when it has taken its pieces. Exit status: 0 when it
 * took them, 3 when the owner did not answer by INCR, 2 on other failures.
 *
 *   hostile_requestor forge-clear
 *
 * sends the owner a SelectionClear of its own making (a SendEvent, as any
 * client can) and prints "sent".
 *
 *   hostile_requestor at OFFSET|now
 *
 * asks the owner for its TIMESTAMP, then for UTF8_STRING with that time
 * plus OFFSET (a signed count of milliseconds, taken modulo 2^32) or with
 * CurrentTime, and prints "served" or "refused".
 *
 *   hostile_requestor hog N SECONDS [take-header]
 *
 * asks for UTF8_STRING into N properties of its window, asks again every
 * second, and never takes a piece; with take-header it takes the INCR
 * property each time (which asks for the first piece) but nothing after.
 * It prints "hogging" after its first round, and exits after SECONDS.
 *
 *   hostile_requestor bad-atom N
 *
 * sends the owner N SelectionRequest events of its own making (SendEvent)
 * for UTF8_STRING, on the root window, that name properties which are no
 * atoms at all, then, a
 * second later, asks for text/plain itself, and prints "served" or
 * "refused".
 */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "peer.h"
#include "x11_send.h"


/* The next event of the given type, waiting at most timeout_ms. */
static xcb_generic_event_t *wait_for(uint8_t type, int timeout_ms)
{
    for (;;) {
        xcb_generic_event_t *ev;
        while ((ev = xcb_poll_for_event(c)) != NULL) {
            if ((ev->response_type & 0x7f) == type)
                return ev;
            free(ev);
        }
        if (xcb_connection_has_error(c))
            return NULL;
        struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        xcb_flush(c);
        if (poll(&p, 1, timeout_ms) <= 0)
            return NULL;
    }
}

/* Asks for target into prop at time and waits for the answer (the first
 * one for that target): the property named, or XCB_NONE when refused;
 * exits with status 2 without an answer. */
static xcb_atom_t convert(xcb_atom_t clipboard, xcb_atom_t target, xcb_atom_t prop,
                          xcb_timestamp_t time)
{
    xcb_convert_selection(c, win, clipboard, target, prop, time);
    for (;;) {
        xcb_generic_event_t *ev = wait_for(XCB_SELECTION_NOTIFY, 5000);
        if (ev == NULL) {
            fprintf(stderr, "hostile_requestor: no answer\n");
            exit(2);
        }
        xcb_selection_notify_event_t *sn = (xcb_selection_notify_event_t *)ev;
        xcb_atom_t got = sn->property;
        int ours = sn->target == target;
        free(ev);
        if (ours)
            return got;
    }
}

static int forge_clear(xcb_atom_t clipboard)
{
    xcb_get_selection_owner_reply_t *o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), NULL);
    if (o == NULL || o->owner == XCB_NONE)
        return 2;
    xcb_selection_clear_event_t ev;
    memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_SELECTION_CLEAR;
    ev.time = XCB_CURRENT_TIME;
    ev.owner = o->owner;
    ev.selection = clipboard;
    send_event_to(c, o->owner, &ev, sizeof ev);
    free(o);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL)); /* delivered */
    printf("sent\n");
    return 0;
}

static int ask_at(xcb_atom_t clipboard, const char *offset)
{
    xcb_atom_t prop = intern("HOSTILE_REQUESTOR");
    if (convert(clipboard, intern("TIMESTAMP"), prop, XCB_CURRENT_TIME) == XCB_NONE)
        return 2;
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 1, win, prop, XCB_ATOM_INTEGER, 0, 1), NULL);
    if (r == NULL || xcb_get_property_value_length(r) != 4)
        return 2;
    uint32_t owned = *(uint32_t *)xcb_get_property_value(r);
    free(r);
    xcb_timestamp_t t = strcmp(offset, "now") == 0
                            ? XCB_CURRENT_TIME
                            : (xcb_timestamp_t)(owned + (uint32_t)strtoll(offset, NULL, 0));
    int served = convert(clipboard, intern("UTF8_STRING"), prop, t) != XCB_NONE;
    printf("%s\n", served ? "served" : "refused");
    return 0;
}

static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static int hog(xcb_atom_t clipboard, int n, int seconds, int take_header)
{
    xcb_atom_t utf8 = intern("UTF8_STRING"), incr = intern("INCR");
    xcb_atom_t *props = calloc((size_t)n, sizeof *props);
    if (props == NULL)
        return 2;
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "HOG_%d", i);
        props[i] = intern(name);
    }
    long end = now_ms() + seconds * 1000L;
    for (int round = 0; now_ms() < end; ++round) {
        for (int i = 0; i < n; ++i)
            xcb_convert_selection(c, win, clipboard, utf8, props[i], XCB_CURRENT_TIME);
        xcb_flush(c);
        if (round == 0) {
            printf("hogging\n");
            fflush(stdout);
        }
        long next = now_ms() + 1000;
        for (long left; (left = next - now_ms()) > 0;) {
            xcb_generic_event_t *ev = wait_for(XCB_PROPERTY_NOTIFY, (int)left);
            if (ev == NULL)
                continue;
            xcb_property_notify_event_t *pn = (xcb_property_notify_event_t *)ev;
            if (take_header && pn->state == XCB_PROPERTY_NEW_VALUE) {
                xcb_get_property_reply_t *r = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, win, pn->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), NULL);
                if (r != NULL && r->type == incr)
                    xcb_delete_property(c, win, pn->atom);
                free(r);
            }
            free(ev);
        }
    }
    free(props);
    return 0;
}

static int bad_atoms(xcb_atom_t clipboard, int n)
{
    xcb_get_selection_owner_reply_t *o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), NULL);
    if (o == NULL || o->owner == XCB_NONE)
        return 2;
    xcb_atom_t utf8 = intern("UTF8_STRING");
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int i = 0; i < n; ++i) {
        xcb_selection_request_event_t ev;
        memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_SELECTION_REQUEST;
        ev.time = XCB_CURRENT_TIME;
        ev.owner = o->owner;
        ev.requestor = root; /* a window that never goes away */
        ev.selection = clipboard;
        ev.target = utf8;
        ev.property = 0x1fff0000u + (xcb_atom_t)i; /* far beyond any atom the server made */
        send_event_to(c, o->owner, &ev, sizeof ev);
    }
    free(o);
    xcb_flush(c);
    sleep(1);
    xcb_atom_t got =
        convert(clipboard, intern("text/plain"), intern("HOSTILE_REQUESTOR"), XCB_CURRENT_TIME);
    printf("%s\n", got != XCB_NONE ? "served" : "refused");
    return 0;
}

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "hog") == 0) {
        alarm((unsigned)atoi(argv[3]) + 60);
        peer_connect("hostile_requestor");
        return hog(intern("CLIPBOARD"), atoi(argv[2]), atoi(argv[3]),
                   argc == 5 && strcmp(argv[4], "take-header") == 0);
    }
    if (argc == 3 && strcmp(argv[1], "bad-atom") == 0) {
        alarm(60);
        peer_connect("hostile_requestor");
        return bad_atoms(intern("CLIPBOARD"), atoi(argv[2]));
    }
    if (argc == 2 && strcmp(argv[1], "forge-clear") == 0) {
        peer_connect("hostile_requestor");
        return forge_clear(intern("CLIPBOARD"));
    }
    if (argc == 3 && strcmp(argv[1], "at") == 0) {
        peer_connect("hostile_requestor");
        return ask_at(intern("CLIPBOARD"), argv[2]);
    }
    if (argc < 3) {
        fprintf(stderr, "usage: hostile_requestor vanish|stall PIECES [SECONDS] | forge-clear"
                        " | at OFFSET|now | hog N SECONDS [take-header] | bad-atom N\n");
        return 2;
    }
    int stall = strcmp(argv[1], "stall") == 0;
    int pieces = atoi(argv[2]);
    int seconds = argc > 3 ? atoi(argv[3]) : 15;
    alarm((unsigned)seconds + 60);

    peer_connect("hostile_requestor");
    xcb_atom_t clipboard = intern("CLIPBOARD"), incr = intern("INCR");
    xcb_atom_t utf8 = intern("UTF8_STRING"), prop = intern("HOSTILE_REQUESTOR");

    xcb_convert_selection(c, win, clipboard, utf8, prop, XCB_CURRENT_TIME);
    xcb_generic_event_t *ev = wait_for(XCB_SELECTION_NOTIFY, 5000);
    if (ev == NULL || ((xcb_selection_notify_event_t *)ev)->property == XCB_NONE)
        return 3;
    free(ev);

    /* Reading with delete set is what asks the owner for the next piece. */
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 1, win, prop, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                   UINT32_MAX / 4), NULL);
    if (r == NULL || r->type != incr)
        return 3;
    free(r);
    for (int taken = 0; taken < pieces;) {
        ev = wait_for(XCB_PROPERTY_NOTIFY, 5000);
        if (ev == NULL)
            return 2;
        xcb_property_notify_event_t *pn = (xcb_property_notify_event_t *)ev;
        int fresh = pn->atom == prop && pn->state == XCB_PROPERTY_NEW_VALUE;
        free(ev);
        if (!fresh)
            continue;
        r = xcb_get_property_reply(c, xcb_get_property(c, 1, win, prop, XCB_GET_PROPERTY_TYPE_ANY,
                                                       0, UINT32_MAX / 4), NULL);
        if (r == NULL)
            return 2;
        int len = xcb_get_property_value_length(r);
        free(r);
        if (len == 0)
            return 2;  /* the transfer ended before we could misbehave */
        ++taken;
    }
    printf("taken %d\n", pieces);
    fflush(stdout);
    if (stall) {
        sleep((unsigned)seconds);
        xcb_disconnect(c);
        return 0;
    }
    _exit(0);  /* no goodbye: the server closes the connection and the window */
}

/*
 * A CLIPBOARD owner that misbehaves, for the hostile-clipboard tests.
 *
 *   hostile_owner MODE [PIECES] [LIFETIME]
 *
 * It takes the selection with a real server timestamp, prints "ready" on
 * standard output, and then answers text requests as MODE says:
 *
 *   silent      never answers at all
 *   stall       starts an INCR transfer, sends PIECES pieces, then nothing;
 *               prints "stalled" once the requestor has taken them all
 *   wrong-type  starts an INCR transfer, sends PIECES pieces, then a piece
 *               that is not text (32-bit INTEGER items)
 *   vanish      starts an INCR transfer, sends PIECES pieces, then exits
 *   not-text    answers every request with 32-bit INTEGER items
 *   trickle     an INCR transfer of one byte every second, never ending
 *   endless     starts an INCR transfer and sends pieces of 256000 bytes
 *               for ever, as fast as they are taken (or PIECES bytes in
 *               all, when not 0, and then the closing piece); prints
 *               "sent N", the bytes placed, once the requestor's window is
 *               gone
 *   missing     starts an INCR transfer, sends PIECES pieces, then one
 *               that it deletes at once (under a server grab, so the
 *               requestor finds no property where the piece was announced)
 *   reversed    answers TARGETS (UTF8_STRING alone) only after the request
 *               that follows it, which gets the text "answered out of
 *               order" at once: the answers come in the reverse order
 *
 * It exits after LIFETIME seconds (default 60) whatever happens, so that a
 * test that dies cannot leave it behind for long.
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

enum mode { SILENT, STALL, WRONG_TYPE, VANISH, NOT_TEXT, TRICKLE, MISSING, ENDLESS, REVERSED };

static xcb_atom_t clipboard, incr, utf8, targets;

static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

/* The next event, waiting at most timeout_ms (-1: for ever); NULL on
 * timeout. Exits when the server goes away. */
static xcb_generic_event_t *next_event(int timeout_ms)
{
    xcb_generic_event_t *ev = xcb_poll_for_event(c);
    if (ev != NULL)
        return ev;
    if (xcb_connection_has_error(c))
        exit(0);
    struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
    xcb_flush(c);
    if (poll(&p, 1, timeout_ms) <= 0)
        return NULL;
    ev = xcb_poll_for_event(c);
    if (ev == NULL && xcb_connection_has_error(c))
        exit(0);
    return ev;
}

/* A server timestamp: the time of a property change on our own window. */
static xcb_timestamp_t server_time(void)
{
    xcb_change_property(c, XCB_PROP_MODE_APPEND, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c);
    for (;;) {
        xcb_generic_event_t *ev = next_event(5000);
        if (ev == NULL) {
            fprintf(stderr, "hostile_owner: no timestamp\n");
            exit(2);
        }
        if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            xcb_timestamp_t t = ((xcb_property_notify_event_t *)ev)->time;
            free(ev);
            return t;
        }
        free(ev);
    }
}

static void notify(const xcb_selection_request_event_t *req, xcb_atom_t property)
{
    notify_requestor(c, req, property);
    xcb_flush(c);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: hostile_owner MODE [PIECES] [LIFETIME]\n");
        return 2;
    }
    static const char *names[] = {"silent",   "stall",   "wrong-type", "vanish",
                                  "not-text", "trickle", "missing", "endless", "reversed"};
    int mode = -1;
    for (int i = 0; i < (int)(sizeof names / sizeof names[0]); ++i)
        if (strcmp(argv[1], names[i]) == 0)
            mode = i;
    if (mode < 0) {
        fprintf(stderr, "hostile_owner: unknown mode %s\n", argv[1]);
        return 2;
    }
    int pieces = argc > 2 ? atoi(argv[2]) : 2;
    alarm(argc > 3 ? (unsigned)atoi(argv[3]) : 60);

    peer_connect("hostile_owner");
    clipboard = intern("CLIPBOARD");
    incr = intern("INCR");
    utf8 = intern("UTF8_STRING");
    targets = intern("TARGETS");

    xcb_set_selection_owner(c, win, clipboard, server_time());
    xcb_get_selection_owner_reply_t *o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), NULL);
    if (o == NULL || o->owner != win) {
        fprintf(stderr, "hostile_owner: did not get the selection\n");
        return 2;
    }
    free(o);
    printf("ready\n");
    fflush(stdout);

    /* The one INCR transfer this owner plays with. */
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    int sent = 0;
    int trickling = 0;  /* the requestor has taken the INCR header */
    long next_trickle = 0;
    char piece[1000];
    memset(piece, 'h', sizeof piece);
    static char big_piece[256000];
    memset(big_piece, 'e', sizeof big_piece);
    long long placed = 0;
    /* reversed: the TARGETS request whose answer waits for the next one. */
    xcb_selection_request_event_t held;
    xcb_atom_t held_property = XCB_NONE;
    int holding = 0;

    for (;;) {
        xcb_generic_event_t *ev = next_event(trickling ? 100 : -1);
        if (trickling && now_ms() >= next_trickle) {
            /* A fresh one-byte piece every second: the requestor never
             * waits long for the next one, and the transfer never ends. */
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, 1, "t");
            xcb_flush(c);
            next_trickle = now_ms() + 1000;
        }
        if (ev == NULL)
            continue;
        uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST && mode != SILENT) {
            xcb_selection_request_event_t *req = (xcb_selection_request_event_t *)ev;
            xcb_atom_t prop = req->property != XCB_NONE ? req->property : req->target;
            if (mode == REVERSED) {
                static const char text[] = "answered out of order";
                if (req->target == targets && !holding) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop,
                                        XCB_ATOM_ATOM, 32, 1, &utf8);
                    held = *req;
                    held_property = prop;
                    holding = 1;
                    free(ev);
                    continue;
                }
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, utf8, 8,
                                    sizeof text - 1, text);
                notify(req, prop);
                if (holding)
                    notify(&held, held_property);
                holding = 0;
                free(ev);
                continue;
            }
            if (mode == NOT_TEXT) {
                uint32_t items[4] = {1, 2, 3, 4};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop,
                                    XCB_ATOM_INTEGER, 32, 4, items);
            } else {
                uint32_t size = 1u << 20;
                requestor = req->requestor;
                property = prop;
                sent = 0;
                placed = 0;
                uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &watch);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, prop, incr, 32, 1, &size);
            }
            notify(req, prop);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            xcb_property_notify_event_t *pn = (xcb_property_notify_event_t *)ev;
            if (pn->window == requestor && pn->atom == property &&
                pn->state == XCB_PROPERTY_DELETE) {
                if (mode == ENDLESS) {
                    long long n = (long long)sizeof big_piece;
                    if (pieces > 0 && n > pieces - placed)
                        n = pieces - placed; /* 0 once all is placed: the end */
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8,
                                        (uint32_t)n, big_piece);
                    placed += n;
                } else if (mode == TRICKLE) {
                    if (!trickling)
                        next_trickle = now_ms() + 1000;
                    trickling = 1;
                } else if (sent < pieces) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8,
                                        sizeof piece, piece);
                    ++sent;
                } else if (mode == STALL && sent == pieces) {
                    /* The requestor holds every piece and waits for more. */
                    printf("stalled\n");
                    fflush(stdout);
                    ++sent;
                } else if (mode == WRONG_TYPE && sent == pieces) {
                    uint32_t items[8] = {0};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property,
                                        XCB_ATOM_INTEGER, 32, 8, items);
                    ++sent;
                } else if (mode == MISSING && sent == pieces) {
                    xcb_grab_server(c);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8,
                                        sizeof piece, piece);
                    xcb_delete_property(c, requestor, property);
                    xcb_ungrab_server(c);
                    ++sent;
                } else if (mode == VANISH) {
                    free(ev);
                    xcb_disconnect(c);
                    return 0;
                }
                xcb_flush(c);
            }
        } else if (type == XCB_DESTROY_NOTIFY && mode == ENDLESS &&
                   ((xcb_destroy_notify_event_t *)ev)->window == requestor) {
            printf("sent %lld\n", placed);
            fflush(stdout);
        } else if (type == XCB_SELECTION_CLEAR) {
            free(ev);
            break;
        }
        free(ev);
    }
    xcb_disconnect(c);
    return 0;
}

/* The least an X11 copy and paste can cost, on the CLIPBOARD selection:
 *
 *   floor_x11 copy < FILE     read the text, own CLIPBOARD, serve one paste
 *   floor_x11 paste > FILE    convert CLIPBOARD to UTF8_STRING, cut at the first 0
 *
 * The copy owns the selection, and once the server has confirmed it forks
 * an owner that answers TARGETS and serves one UTF8_STRING transfer, in one
 * property where it fits in a request and by INCR where not, and ends when
 * the paster has taken it. No
 * error is recovered from; a failure ends the program with status 1. */
#define _GNU_SOURCE
#include "floor.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

#include "x11_send.h"

#define INCR_PIECE ((size_t)1 << 20)

enum { CLIPBOARD, UTF8_STRING, TARGETS, INCR, PROPERTY, ATOMS };
static const char *const atom_names[ATOMS] = {"CLIPBOARD", "UTF8_STRING", "TARGETS", "INCR",
                                              "DOVO_FLOOR"};
static xcb_atom_t atoms[ATOMS];

static xcb_window_t make_window(xcb_connection_t *c)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    return w;
}

static int intern_atoms(xcb_connection_t *c)
{
    xcb_intern_atom_cookie_t cookies[ATOMS];
    for (int i = 0; i < ATOMS; i++)
        cookies[i] = xcb_intern_atom(c, 0, (uint16_t)strlen(atom_names[i]), atom_names[i]);
    for (int i = 0; i < ATOMS; i++) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, cookies[i], NULL);
        if (!r)
            return -1;
        atoms[i] = r->atom;
        free(r);
    }
    return 0;
}

/* Serves one UTF8_STRING transfer (answering TARGETS on the way) and
 * returns once the requestor has taken its last property, as it deletes
 * each: ending before the server has handed the answer on could lose it.
 * Also returns when the selection is taken away. */
static void serve(xcb_connection_t *c, const struct floor_text *text, size_t max_piece)
{
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    size_t sent = 0;
    int busy = 0, last = 0;
    xcb_generic_event_t *ev;
    while (xcb_flush(c) > 0 && (ev = xcb_wait_for_event(c))) {
        uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            free(ev);
            return;
        }
        if (type == XCB_SELECTION_REQUEST && !busy) {
            xcb_selection_request_event_t *req = (xcb_selection_request_event_t *)ev;
            xcb_atom_t prop = req->property ? req->property : req->target;
            uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            if (req->target == atoms[TARGETS]) {
                xcb_atom_t list[2] = {atoms[TARGETS], atoms[UTF8_STRING]};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32,
                                    2, list);
                notify_requestor(c, req, prop);
            } else if (req->target != atoms[UTF8_STRING]) {
                notify_requestor(c, req, XCB_NONE);
            } else {
                requestor = req->requestor;
                property = prop;
                busy = 1;
                last = text->len <= max_piece;
                uint32_t len = (uint32_t)text->len;
                xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
                if (last)
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, prop,
                                        atoms[UTF8_STRING], 8, len, text->data);
                else
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, prop, atoms[INCR], 32,
                                        1, &len);
                notify_requestor(c, req, prop);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && busy) {
            xcb_property_notify_event_t *pn = (xcb_property_notify_event_t *)ev;
            if (pn->window == requestor && pn->atom == property &&
                pn->state == XCB_PROPERTY_DELETE) {
                if (last) {
                    free(ev);
                    return;
                }
                /* The next INCR piece; an empty one ends the transfer. */
                size_t n = text->len - sent < INCR_PIECE ? text->len - sent : INCR_PIECE;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property,
                                    atoms[UTF8_STRING], 8, (uint32_t)n, text->data + sent);
                sent += n;
                last = n == 0;
            }
        }
        free(ev);
    }
}

static int copy(xcb_connection_t *c, xcb_window_t w)
{
    struct floor_text text;
    if (floor_read_text(0, &text) < 0)
        return 1;
    /* Asked before the selection is ours, in the same round trip. */
    xcb_prefetch_maximum_request_length(c);
    xcb_set_selection_owner(c, w, atoms[CLIPBOARD], XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms[CLIPBOARD]), NULL);
    if (!r || r->owner != w || floor_detach() < 0)
        return 1;
    free(r);
    serve(c, &text, (size_t)xcb_get_maximum_request_length(c) * 4 - 64);
    return 0;
}

/* The next event of type, the others dropped; NULL if the connection broke. */
static xcb_generic_event_t *wait_for(xcb_connection_t *c, uint8_t type)
{
    xcb_generic_event_t *ev;
    while ((ev = xcb_wait_for_event(c)) && (ev->response_type & 0x7f) != type)
        free(ev);
    return ev;
}

/* Takes the property's value off the window (deleting it) and writes what
 * comes before a 0 to standard output; its length in *len, -1 on failure. */
static int take(xcb_connection_t *c, xcb_window_t w, xcb_atom_t *type, size_t *len, int *cut)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 1, w, atoms[PROPERTY], XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
        NULL);
    if (!r)
        return -1;
    *type = r->type;
    *len = (size_t)xcb_get_property_value_length(r);
    const char *data = xcb_get_property_value(r);
    size_t n = *len;
    if (r->type != atoms[INCR] && !*cut) {
        const char *zero = memchr(data, 0, n);
        if (zero) {
            n = (size_t)(zero - data);
            *cut = 1;
        }
        if (floor_write_all(1, data, n) < 0) {
            free(r);
            return -1;
        }
    }
    free(r);
    return 0;
}

static int paste(xcb_connection_t *c, xcb_window_t w)
{
    xcb_convert_selection(c, w, atoms[CLIPBOARD], atoms[UTF8_STRING], atoms[PROPERTY],
                          XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_generic_event_t *ev = wait_for(c, XCB_SELECTION_NOTIFY);
    if (!ev || ((xcb_selection_notify_event_t *)ev)->property == XCB_NONE)
        return 1;
    free(ev);
    xcb_atom_t type;
    size_t len;
    int cut = 0;
    if (take(c, w, &type, &len, &cut) < 0)
        return 1;
    if (type != atoms[INCR])
        return 0;
    /* Each piece arrives as a new value of the property; an empty one ends. */
    for (;;) {
        while ((ev = wait_for(c, XCB_PROPERTY_NOTIFY))) {
            xcb_property_notify_event_t *pn = (xcb_property_notify_event_t *)ev;
            int fresh = pn->atom == atoms[PROPERTY] && pn->state == XCB_PROPERTY_NEW_VALUE;
            free(ev);
            if (fresh)
                break;
        }
        if (!ev || take(c, w, &type, &len, &cut) < 0)
            return 1;
        if (len == 0)
            return 0;
    }
}

int main(int argc, char **argv)
{
    int is_copy = argc == 2 && strcmp(argv[1], "copy") == 0;
    if (!is_copy && !(argc == 2 && strcmp(argv[1], "paste") == 0)) {
        fprintf(stderr, "usage: floor_x11 copy|paste\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_window_t w = make_window(c);
    if (intern_atoms(c) < 0)
        return 1;
    return is_copy ? copy(c, w) : paste(c, w);
}

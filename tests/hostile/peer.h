/* What both hostile peers do first: connect, make the one unmapped window
 * that reports its property changes, and intern atoms. */
#ifndef HOSTILE_PEER_H
#define HOSTILE_PEER_H

#include <xcb/xcb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static xcb_connection_t *c;
static xcb_window_t win;

/* Exits with status 2 when the display cannot be reached. */
static void peer_connect(const char *who)
{
    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "%s: no display\n", who);
        exit(2);
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    win = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
}

static xcb_atom_t intern(const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    if (r == NULL) {
        fprintf(stderr, "cannot intern %s\n", name);
        exit(2);
    }
    xcb_atom_t a = r->atom;
    free(r);
    return a;
}

#endif

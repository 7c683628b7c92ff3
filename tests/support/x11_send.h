/* Sending an event made here to another X client. xcb_send_event always
 * sends 32 bytes from the pointer it is given, and the event structures are
 * shorter (20 to 28 bytes): the event goes out from a zeroed 32-byte copy,
 * not with whatever lies past it in memory. */
#pragma once

#include <string.h>
#include <xcb/xcb.h>

static inline void send_event_to(xcb_connection_t *c, xcb_window_t to, const void *ev, size_t size)
{
    char sent[32] = {0};
    memcpy(sent, ev, size < sizeof sent ? size : sizeof sent);
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, sent);
}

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

/* Answers a SelectionRequest: the requested property now holds the answer,
 * or XCB_NONE for a refusal. */
static inline void notify_requestor(xcb_connection_t *c, const xcb_selection_request_event_t *req,
                                    xcb_atom_t property)
{
    xcb_selection_notify_event_t ev;
    memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_SELECTION_NOTIFY;
    ev.time = req->time;
    ev.requestor = req->requestor;
    ev.selection = req->selection;
    ev.target = req->target;
    ev.property = property;
    send_event_to(c, req->requestor, &ev, sizeof ev);
}

// The libxcb functions winutil calls, for the dovo executable: each loads
// libxcb.so.1 on the first call of any (display_lib.h says why) and calls
// the library's own. Every one winutil calls needs its line here, or dovo
// does not link: it links no libxcb to fall back on.
#include <xcb/bigreq.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "display_lib.h"

// X(return type, name, parameters, arguments): called through the table
// as they are.
#define XCB_FORWARDED(X)                                                                          \
    X(xcb_void_cookie_t, xcb_change_property,                                                     \
      (xcb_connection_t * c, uint8_t mode, xcb_window_t window, xcb_atom_t property,              \
       xcb_atom_t type, uint8_t format, uint32_t data_len, const void *data),                     \
      (c, mode, window, property, type, format, data_len, data))                                  \
    X(xcb_void_cookie_t, xcb_change_window_attributes,                                            \
      (xcb_connection_t * c, xcb_window_t window, uint32_t value_mask, const void *value_list),   \
      (c, window, value_mask, value_list))                                                        \
    X(xcb_void_cookie_t, xcb_convert_selection,                                                   \
      (xcb_connection_t * c, xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target,     \
       xcb_atom_t property, xcb_timestamp_t time),                                                \
      (c, requestor, selection, target, property, time))                                          \
    X(xcb_void_cookie_t, xcb_create_window,                                                       \
      (xcb_connection_t * c, uint8_t depth, xcb_window_t wid, xcb_window_t parent, int16_t x,     \
       int16_t y, uint16_t width, uint16_t height, uint16_t border_width, uint16_t _class,        \
       xcb_visualid_t visual, uint32_t value_mask, const void *value_list),                       \
      (c, depth, wid, parent, x, y, width, height, border_width, _class, visual, value_mask,      \
       value_list))                                                                               \
    X(void, xcb_discard_reply, (xcb_connection_t * c, unsigned int sequence), (c, sequence))      \
    X(int, xcb_flush, (xcb_connection_t * c), (c))                                                \
    X(uint32_t, xcb_generate_id, (xcb_connection_t * c), (c))                                     \
    X(int, xcb_get_file_descriptor, (xcb_connection_t * c), (c))                                  \
    X(xcb_get_input_focus_cookie_t, xcb_get_input_focus, (xcb_connection_t * c), (c))             \
    X(uint32_t, xcb_get_maximum_request_length, (xcb_connection_t * c), (c))                      \
    X(xcb_get_property_cookie_t, xcb_get_property,                                                \
      (xcb_connection_t * c, uint8_t _delete, xcb_window_t window, xcb_atom_t property,           \
       xcb_atom_t type, uint32_t long_offset, uint32_t long_length),                              \
      (c, _delete, window, property, type, long_offset, long_length))                             \
    X(void *, xcb_get_property_value, (const xcb_get_property_reply_t *r), (r))                   \
    X(int, xcb_get_property_value_length, (const xcb_get_property_reply_t *r), (r))               \
    X(xcb_get_selection_owner_cookie_t, xcb_get_selection_owner,                                  \
      (xcb_connection_t * c, xcb_atom_t selection), (c, selection))                               \
    X(const xcb_setup_t *, xcb_get_setup, (xcb_connection_t * c), (c))                            \
    X(xcb_intern_atom_cookie_t, xcb_intern_atom,                                                  \
      (xcb_connection_t * c, uint8_t only_if_exists, uint16_t name_len, const char *name),        \
      (c, only_if_exists, name_len, name))                                                        \
    X(int, xcb_parse_display, (const char *name, char **host, int *display, int *screen),         \
      (name, host, display, screen))                                                              \
    X(xcb_generic_event_t *, xcb_poll_for_event, (xcb_connection_t * c), (c))                     \
    X(int, xcb_poll_for_reply,                                                                    \
      (xcb_connection_t * c, unsigned int request, void **reply, xcb_generic_error_t **error),    \
      (c, request, reply, error))                                                                 \
    X(void, xcb_prefetch_maximum_request_length, (xcb_connection_t * c), (c))                     \
    X(void, xcb_screen_next, (xcb_screen_iterator_t * i), (i))                                    \
    X(xcb_void_cookie_t, xcb_send_event,                                                          \
      (xcb_connection_t * c, uint8_t propagate, xcb_window_t destination, uint32_t event_mask,    \
       const char *event),                                                                        \
      (c, propagate, destination, event_mask, event))                                             \
    X(xcb_void_cookie_t, xcb_set_selection_owner,                                                 \
      (xcb_connection_t * c, xcb_window_t owner, xcb_atom_t selection, xcb_timestamp_t time),     \
      (c, owner, selection, time))                                                                \
    X(xcb_screen_iterator_t, xcb_setup_roots_iterator, (const xcb_setup_t *r), (r))

// Written out below, for a library that could not be loaded or an
// extension record of our own.
#define XCB_OWN(X)                                 \
    X(xcb_connection_t *, xcb_connect, (), ())     \
    X(int, xcb_connection_has_error, (), ())       \
    X(void, xcb_disconnect, (), ())                \
    X(void, xcb_prefetch_extension_data, (), ())   \
    X(xcb_extension_t *, xcb_big_requests_id, (), ())

namespace {

enum : unsigned { XCB_FORWARDED(DISPLAY_LIB_INDEX) XCB_OWN(DISPLAY_LIB_INDEX) kSlots };

struct Xcb {
    static constexpr const char *kSoname = "libxcb.so.1";
    static constexpr const char *kNames[] = {XCB_FORWARDED(DISPLAY_LIB_NAME)
                                                 XCB_OWN(DISPLAY_LIB_NAME)};
    static constexpr size_t kCount = kSlots;
};
using Lib = DisplayLib<Xcb>;

// What xcb_connect hands back when libxcb is missing: a connection that
// xcb_connection_has_error reports broken, as libxcb's own failed
// connections are, so that the layer finds no display.
char g_no_library;
xcb_connection_t *const kNoLibrary = reinterpret_cast<xcb_connection_t *>(&g_no_library);

}  // namespace

// Without the library every call does nothing and gives a zero (no event,
// no reply, cookie 0): none is reached past a connection that failed.
XCB_FORWARDED(DISPLAY_LIB_FORWARD)

xcb_connection_t *xcb_connect(const char *displayname, int *screenp)
{
    auto *fn = DISPLAY_LIB_FN(xcb_connect);
    return fn != nullptr ? fn(displayname, screenp) : kNoLibrary;
}

int xcb_connection_has_error(xcb_connection_t *c)
{
    auto *fn = DISPLAY_LIB_FN(xcb_connection_has_error);
    return fn != nullptr && c != kNoLibrary ? fn(c) : XCB_CONN_ERROR;
}

void xcb_disconnect(xcb_connection_t *c)
{
    auto *fn = DISPLAY_LIB_FN(xcb_disconnect);
    if (fn != nullptr && c != kNoLibrary)
        fn(c);
}

// libxcb knows an extension by the address of its record: the one it
// reads itself (xcb_prefetch_maximum_request_length waits for
// BIG-REQUESTS' answer on its own) must be the one prefetched, so ours
// stands in for the library's.
xcb_extension_t xcb_big_requests_id = {"BIG-REQUESTS", 0};

void xcb_prefetch_extension_data(xcb_connection_t *c, xcb_extension_t *ext)
{
    auto *fn = DISPLAY_LIB_FN(xcb_prefetch_extension_data);
    if (ext == &xcb_big_requests_id)
        ext = static_cast<xcb_extension_t *>(Lib::slot(I_xcb_big_requests_id));
    if (fn != nullptr && ext != nullptr)
        fn(c, ext);
}

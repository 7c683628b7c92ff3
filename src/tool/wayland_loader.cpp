// The libwayland-client functions winutil calls, for the dovo executable:
// each loads libwayland-client.so.0 on the first call of any
// (display_lib.h says why) and calls the library's own. Every one winutil
// calls needs its line here, or dovo does not link: it links no
// libwayland-client to fall back on. The one that takes variable
// arguments, wl_proxy_marshal_flags, is in wayland_marshal.cpp.
#include <wayland-client-core.h>

#include "display_lib.h"

// X(return type, name, parameters, arguments). Without the library every
// call does nothing and gives a zero: wl_display_connect no display, and
// none of the others is reached without one.
#define WL_FORWARDED(X)                                                                           \
    X(void, wl_display_cancel_read, (wl_display * d), (d))                                        \
    X(wl_display *, wl_display_connect, (const char *name), (name))                               \
    X(void, wl_display_disconnect, (wl_display * d), (d))                                         \
    X(int, wl_display_dispatch_pending, (wl_display * d), (d))                                    \
    X(int, wl_display_flush, (wl_display * d), (d))                                               \
    X(int, wl_display_get_error, (wl_display * d), (d))                                           \
    X(int, wl_display_get_fd, (wl_display * d), (d))                                              \
    X(int, wl_display_prepare_read, (wl_display * d), (d))                                        \
    X(int, wl_display_read_events, (wl_display * d), (d))                                         \
    X(void, wl_log_set_handler_client, (wl_log_func_t handler), (handler))                        \
    X(int, wl_proxy_add_listener, (wl_proxy * p, void (**implementation)(void), void *data),      \
      (p, implementation, data))                                                                  \
    X(void, wl_proxy_destroy, (wl_proxy * p), (p))                                                \
    X(void *, wl_proxy_get_user_data, (wl_proxy * p), (p))                                        \
    X(uint32_t, wl_proxy_get_version, (wl_proxy * p), (p))                                        \
    X(const char *, wl_proxy_get_class, (wl_proxy * p), (p))                                      \
    X(wl_proxy *, wl_proxy_marshal_array_flags,                                                   \
      (wl_proxy * p, uint32_t opcode, const wl_interface *interface, uint32_t version,            \
       uint32_t flags, wl_argument *args),                                                        \
      (p, opcode, interface, version, flags, args))

namespace {

enum : unsigned { WL_FORWARDED(DISPLAY_LIB_INDEX) kSlots };

struct Wayland {
    static constexpr const char *kSoname = "libwayland-client.so.0";
    static constexpr const char *kNames[] = {WL_FORWARDED(DISPLAY_LIB_NAME)};
    static constexpr size_t kCount = kSlots;
};
using Lib = DisplayLib<Wayland>;

}  // namespace

WL_FORWARDED(DISPLAY_LIB_FORWARD)

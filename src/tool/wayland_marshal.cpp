// wl_proxy_marshal_flags for the dovo executable (wayland_loader.cpp has
// the rest of libwayland-client's functions): its variable arguments cannot
// be handed on through a pointer, so they are read here, as the request's
// signature lists them, into the array wl_proxy_marshal_array_flags takes.
//
// The request's signature is the proxy's interface's. libwayland-client
// 1.21 tells a proxy's interface only by name (wl_proxy_get_class), so the
// name is looked up among the interfaces the layer makes proxies of: ours,
// defined in dovo from the same protocol files as the library's. Two
// records of one interface are one to libwayland: where it checks an
// object's interface against a message's (wl_interface_equal) it compares
// the names when the addresses differ.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "trace.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

const wl_interface *const kInterfaces[] = {
    &wl_display_interface,
    &wl_registry_interface,
    &wl_callback_interface,
    &wl_seat_interface,
    &ext_data_control_manager_v1_interface,
    &ext_data_control_device_v1_interface,
    &ext_data_control_source_v1_interface,
    &ext_data_control_offer_v1_interface,
    &zwlr_data_control_manager_v1_interface,
    &zwlr_data_control_device_v1_interface,
    &zwlr_data_control_source_v1_interface,
    &zwlr_data_control_offer_v1_interface,
};

// The most arguments a message has in libwayland (its closures' limit).
constexpr int kMaxArguments = 20;

// A proxy of an interface missing above, or a message beyond the limit,
// is a mistake in dovo, not in what it talks to: it stops at once, where
// every test that makes the request sees it.
[[noreturn]] void unknown(const char *what, const char *name)
{
    trace::line("wayland: no %s for %s in dovo's table", what, name != nullptr ? name : "(null)");
    std::abort();
}

const wl_interface *interface_named(const char *name)
{
    if (name != nullptr)
        for (const wl_interface *i : kInterfaces)
            if (std::strcmp(i->name, name) == 0)
                return i;
    unknown("interface", name);
}

// The request's arguments, one for each type letter of its signature (a
// version before them and '?', a nullable argument, are no arguments).
void read_arguments(const char *signature, wl_argument *args, va_list ap)
{
    int n = 0;
    for (const char *s = signature; *s != '\0'; ++s) {
        if (std::strchr("iufsonah", *s) == nullptr)
            continue;
        if (n == kMaxArguments)
            unknown("room for the arguments of a request", signature);
        wl_argument &a = args[n++];
        switch (*s) {
        case 'i': a.i = va_arg(ap, int32_t); break;
        case 'u': a.u = va_arg(ap, uint32_t); break;
        case 'f': a.f = va_arg(ap, wl_fixed_t); break;
        case 's': a.s = va_arg(ap, const char *); break;
        case 'o': a.o = va_arg(ap, wl_object *); break;
        case 'n': a.o = va_arg(ap, wl_object *); break;
        case 'a': a.a = va_arg(ap, wl_array *); break;
        case 'h': a.h = va_arg(ap, int32_t); break;
        }
    }
}

}  // namespace

wl_proxy *wl_proxy_marshal_flags(wl_proxy *proxy, uint32_t opcode, const wl_interface *interface,
                                 uint32_t version, uint32_t flags, ...)
{
    const wl_interface *of = interface_named(wl_proxy_get_class(proxy));
    if (opcode >= static_cast<uint32_t>(of->method_count))
        unknown("request", of->name);
    wl_argument args[kMaxArguments];
    va_list ap;
    va_start(ap, flags);
    read_arguments(of->methods[opcode].signature, args, ap);
    va_end(ap);
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}

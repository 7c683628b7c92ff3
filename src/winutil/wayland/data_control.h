// The data-control clipboard of Wayland: a privileged extension that lets a
// client without a surface or keyboard focus set and read a seat's
// selection. Two versions of it are in use, ext_data_control_v1 (the
// standard one) and wlr_data_control_unstable_v1 (the wlroots one), with the
// same interfaces, messages and arguments in the same order under other
// names. So one code path serves both: requests go out by their shared
// numbers through the generic proxy calls, and events come in through
// listeners of the shared shape; only the interfaces differ.
#pragma once

#include <wayland-client-core.h>

#include <cstdint>

namespace wayland {

// One of the two protocols: the name of its manager global and its four
// interfaces.
struct Protocol {
    const char *manager_name;
    const wl_interface *manager;
    const wl_interface *device;
    const wl_interface *source;
    const wl_interface *offer;
};

// The protocols in the order of preference: ext, then wlr.
extern const Protocol kProtocols[2];

// The text types, in the order a paste asks for them; a copy offers all of
// them, each with the same bytes. The last three are the X11 names that
// bridged and X11-minded programs use.
constexpr const char *kTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                      "STRING", "TEXT"};
constexpr int kTextTypeCount = sizeof kTextTypes / sizeof kTextTypes[0];

// The place of mime_type in kTextTypes, or -1 when it is not text.
int text_type_index(const char *mime_type);

// The events, as listeners of either protocol receive them.
struct DeviceListener {
    void (*data_offer)(void *data, wl_proxy *device, wl_proxy *offer);  // a new offer
    void (*selection)(void *data, wl_proxy *device, wl_proxy *offer);   // offer may be null
    void (*finished)(void *data, wl_proxy *device);
    void (*primary_selection)(void *data, wl_proxy *device, wl_proxy *offer);
};
struct SourceListener {
    void (*send)(void *data, wl_proxy *source, const char *mime_type, int32_t fd);
    void (*cancelled)(void *data, wl_proxy *source);
};
struct OfferListener {
    void (*offer)(void *data, wl_proxy *offer, const char *mime_type);
};

void add_listener(wl_proxy *device, const DeviceListener *listener, void *data);
void add_listener(wl_proxy *source, const SourceListener *listener, void *data);
void add_listener(wl_proxy *offer, const OfferListener *listener, void *data);

// The requests. Each returns what the generic proxy call gives: null for
// a new object only when memory ran out.
wl_proxy *get_data_device(const Protocol *p, wl_proxy *manager, wl_proxy *seat);
wl_proxy *create_data_source(const Protocol *p, wl_proxy *manager);
void source_offer(wl_proxy *source, const char *mime_type);
void set_selection(wl_proxy *device, wl_proxy *source);  // null source: no selection
void offer_receive(wl_proxy *offer, const char *mime_type, int fd);

// Destroys a device, source or offer (null is allowed).
void destroy(wl_proxy *object);
void destroy_manager(wl_proxy *manager);

}  // namespace wayland

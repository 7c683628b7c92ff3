/*
 * Sends the data-control requests and attaches the event listeners through libwayland's generic
 * proxy calls, so that the same functions work with either protocol. A caller picks a row of
 * kProtocols, whose interfaces type the device and source made from the manager; later requests
 * need only the proxy itself. The request numbers come from the wlr header, and compile-time
 * checks hold the ext header and the listener structs to them. No state is kept here between
 * calls.
 */
#include "wayland/data_control.h"

#include <cstring>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace wayland {

namespace {

// The requests by number, the same in both protocols.
enum : uint32_t {
    MANAGER_CREATE_DATA_SOURCE = ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE,
    MANAGER_GET_DATA_DEVICE = ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE,
    MANAGER_DESTROY = ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY,
    DEVICE_SET_SELECTION = ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION,
    SOURCE_OFFER = ZWLR_DATA_CONTROL_SOURCE_V1_OFFER,
    OFFER_RECEIVE = ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE,
    OBJECT_DESTROY = ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY,  // of the device, source and offer
};

// A mismatch has to stop the build: at run time the compositor would simply read the number as
// another request.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == MANAGER_CREATE_DATA_SOURCE &&
                  EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == MANAGER_GET_DATA_DEVICE &&
                  EXT_DATA_CONTROL_MANAGER_V1_DESTROY == MANAGER_DESTROY &&
                  EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == DEVICE_SET_SELECTION &&
                  EXT_DATA_CONTROL_SOURCE_V1_OFFER == SOURCE_OFFER &&
                  EXT_DATA_CONTROL_OFFER_V1_RECEIVE == OFFER_RECEIVE,
              "the two protocols number their requests alike");
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == OBJECT_DESTROY &&
                  EXT_DATA_CONTROL_SOURCE_V1_DESTROY == OBJECT_DESTROY &&
                  EXT_DATA_CONTROL_OFFER_V1_DESTROY == OBJECT_DESTROY &&
                  ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY == OBJECT_DESTROY &&
                  ZWLR_DATA_CONTROL_OFFER_V1_DESTROY == OBJECT_DESTROY,
              "device, source and offer are destroyed by the same request number");

// Our listeners stand in for the generated ones of both protocols.
static_assert(sizeof(DeviceListener) == sizeof(zwlr_data_control_device_v1_listener) &&
                  sizeof(DeviceListener) == sizeof(ext_data_control_device_v1_listener) &&
                  sizeof(SourceListener) == sizeof(zwlr_data_control_source_v1_listener) &&
                  sizeof(SourceListener) == sizeof(ext_data_control_source_v1_listener) &&
                  sizeof(OfferListener) == sizeof(zwlr_data_control_offer_v1_listener) &&
                  sizeof(OfferListener) == sizeof(ext_data_control_offer_v1_listener),
              "one event slot per event of each interface");

// libwayland keeps the listener pointer rather than a copy, so the table must outlive the proxy;
// data comes back as the first argument of each event.
void add(wl_proxy *proxy, const void *listener, void *data)
{
    // A listener is a table of functions, one per event in order: the shape
    // libwayland takes for any interface.
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<void *>(listener)),
                          data);
}

uint32_t version(wl_proxy *proxy)
{
    return wl_proxy_get_version(proxy);
}

}  // namespace

// The four interfaces share one type, so a swapped pair would compile: keep them in the field
// order of Protocol.
const Protocol kProtocols[2] = {
    {"ext_data_control_manager_v1", &ext_data_control_manager_v1_interface,
     &ext_data_control_device_v1_interface, &ext_data_control_source_v1_interface,
     &ext_data_control_offer_v1_interface},
    {"zwlr_data_control_manager_v1", &zwlr_data_control_manager_v1_interface,
     &zwlr_data_control_device_v1_interface, &zwlr_data_control_source_v1_interface,
     &zwlr_data_control_offer_v1_interface},
};

// The match is exact, case included: "text/plain" gives 2, "text/plain;charset=UTF-8" gives -1. A
// lower index is a type a paste prefers.
int text_type_index(const char *mime_type)
{
    for (int i = 0; i < kTextTypeCount; ++i)
        if (std::strcmp(mime_type, kTextTypes[i]) == 0)
            return i;
    return -1;
}

void add_listener(wl_proxy *device, const DeviceListener *listener, void *data)
{
    add(device, listener, data);
}

void add_listener(wl_proxy *source, const SourceListener *listener, void *data)
{
    add(source, listener, data);
}

void add_listener(wl_proxy *offer, const OfferListener *listener, void *data)
{
    add(offer, listener, data);
}

wl_proxy *get_data_device(const Protocol *p, wl_proxy *manager, wl_proxy *seat)
{
    // The new device takes the manager's version. The 0 means no flags, and the nullptr holds the
    // place of the new object's id, which libwayland fills in.
    return wl_proxy_marshal_flags(manager, MANAGER_GET_DATA_DEVICE, p->device, version(manager), 0,
                                  nullptr, seat);
}

wl_proxy *create_data_source(const Protocol *p, wl_proxy *manager)
{
    return wl_proxy_marshal_flags(manager, MANAGER_CREATE_DATA_SOURCE, p->source, version(manager),
                                  0, nullptr);
}

// Called once per type, and before the source goes to set_selection: the protocol treats a later
// offer as an error.
void source_offer(wl_proxy *source, const char *mime_type)
{
    wl_proxy_marshal_flags(source, SOURCE_OFFER, nullptr, version(source), 0, mime_type);
}

void set_selection(wl_proxy *device, wl_proxy *source)
{
    wl_proxy_marshal_flags(device, DEVICE_SET_SELECTION, nullptr, version(device), 0, source);
}

void offer_receive(wl_proxy *offer, const char *mime_type, int fd)
{
    // libwayland duplicates fd for sending, so the caller still has to close its own; until it
    // does, a pipe's read end sees no end of file. The request waits in the connection's buffer
    // until a flush.
    wl_proxy_marshal_flags(offer, OFFER_RECEIVE, nullptr, version(offer), 0, mime_type, fd);
}

void destroy(wl_proxy *object)
{
    // The flag frees the proxy along with sending the request, so the pointer is dead afterwards.
    if (object != nullptr)
        wl_proxy_marshal_flags(object, OBJECT_DESTROY, nullptr, version(object),
                               WL_MARSHAL_FLAG_DESTROY);
}

// Separate from destroy() because the manager numbers its destroy request differently:
// OBJECT_DESTROY sent to a manager would mean get_data_device.
void destroy_manager(wl_proxy *manager)
{
    if (manager != nullptr)
        wl_proxy_marshal_flags(manager, MANAGER_DESTROY, nullptr, version(manager),
                               WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace wayland

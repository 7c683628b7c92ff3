// The other side for the end-to-end tests, where xclip and xsel cannot
// play it:
//
//   x11_peer serve TARGET TEXT [TARGET TEXT...]
//                               own CLIPBOARD, list the TARGETs in TARGETS
//                               and give each its TEXT, refusing other
//                               targets (and TARGETs whose TEXT is !refuse)
//   x11_peer serve-untargeted TARGET TEXT [TARGET TEXT...]
//                               the same, but refuse TARGETS itself
//   x11_peer silent             own CLIPBOARD, never answer
//   x11_peer incr-stall         own CLIPBOARD, start every answer by INCR
//                               and never send a piece
//   x11_peer manager MS TEXT    a clipboard manager that keeps the clipboard
//                               from going empty: each time CLIPBOARD has no
//                               owner (XFixes tells every change), it prints
//                               "empty" and MS milliseconds later takes
//                               CLIPBOARD with TEXT, which it serves until
//                               another program takes it; prints "ready"
//                               once it watches, and ends after two minutes
//   x11_peer set-empty          clip_set_text with size 0
//   x11_peer set TEXT           clip_set_text of TEXT; fails if a child is left
//   x11_peer length             print clip_text_length()
//   x11_peer mute SOCKET        a display that takes connections and never
//                               says a word: a socket that listens (with
//                               the shortest queue) and accepts nothing;
//                               SOCKET is a path, @name for an abstract
//                               socket, or tcp:PORT on the loopback address
//   x11_peer refusing SOCKET    a display on which no client can take a
//                               selection: it listens at SOCKET (as mute
//                               names it) and hands each connection on to
//                               the display of DISPLAY, but for the
//                               SetSelectionOwner requests that name an
//                               owner, which it leaves out; a selection can
//                               still be given up
//
// The owners print "ready" once they own the selection and end when they
// lose it, when the server goes away, or after two minutes; so do the mute
// and refusing displays once they listen, and after two minutes, or when
// they are stopped.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "winutil.h"
#include "x11_send.h"

namespace {

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

// The display of DISPLAY; null, said on standard error, when there is none.
xcb_connection_t *connect_display()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c))
        return c;
    xcb_disconnect(c);
    fprintf(stderr, "x11_peer: no display\n");
    return nullptr;
}

enum class Kind { SERVE, SERVE_UNTARGETED, SILENT, INCR_STALL };

constexpr int kMaxServed = 8;

// What an owner gives: the target names and texts of the command line.
struct Served {
    int count = 0;
    const char *names[kMaxServed];
    const char *texts[kMaxServed];
    xcb_atom_t atoms[kMaxServed];
};

int own(Kind kind, Served served)
{
    xcb_connection_t *c = connect_display();
    if (c == nullptr)
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    xcb_atom_t targets = intern(c, "TARGETS");
    xcb_atom_t incr = intern(c, "INCR");
    for (int i = 0; i < served.count; ++i)
        served.atoms[i] = intern(c, served.names[i]);

    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    bool mine = o && o->owner == w;
    free(o);
    if (!mine) {
        fprintf(stderr, "x11_peer: could not take the selection\n");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);

    time_t end = time(nullptr) + 120;
    while (time(nullptr) < end) {
        xcb_flush(c);
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&pfd, 1, 1000);
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR) {
                free(ev);
                xcb_disconnect(c);
                return 0;
            }
            if (type == XCB_SELECTION_REQUEST && kind != Kind::SILENT) {
                auto *req = reinterpret_cast<xcb_selection_request_event_t *>(ev);
                xcb_atom_t prop = req->property;
                int which = -1;
                for (int i = 0; i < served.count; ++i)
                    if (req->target == served.atoms[i] && strcmp(served.texts[i], "!refuse") != 0)
                        which = i;
                if (req->target == targets && kind != Kind::SERVE_UNTARGETED) {
                    xcb_atom_t list[kMaxServed + 1] = {targets};
                    std::copy(served.atoms, served.atoms + served.count, list + 1);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop,
                                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(served.count + 1),
                                        list);
                } else if (kind == Kind::INCR_STALL) {
                    uint32_t size = 1000000;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32,
                                        1, &size);
                } else if (which >= 0) {
                    const char *text = served.texts[which];
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop,
                                        served.atoms[which], 8, static_cast<uint32_t>(strlen(text)),
                                        text);
                } else {
                    prop = XCB_NONE;
                }
                notify_requestor(c, req, prop);
            }
            free(ev);
        }
        if (xcb_connection_has_error(c))
            break;
    }
    xcb_disconnect(c);
    return 0;
}

int manager(int delay_ms, const char *text)
{
    xcb_connection_t *c = connect_display();
    if (c == nullptr)
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present) {
        fprintf(stderr, "x11_peer: no XFixes\n");
        return 2;
    }
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    xcb_window_t w = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    xcb_atom_t targets = intern(c, "TARGETS");
    xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    xcb_xfixes_select_selection_input(c, w, clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Watching from here on: the owner as it is now is the first to judge.
    xcb_get_selection_owner_reply_t *o =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    bool empty = o == nullptr || o->owner == XCB_NONE;
    free(o);
    printf("ready\n");
    fflush(stdout);

    time_t end = time(nullptr) + 120;
    while (time(nullptr) < end && !xcb_connection_has_error(c)) {
        if (empty) {
            // The selection is taken with the time of a zero-length change
            // of our property, which comes back as an event: a current
            // server time, so that it wins over any owner before it.
            if (delay_ms > 0)
                poll(nullptr, 0, delay_ms);
            xcb_change_property(c, XCB_PROP_MODE_APPEND, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                0, "");
            empty = false;
        }
        xcb_flush(c);
        struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&pfd, 1, 1000);
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            uint8_t type = ev->response_type & 0x7f;
            if (type == xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY) {
                auto *sn = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(ev);
                if (sn->owner == XCB_NONE) {
                    printf("empty\n");
                    fflush(stdout);
                    empty = true;
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(ev);
                if (pn->window == w)
                    xcb_set_selection_owner(c, w, clipboard, pn->time);
            } else if (type == XCB_SELECTION_REQUEST) {
                auto *req = reinterpret_cast<xcb_selection_request_event_t *>(ev);
                xcb_atom_t prop = req->property;
                if (req->target == targets) {
                    xcb_atom_t list[] = {targets, utf8};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop,
                                        XCB_ATOM_ATOM, 32, 2, list);
                } else if (req->target == utf8) {
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, utf8, 8,
                                        static_cast<uint32_t>(strlen(text)), text);
                } else {
                    prop = XCB_NONE;
                }
                notify_requestor(c, req, prop);
            }
            free(ev);
        }
    }
    xcb_disconnect(c);
    return 0;
}

// A socket bound to WHERE (a path, @name for an abstract socket, or
// tcp:PORT on the loopback address) and listening with a queue of BACKLOG;
// -1, said on standard error, when it cannot be had.
int listen_at(const char *where, int backlog)
{
    int fd;
    if (strncmp(where, "tcp:", 4) == 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(atoi(where + 4)));
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
            perror("x11_peer: bind");
            return -1;
        }
    } else {
        // "@name" is the abstract socket name, which goes with the process.
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun = {};
        sun.sun_family = AF_UNIX;
        snprintf(sun.sun_path, sizeof sun.sun_path, "%s", where);
        socklen_t len = sizeof sun;
        if (where[0] == '@') {
            sun.sun_path[0] = 0;
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strlen(where));
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sun), len) != 0) {
            perror("x11_peer: bind");
            return -1;
        }
    }
    if (listen(fd, backlog) != 0) {
        perror("x11_peer: listen");
        return -1;
    }
    return fd;
}

int mute(const char *where)
{
    if (listen_at(where, 0) < 0)
        return 2;
    printf("ready\n");
    fflush(stdout);
    sleep(120);
    if (where[0] == '/')
        unlink(where);
    return 0;
}

// The local socket of the display DISPLAY names (":N"), the abstract name
// first, as xcb tries them; -1 when it cannot be reached.
int connect_real_display()
{
    const char *d = getenv("DISPLAY");
    if (d == nullptr || d[0] != ':')
        return -1;
    char path[64];
    snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", atoi(d + 1));
    for (bool abstract : {true, false}) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun = {};
        sun.sun_family = AF_UNIX;
        size_t at = abstract ? 1 : 0;
        memcpy(sun.sun_path + at, path, strlen(path));
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + strlen(path));
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&sun), len) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
    }
    return -1;
}

bool write_whole(int fd, const unsigned char *bytes, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One client of the refusing display and its connection to the real one.
struct Link {
    int client = -1;
    int server = -1;
    bool set_up = false;     // the connection setup has passed
    bool big_endian = false;  // the byte order the client chose
    size_t pass = 0;         // bytes of the request under way still to pass
    unsigned char held[12];  // the start of the next request (or the setup)
    size_t have = 0;
};

uint32_t number(const Link &l, const unsigned char *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(p[l.big_endian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

size_t pad4(size_t n) { return (n + 3) & ~size_t{3}; }

constexpr unsigned char kSetSelectionOwner = 22, kNoOperation = 127;

// How much of a request's start tells what it is: its length and, for a
// SetSelectionOwner, the owner, 8 bytes (as where a big request's length
// follows); 4 for any other.
size_t head_size(const Link &l)
{
    if (l.have < 4)
        return 4;
    return number(l, l.held + 2, 2) == 0 || l.held[0] == kSetSelectionOwner ? 8 : 4;
}

// Passes the client's bytes on, each request as it came but a
// SetSelectionOwner that names an owner, which goes as a NoOperation of the
// same length (one request for one, so the sequence numbers stay); one
// that gives the selection up passes. False once either side is gone.
bool client_to_server(Link *l, const unsigned char *in, size_t n)
{
    while (n > 0) {
        if (l->pass > 0) {
            size_t k = std::min(l->pass, n);
            if (!write_whole(l->server, in, k))
                return false;
            in += k;
            n -= k;
            l->pass -= k;
            continue;
        }
        // Gathered until it can be told: the setup's 12 bytes, or a
        // request's head.
        size_t want = !l->set_up ? 12 : head_size(*l);
        while (l->have < want && n > 0) {
            l->held[l->have++] = *in++;
            --n;
            if (l->set_up)
                want = head_size(*l);
        }
        if (l->have < want)
            break;
        size_t whole;
        if (!l->set_up) {
            l->big_endian = l->held[0] == 'B';
            whole = 12 + pad4(number(*l, l->held + 6, 2)) + pad4(number(*l, l->held + 8, 2));
            l->set_up = true;
        } else {
            uint32_t units = number(*l, l->held + 2, 2);
            bool big = units == 0;
            if (big)
                units = number(*l, l->held + 4, 4);
            whole = std::max<size_t>(size_t{units} * 4, want);
            if (l->held[0] == kSetSelectionOwner && !big && number(*l, l->held + 4, 4) != XCB_NONE)
                l->held[0] = kNoOperation;
        }
        if (!write_whole(l->server, l->held, l->have))
            return false;
        l->pass = whole - l->have;
        l->have = 0;
    }
    return true;
}

// A display on which no client can take a selection: it listens at WHERE
// and hands every connection on to the display DISPLAY names, with each
// SetSelectionOwner that names an owner left out. Prints "ready" once it listens; ends after
// two minutes, or when it is stopped.
int refusing(const char *where)
{
    int lfd = listen_at(where, 16);
    if (lfd < 0)
        return 2;
    signal(SIGPIPE, SIG_IGN);  // a side that left ends its link, not us
    constexpr int kMaxLinks = 32;
    Link links[kMaxLinks];
    printf("ready\n");
    fflush(stdout);
    time_t end = time(nullptr) + 120;
    while (time(nullptr) < end) {
        pollfd p[1 + 2 * kMaxLinks];
        p[0] = {lfd, POLLIN, 0};
        for (int i = 0; i < kMaxLinks; ++i) {
            p[1 + 2 * i] = {links[i].client, POLLIN, 0};
            p[2 + 2 * i] = {links[i].server, POLLIN, 0};
        }
        if (poll(p, 1 + 2 * kMaxLinks, 1000) <= 0)
            continue;
        if (p[0].revents & POLLIN) {
            int c = accept(lfd, nullptr, nullptr);
            Link *free_link = nullptr;
            for (Link &l : links)
                if (l.client < 0 && free_link == nullptr)
                    free_link = &l;
            int s = c >= 0 && free_link != nullptr ? connect_real_display() : -1;
            if (s >= 0) {
                *free_link = Link();
                free_link->client = c;
                free_link->server = s;
            } else if (c >= 0) {
                close(c);
            }
        }
        for (int i = 0; i < kMaxLinks; ++i) {
            Link &l = links[i];
            bool open = true;
            unsigned char buf[65536];
            if (open && l.client >= 0 && (p[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = read(l.client, buf, sizeof buf);
                open = got > 0 && client_to_server(&l, buf, static_cast<size_t>(got));
            }
            if (open && l.server >= 0 && (p[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = read(l.server, buf, sizeof buf);
                open = got > 0 && write_whole(l.client, buf, static_cast<size_t>(got));
            }
            if (!open) {
                close(l.client);
                close(l.server);
                l = Link();
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    bool untargeted = strcmp(mode, "serve-untargeted") == 0;
    if ((strcmp(mode, "serve") == 0 || untargeted) && argc >= 4 && argc % 2 == 0 &&
        argc <= 2 + 2 * kMaxServed) {
        Served served;
        for (int i = 2; i < argc; i += 2) {
            served.names[served.count] = argv[i];
            served.texts[served.count++] = argv[i + 1];
        }
        return own(untargeted ? Kind::SERVE_UNTARGETED : Kind::SERVE, served);
    }
    if (strcmp(mode, "silent") == 0)
        return own(Kind::SILENT, Served());
    if (strcmp(mode, "incr-stall") == 0) {
        Served served;
        served.names[0] = "UTF8_STRING";
        served.texts[0] = "";
        served.count = 1;
        return own(Kind::INCR_STALL, served);
    }
    if (strcmp(mode, "manager") == 0 && argc == 4)
        return manager(atoi(argv[2]), argv[3]);
    if (strcmp(mode, "set-empty") == 0) {
        int rc = clip_set_text("", 0);
        printf("%d\n", rc);
        return rc == 0 ? 0 : 1;
    }
    if (strcmp(mode, "set") == 0 && argc == 3) {
        // A library caller goes on running: clip_set_text leaves it no
        // child, running or a zombie.
        int rc = clip_set_text(argv[2], static_cast<int32_t>(strlen(argv[2]) + 1));
        bool child = waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
        printf("%d %s\n", rc, child ? "child" : "no-child");
        return rc == 0 && !child ? 0 : 1;
    }
    if (strcmp(mode, "length") == 0) {
        printf("%d\n", static_cast<int>(clip_text_length()));
        return 0;
    }
    if (strcmp(mode, "mute") == 0 && argc == 3)
        return mute(argv[2]);
    if (strcmp(mode, "refusing") == 0 && argc == 3)
        return refusing(argv[2]);
    fprintf(stderr, "usage: x11_peer serve[-untargeted] TARGET TEXT... | silent | incr-stall"
                    " | manager MS TEXT | set-empty | set TEXT | length"
                    " | mute SOCKET | refusing SOCKET\n");
    return 2;
}

#include "x11/x11_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix/clock.h"
#include "trace.h"

namespace x11 {

namespace {

using posix::now_ms;

int left_ms(int64_t deadline)
{
    int64_t left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for one event on fd until the deadline; the events that came, or 0.
short wait_fd(int fd, short events, int64_t deadline)
{
    for (;;) {
        struct pollfd pfd = {fd, events, 0};
        int rc = poll(&pfd, 1, left_ms(deadline));
        if (rc > 0)
            return pfd.revents;
        if (rc == 0 || errno != EINTR)
            return 0;
    }
}

// A non-blocking connect, bounded. The socket on success; -1 with
// *timed_out telling whether the peer took too long (rather than refused).
int connect_to(int family, int type, int protocol, const sockaddr *addr, socklen_t len,
               int64_t deadline, bool *timed_out)
{
    *timed_out = false;
    int fd = socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd < 0)
        return -1;
    for (;;) {
        if (::connect(fd, addr, len) == 0)
            return fd;
        if (errno == EAGAIN) {
            // A local listener whose queue is full takes no connection
            // now: a blocking connect would wait for as long as it lasts.
            int wait = std::min(left_ms(deadline), 50);
            if (wait == 0) {
                *timed_out = true;
                break;
            }
            poll(nullptr, 0, wait);
            continue;
        }
        if (errno == EINPROGRESS) {
            short ev = wait_fd(fd, POLLOUT, deadline);
            int err = 0;
            socklen_t n = sizeof err;
            if (ev != 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0)
                return fd;
            *timed_out = ev == 0;
        }
        break;
    }
    close(fd);
    return -1;
}

// The local socket of display n: the abstract one first, then the file,
// as xcb tries them.
int connect_local(int n, int64_t deadline, bool *timed_out)
{
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", n);
    for (bool abstract : {true, false}) {
        sockaddr_un sun = {};
        sun.sun_family = AF_UNIX;
        size_t at = abstract ? 1 : 0;  // an abstract name begins with a 0 byte
        std::memcpy(sun.sun_path + at, path, std::strlen(path));
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at +
                                               std::strlen(path) + (abstract ? 0 : 1));
        int fd = connect_to(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<sockaddr *>(&sun), len,
                            deadline, timed_out);
        if (fd >= 0 || *timed_out)
            return fd;
    }
    return -1;
}

int connect_tcp(char *host, int n, int64_t deadline, bool *timed_out)
{
    *timed_out = false;
    size_t len = std::strlen(host);
    if (len > 2 && host[0] == '[' && host[len - 1] == ']') {
        host[len - 1] = 0;
        host++;
    }
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    char port[16];
    std::snprintf(port, sizeof port, "%d", 6000 + n);
    if (getaddrinfo(host, port, &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = list; a != nullptr && fd < 0 && !*timed_out; a = a->ai_next)
        fd = connect_to(a->ai_family, a->ai_socktype, a->ai_protocol, a->ai_addr, a->ai_addrlen,
                        deadline, timed_out);
    freeaddrinfo(list);
    return fd;
}

// A connection setup in our own byte order ('l': least significant byte
// first), protocol 11.0, with no authorization.
bool send_setup(int fd)
{
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ssize_t n;
    while ((n = send(fd, setup, sizeof setup, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof setup);
}

// Where a display lives: the host (empty, or "unix", for the local
// socket) and the display's number.
struct Place {
    char host[NI_MAXHOST];
    int n;
};

// A connection under way to a place: its socket, once the setup is sent.
struct Attempt {
    int fd = -1;
    bool timed_out = false;
};

Attempt start(Place place, int64_t deadline)
{
    Attempt a;
    a.fd = place.host[0] == 0 || std::strcmp(place.host, "unix") == 0
               ? connect_local(place.n, deadline, &a.timed_out)
               : connect_tcp(place.host, place.n, deadline, &a.timed_out);
    if (a.fd >= 0 && !send_setup(a.fd)) {
        close(a.fd);
        a.fd = -1;
    }
    return a;
}

void drop(Attempt *a)
{
    if (a->fd >= 0)
        close(a->fd);
    *a = Attempt();
}

// The place xcb reads in the name; false when it reads none, or one the
// probe leaves to xcb: a name longer than any host's, or a DECnet one
// (host::n).
bool library_place(const char *display, Place *place)
{
    char *host = nullptr;
    if (!xcb_parse_display(display, &host, &place->n, nullptr))
        return false;
    size_t len = std::strlen(host);
    bool fits = len < sizeof place->host && !(len > 0 && host[len - 1] == ':');
    if (fits)
        std::memcpy(place->host, host, len + 1);
    std::free(host);
    return fits;
}

}  // namespace

bool plain_display(const char *display, char *host, size_t size, int *n)
{
    const char *colon = std::strchr(display, ':');
    size_t len = colon != nullptr ? static_cast<size_t>(colon - display) : size;
    if (len >= size)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (!std::isalnum(static_cast<unsigned char>(display[i])) && display[i] != '.' &&
            display[i] != '-' && display[i] != '_')
            return false;
    // The number (at most 6 digits), then the screen's, after a dot.
    const char *p = colon + 1;
    int value = 0, digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 7; ++p, ++digits)
        value = value * 10 + (*p - '0');
    if (digits == 0 || digits > 6)
        return false;
    if (*p == '.') {
        const char *screen = ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (p == screen)
            return false;
    }
    if (*p != 0)
        return false;
    std::memcpy(host, display, len);
    host[len] = 0;
    *n = value;
    return true;
}

Probe probe_display(const char *display, int timeout_ms)
{
    // Protocol prefixes ("tcp/", "unix/") and socket paths are left to xcb.
    if (display == nullptr || std::strchr(display, '/') != nullptr)
        return Probe::UNKNOWN;
    const int64_t deadline = now_ms() + timeout_ms;
    // The usual names are read here, so that the server has the setup and
    // can wake to answer it while libxcb is loaded, which in the dovo
    // executable the first call of it does (0.4 to 0.6 ms, about as long as
    // an idle server takes to answer). xcb's reading of the name still
    // decides where the probe goes.
    Place ours = {};
    bool early = plain_display(display, ours.host, sizeof ours.host, &ours.n);
    Attempt a;
    if (early)
        a = start(ours, deadline);
    Place place;
    if (!library_place(display, &place)) {
        drop(&a);
        return Probe::UNKNOWN;
    }
    if (!early || place.n != ours.n || std::strcmp(place.host, ours.host) != 0) {
        drop(&a);
        a = start(place, deadline);
    }

    if (a.fd < 0 && a.timed_out)
        trace::line("x11: DISPLAY=%s took no connection within %d ms", display, timeout_ms);
    if (a.fd < 0)
        return a.timed_out ? Probe::SILENT : Probe::UNKNOWN;
    Probe p = wait_fd(a.fd, POLLIN, deadline) != 0 ? Probe::ANSWERS : Probe::SILENT;
    if (p == Probe::SILENT)
        trace::line("x11: DISPLAY=%s took the connection and said nothing within %d ms", display,
                    timeout_ms);
    drop(&a);
    return p;
}

}  // namespace x11

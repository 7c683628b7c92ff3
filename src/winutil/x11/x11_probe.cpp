#include "x11/x11_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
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

}  // namespace

Probe probe_display(const char *display, int timeout_ms)
{
    // Protocol prefixes ("tcp/", "unix/") and socket paths are left to xcb.
    if (display == nullptr || std::strchr(display, '/') != nullptr)
        return Probe::UNKNOWN;
    char *host = nullptr;
    int n = 0;
    if (!xcb_parse_display(display, &host, &n, nullptr))
        return Probe::UNKNOWN;
    // A name longer than any host's, or a DECnet one (host::n), is left
    // to xcb too.
    char h[NI_MAXHOST];
    size_t len = std::strlen(host);
    bool fits = len < sizeof h;
    if (fits)
        std::memcpy(h, host, len + 1);
    std::free(host);
    if (!fits || (len > 0 && h[len - 1] == ':'))
        return Probe::UNKNOWN;

    const int64_t deadline = now_ms() + timeout_ms;
    bool timed_out = false;
    int fd = len == 0 || std::strcmp(h, "unix") == 0 ? connect_local(n, deadline, &timed_out)
                                                     : connect_tcp(h, n, deadline, &timed_out);
    if (fd < 0 && timed_out)
        trace::line("x11: DISPLAY=%s took no connection within %d ms", display, timeout_ms);
    if (fd < 0)
        return timed_out ? Probe::SILENT : Probe::UNKNOWN;
    Probe p = Probe::UNKNOWN;
    if (send_setup(fd))
        p = wait_fd(fd, POLLIN, deadline) != 0 ? Probe::ANSWERS : Probe::SILENT;
    if (p == Probe::SILENT)
        trace::line("x11: DISPLAY=%s took the connection and said nothing within %d ms", display,
                    timeout_ms);
    close(fd);
    return p;
}

}  // namespace x11

#include "posix/write_all.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace posix {

namespace {

// Waits until fd takes more, or has an error for the next write to report.
bool wait_writable(int fd)
{
    struct pollfd p = {fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

bool write_all(int fd, const void *bytes, size_t n, WriteSome some)
{
    const unsigned char *at = static_cast<const unsigned char *>(bytes);
    while (n > 0) {
        ssize_t w = some != nullptr ? some(fd, at, n) : write(fd, at, n);
        if (w > 0) {
            at += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            if (!wait_writable(fd))
                return false;
        } else if (!(w < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

}  // namespace posix

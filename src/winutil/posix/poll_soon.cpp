/*
 * Spins on zero-timeout polls for a short window, then hands whatever time remains to one sleeping
 * poll.
 */
#include "posix/poll_soon.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "posix/clock.h"

namespace posix {

int poll_soon(struct pollfd *fds, nfds_t n, int timeout_ms)
{
    constexpr int kPollingMs = 2;
    const int64_t start = now_ms();
    const int64_t until = start + (timeout_ms < 0 ? kPollingMs : std::min(timeout_ms, kPollingMs));
    int rc;
    do {
        rc = poll(fds, n, 0);
        if (rc != 0)
            return rc;
        sched_yield();
    } while (now_ms() < until);
    if (timeout_ms < 0)
        return poll(fds, n, -1);
    // A late return from sched_yield can leave this negative, which poll would take as no bound,
    // hence the 0 below.
    int64_t left = start + timeout_ms - now_ms();
    return poll(fds, n, left > 0 ? static_cast<int>(left) : 0);
}

}  // namespace posix

/*
 * Reads the monotonic clock, rounding down: 2 s and 5,999,999 ns give 2005.
 */
#include "posix/clock.h"

#include <time.h>

namespace posix {

int64_t now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace posix

// Time for bounding waits on other programs.
#pragma once

#include <cstdint>

namespace posix {

// Milliseconds of a monotonic clock.
int64_t now_ms();

}  // namespace posix

// Writing all of a buffer to a descriptor, whatever the descriptor takes
// at a time.
#pragma once

#include <cstddef>

#include <sys/types.h>

namespace posix {

// One attempt at writing n bytes, as write(2) answers: how many it took,
// or -1 and errno.
using WriteSome = ssize_t (*)(int fd, const unsigned char *bytes, size_t n);

// Writes all n bytes to fd through some (write(2) when null), in as many
// calls as it takes: again after a signal, and after waiting until fd takes
// more where another program made its description non-blocking. False on
// the first error (errno tells it) or a write that takes nothing.
bool write_all(int fd, const void *bytes, size_t n, WriteSome some = nullptr);

}  // namespace posix

// How long the POSIX clipboard layers let other programs keep them waiting.
#pragma once

namespace posix {

// How long another program may keep us waiting for an answer, or a text
// being read waiting for its next byte.
constexpr int kAnswerTimeoutMs = 3000;

// How long reading one text may take in all: a source that answers
// promptly but never ends must not keep a paste waiting for ever. A 64 MiB
// text takes a few seconds.
constexpr int kTransferLimitMs = 60000;

}  // namespace posix

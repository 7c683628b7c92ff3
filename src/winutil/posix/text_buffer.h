// The memory a text read from the clipboard's owner goes into: one malloc'd
// block that grows as the text arrives, always with room for a 0 after it,
// handed over as it is. clip_get_text gives it to its caller.
#pragma once

#include <cstddef>

#include "clip_stream.h"

namespace posix {

class TextBuffer final : public ClipSink {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;
    ~TextBuffer();

    unsigned char *room(size_t *n) override;
    bool took(size_t n) override;
    bool put(const unsigned char *bytes, size_t n) override;
    // Room for the whole text at once, if memory allows: a large text then
    // never moves while it grows.
    void expect(size_t n) override;

    // The text with a 0 after it, handed over: the caller frees it. *len
    // receives the bytes without that 0. Null when memory ran out.
    unsigned char *release(size_t *len);

private:
    // Room for need bytes in all; false when memory ran out or need is
    // beyond the most a text can take.
    bool grow(size_t need);

    // The room made exactly cap bytes; false (and the buffer as it was)
    // when memory ran out.
    bool resize(size_t cap);

    unsigned char *data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

}  // namespace posix

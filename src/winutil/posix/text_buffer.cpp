#include "posix/text_buffer.h"

#include <cstdlib>
#include <cstring>

#include "huge_pages.h"
#include "posix/clip_layer.h"

namespace posix {

namespace {

// The first room for a text; it doubles as the text grows.
constexpr size_t kFirstRoom = 64 * 1024;

// The most room ever made: the longest text, one byte more, whose arrival
// tells that the text is too long, and a terminator.
constexpr size_t kMostRoom = kMaxText + 2;

}  // namespace

TextBuffer::~TextBuffer()
{
    std::free(data_);
}

bool TextBuffer::grow(size_t need)
{
    if (need <= cap_)
        return true;
    if (need > kMostRoom)
        return false;
    size_t cap = cap_ ? cap_ : kFirstRoom;
    while (cap < need)
        cap *= 2;
    if (cap > kMostRoom)
        cap = kMostRoom;
    return resize(cap);
}

bool TextBuffer::resize(size_t cap)
{
    void *grown = std::realloc(data_, cap);
    if (grown == nullptr)
        return false;
    data_ = static_cast<unsigned char *>(grown);
    cap_ = cap;
    // The room is that large only when the text is.
    if (cap >= kHugePagesFrom)
        advise_huge_pages(data_);
    return true;
}

unsigned char *TextBuffer::room(size_t *n)
{
    if (!grow(len_ + 2))  // a byte and the terminator
        return nullptr;
    *n = cap_ - 1 - len_;
    return data_ + len_;
}

bool TextBuffer::took(size_t n)
{
    len_ += n;
    return true;
}

bool TextBuffer::put(const unsigned char *bytes, size_t n)
{
    if (n == 0)
        return true;
    if (n > kMostRoom || !grow(len_ + n + 1))
        return false;
    std::memcpy(data_ + len_, bytes, n);
    len_ += n;
    return true;
}

void TextBuffer::expect(size_t n)
{
    if (n <= kMaxText && n + 1 > cap_)
        resize(n + 1);  // where memory does not allow it, the text grows as it comes
}

unsigned char *TextBuffer::release(size_t *len)
{
    if (!grow(len_ + 1))
        return nullptr;
    data_[len_] = 0;
    *len = len_;
    unsigned char *text = data_;
    data_ = nullptr;
    len_ = cap_ = 0;
    return text;
}

}  // namespace posix

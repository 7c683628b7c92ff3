/*
 * Counts the bytes passed on to another sink and fails the transfer once they exceed kMaxText.
 */
#include "posix/text_limit.h"

#include "posix/clip_layer.h"
#include "trace.h"

namespace posix {

unsigned char *LimitedSink::room(size_t *n)
{
    if (len_ > kMaxText)
        return nullptr;
    unsigned char *p = to_->room(n);
    // With kMaxText - 10 bytes taken, at most 11 are offered; filling all 11 makes took() refuse.
    if (p != nullptr && *n > kMaxText + 1 - len_)
        *n = kMaxText + 1 - len_;
    return p;
}

bool LimitedSink::took(size_t n)
{
    len_ += n;
    if (len_ > kMaxText) {
        trace::line("the text is longer than %zu bytes: refused", kMaxText);
        return false;
    }
    return to_->took(n);
}

bool LimitedSink::put(const unsigned char *bytes, size_t n)
{
    // Subtracting instead of adding n keeps a huge n from wrapping round.
    if (len_ > kMaxText || n > kMaxText - len_) {
        trace::line("the text is longer than %zu bytes: refused", kMaxText);
        return false;
    }
    len_ += n;
    return to_->put(bytes, n);
}

}  // namespace posix

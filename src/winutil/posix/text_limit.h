// The longest text the POSIX clipboard layers read, kept in one place:
// every reader hands its pieces through a LimitedSink.
#pragma once

#include <cstddef>

#include "clip_stream.h"

namespace posix {

// Passes a text on to another sink and breaks the transfer off as soon as
// the text is longer than kMaxText: a source that sends more, or sends for
// ever, is not followed further. The room it gives out reaches one byte
// beyond the limit, so that a text of exactly kMaxText bytes ends with the
// transfer's end in that byte's place.
class LimitedSink final : public ClipSink {
public:
    explicit LimitedSink(ClipSink *to) : to_(to) {}

    unsigned char *room(size_t *n) override;
    bool took(size_t n) override;
    bool put(const unsigned char *bytes, size_t n) override;
    void expect(size_t n) override { to_->expect(n); }

private:
    ClipSink *to_;
    size_t len_ = 0;
};

}  // namespace posix

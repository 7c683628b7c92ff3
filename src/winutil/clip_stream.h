// The clipboard's text handed over piece by piece as it arrives, for the
// dovo command, which writes a paste into a file as it comes. Internal: the
// library's callers have clip_get_text of winutil.h, whose buffer is itself
// one such receiver on the platforms that read in pieces.
#pragma once

#include <cstddef>
#include <cstring>

// What receives the text. A reader hands it every byte the clipboard's
// owner sends, in order, 0 bytes included; the text's end is where the
// transfer ends, which the reader reports, not the receiver.
class ClipSink {
public:
    // Room for the next bytes of the text, at least one: *n receives how
    // many. Null when the receiver takes no more (the transfer then fails).
    virtual unsigned char *room(size_t *n) = 0;

    // The first n bytes of the last room now hold the next piece. False
    // breaks the transfer off: it then fails.
    virtual bool took(size_t n) = 0;

    // The next n bytes, from the reader's own memory (a reply of the
    // display server's, say). By default through room and took; a receiver
    // that can take them where they are does so.
    virtual bool put(const unsigned char *bytes, size_t n)
    {
        while (n > 0) {
            size_t m = 0;
            unsigned char *to = room(&m);
            if (to == nullptr)
                return false;
            if (m > n)
                m = n;
            std::memcpy(to, bytes, m);
            if (!took(m))
                return false;
            bytes += m;
            n -= m;
        }
        return true;
    }

    // The owner says the text is n bytes long; a hint, which may be wrong.
    virtual void expect(size_t n) { (void)n; }

protected:
    // Not virtual: no receiver is deleted through this class, and a
    // virtual destructor would bring in the C++ runtime's operator delete.
    ~ClipSink() = default;
};

enum ClipStream {
    CLIP_STREAM_WHOLE,   // the sink has had the whole text
    CLIP_STREAM_FAILED,  // no text to be had, or the transfer failed after the pieces the sink took
    CLIP_STREAM_UNSUPPORTED,  // this clipboard hands out whole texts only: nothing was read
};

// Reads the clipboard's text into sink as it arrives, the clipboard open
// meanwhile and closed again before this returns.
ClipStream clip_stream_text(ClipSink *sink);

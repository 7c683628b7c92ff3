#include "wayland/wayland_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "trace.h"

namespace wayland {

namespace {

// A larger pipe than the default 64 KiB takes a large text in fewer turns
// of both processes; the system may refuse it.
constexpr int kPipeSize = 1 << 20;

enum Outcome { MORE, END, FAILED };

// Hands the sink what the pipe holds now; *got tells whether it held any.
Outcome drain(int fd, ClipSink *sink, bool *got)
{
    for (;;) {
        size_t room = 0;
        unsigned char *to = sink->room(&room);
        if (to == nullptr)
            return FAILED;
        ssize_t n = read(fd, to, room);
        if (n > 0) {
            *got = true;
            if (!sink->took(static_cast<size_t>(n)))
                return FAILED;
        } else if (n == 0) {
            return END;
        } else if (errno == EAGAIN) {
            return MORE;
        } else if (errno != EINTR) {
            return FAILED;
        }
    }
}

// Reads the pipe to its end, dispatching the compositor's events meanwhile:
// one that goes away shows at once.
bool receive_all(Conn *conn, int fd, ClipSink *sink)
{
    const int64_t start = now_ms();
    int64_t last_byte = start;
    for (;;) {
        int64_t now = now_ms();
        int64_t wait = last_byte + kAnswerTimeoutMs - now;
        if (start + kTransferLimitMs - now < wait)
            wait = start + kTransferLimitMs - now;
        if (wait <= 0) {
            trace::line("wayland: %s: given up", now - start >= kTransferLimitMs
                                                     ? "the text took too long in all"
                                                     : "no byte of the text in time");
            return false;
        }
        struct pollfd fds[2];
        fds[1] = {fd, POLLIN, 0};
        if (!dispatch_once(conn, static_cast<int>(wait), fds, 2))
            return false;
        if (fds[1].revents == 0)
            continue;
        bool got = false;
        Outcome o = drain(fd, sink, &got);
        if (o != MORE)
            return o == END;
        if (got)
            last_byte = now_ms();
    }
}

}  // namespace

bool read_clipboard(Conn *conn, ClipSink *sink)
{
    if (!roundtrip(conn))  // the selection as it is now
        return false;
    const Offer *offer = conn->selection;
    int type = 0;
    while (offer != nullptr && type < kTextTypeCount && !(offer->text_types & (1u << type)))
        ++type;
    if (offer == nullptr || type == kTextTypeCount) {
        trace::line("wayland: %s", offer == nullptr ? "the selection is empty"
                                                    : "the selection offers no text type");
        return false;
    }
    trace::line("wayland: receiving the selection as %s", kTextTypes[type]);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Only our end is non-blocking: the source shares the other one.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);
    offer_receive(offer->proxy, kTextTypes[type], fds[1]);
    close(fds[1]);  // the request holds its own copy; the end shows once the source closes its

    // A source cut off by the compositor's end closes its pipe early, which
    // reads like the end of the text: whole only if the compositor is still there.
    bool whole = receive_all(conn, fds[0], sink) && roundtrip(conn);
    trace::line("wayland: the text %s", whole ? "arrived whole" : "did not arrive whole");
    close(fds[0]);
    return whole;
}

}  // namespace wayland

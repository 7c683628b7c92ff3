#include "wayland/wayland_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "huge_pages.h"
#include "posix/clip_layer.h"

namespace wayland {

namespace {

using posix::kMaxText;

// A larger pipe than the default 64 KiB takes a large text in fewer turns
// of both processes; the system may refuse it.
constexpr int kPipeSize = 1 << 20;

// The first room for the text; it doubles as the text grows.
constexpr size_t kFirstRoom = 64 * 1024;

// From this room on it is worth huge pages (see advise_huge_pages); the
// room is that large only when the text is.
constexpr size_t kHugeFrom = 4u << 20;

struct Text {
    unsigned char *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
};

// The most room ever made: the longest text, a terminator, and one byte
// more, whose arrival tells that the text is too long (a text of exactly
// kMaxText bytes ends with the pipe's end in its place).
constexpr size_t kMostRoom = kMaxText + 2;

// Room for at least one more byte than now and a terminator; false once
// the text is longer than kMaxText.
bool make_room(Text *t)
{
    if (t->len > kMaxText)
        return false;
    if (t->len + 1 < t->cap)
        return true;
    size_t cap = t->cap ? 2 * t->cap : kFirstRoom;
    if (cap > kMostRoom)
        cap = kMostRoom;
    void *grown = std::realloc(t->data, cap);
    if (grown == nullptr)
        return false;
    t->data = static_cast<unsigned char *>(grown);
    t->cap = cap;
    if (cap >= kHugeFrom)
        advise_huge_pages(t->data);
    return true;
}

enum Outcome { MORE, END, FAILED };

// Takes what the pipe holds now.
Outcome drain(int fd, Text *t)
{
    for (;;) {
        if (!make_room(t))
            return FAILED;
        ssize_t n = read(fd, t->data + t->len, t->cap - 1 - t->len);
        if (n > 0) {
            t->len += static_cast<size_t>(n);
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
bool receive_all(Conn *conn, int fd, Text *t)
{
    const int64_t start = now_ms();
    int64_t last_byte = start;
    for (;;) {
        int64_t now = now_ms();
        int64_t wait = last_byte + kAnswerTimeoutMs - now;
        if (start + kTransferLimitMs - now < wait)
            wait = start + kTransferLimitMs - now;
        if (wait <= 0)
            return false;
        struct pollfd fds[2];
        fds[1] = {fd, POLLIN, 0};
        if (!dispatch_once(conn, static_cast<int>(wait), fds, 2))
            return false;
        if (fds[1].revents == 0)
            continue;
        size_t before = t->len;
        Outcome o = drain(fd, t);
        if (o != MORE)
            return o == END;
        if (t->len > before)
            last_byte = now_ms();
    }
}

}  // namespace

unsigned char *read_clipboard(Conn *conn, size_t *size)
{
    *size = 0;
    if (!roundtrip(conn))  // the selection as it is now
        return nullptr;
    const Offer *offer = conn->selection;
    int type = 0;
    while (offer != nullptr && type < kTextTypeCount && !(offer->text_types & (1u << type)))
        ++type;
    if (offer == nullptr || type == kTextTypeCount)
        return nullptr;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    // Only our end is non-blocking: the source shares the other one.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);
    offer_receive(offer->proxy, kTextTypes[type], fds[1]);
    close(fds[1]);  // the request holds its own copy; the end shows once the source closes its

    Text t;
    // A source cut off by the compositor's end closes its pipe early, which
    // reads like the end of the text: whole only if the compositor is still there.
    bool whole = receive_all(conn, fds[0], &t) && roundtrip(conn);
    close(fds[0]);
    if (!whole) {
        std::free(t.data);
        return nullptr;
    }
    t.data[t.len] = 0;  // drain() kept room for it
    *size = t.len;
    return t.data;
}

}  // namespace wayland

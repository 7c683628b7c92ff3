#include "wayland/wayland_owner.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "posix/owner.h"
#include "trace.h"
#include "wayland/wayland_conn.h"

namespace wayland {

namespace {

// A paster whose pipe takes no byte for this long has gone away or does
// not read: it is dropped, so that it cannot keep the owner.
constexpr int kStallMs = 5000;

// The descriptor a paster hands over shares its open file description
// with the paster, and maybe with other programs writing to the same pipe
// (a paster's own standard output): its flags are theirs too, and a
// non-blocking flag set there makes their writes fail. So nothing of it is
// changed; each kind is written to in a way that cannot block by itself.
enum class Sink {
    kPipe,    // vmsplice and splice, both asked not to block
    kSocket,  // send, asked not to block
    kFile,    // write: a file or device of the paster's takes it without
              // waiting on a reader, and anything else is reopened as a
              // description of our own, non-blocking
};

// One paste under way: the text goes to fd as fast as the paster takes
// it. Every paste shares the one copy of the text.
struct Paster {
    int fd;
    Sink sink;
    size_t offset;
    int64_t last_ms;  // when it last took a byte
    bool by_reference;  // vmsplice'd (see write_some) until a pipe refuses it; copied from then on
};

struct Owner {
    Conn *conn = nullptr;
    const unsigned char *text = nullptr;
    size_t len = 0;
    wl_proxy *source = nullptr;
    bool cancelled = false;
    Paster *pasters = nullptr;
    struct pollfd *fds = nullptr;  // the connection's, then one per paster
    size_t count = 0;
    size_t room = 0;  // pasters there is room for, in both arrays
    size_t max_held = 1;  // pasters whose descriptors we may hold at once
    int bounce[2] = {-1, -1};  // our own pipe, through which copies go (see copy_into_pipe)
};

// Room in the descriptor table that holding pastes never takes: libwayland
// receives up to 28 descriptors in one read, and drops the connection when
// the kernel could not give it one of them. The rest is for ourselves.
constexpr size_t kSpareDescriptors = 32;

// The most one paster gets in one turn: a pipe takes less anyway, but a
// paster may hand over a file, which takes everything at once.
constexpr size_t kTurnBytes = 1 << 20;

// Discards n bytes from our own pipe, which it reads through.
void drain(int fd, size_t n)
{
    char scrap[4096];
    while (n > 0) {
        ssize_t r = read(fd, scrap, n < sizeof scrap ? n : sizeof scrap);
        if (r <= 0 && !(r < 0 && errno == EINTR))
            return;
        if (r > 0)
            n -= static_cast<size_t>(r);
    }
}

// Copies up to want bytes into the paster's pipe, as many as it has room
// for now, without blocking: into our own pipe first, from which splice,
// asked not to block, moves them on (a pipe's pages of its own, which
// outlive us). Measured against reopening the paster's pipe through
// /proc/self/fd as a non-blocking description of our own: 8 us a paste of
// 1000 bytes against 14, as fast as a plain write, and it works on any
// pipe, another user's too. Returns what write would.
ssize_t copy_into_pipe(Owner *o, int fd, const unsigned char *bytes, size_t want)
{
    // What the pipe takes: bytes that splice could not place are read
    // back, so ask for no more than the pipe seems to have room for.
    int size = fcntl(fd, F_GETPIPE_SZ);
    int queued = 0;
    if (size > 0 && ioctl(fd, FIONREAD, &queued) == 0) {
        size_t room = size - queued > PIPE_BUF ? static_cast<size_t>(size - queued) : PIPE_BUF;
        if (want > room)
            want = room;
    }
    ssize_t in = write(o->bounce[1], bytes, want < kTurnBytes ? want : kTurnBytes);
    if (in <= 0)
        return in < 0 ? -1 : 0;
    ssize_t out =
        splice(o->bounce[0], nullptr, fd, nullptr, static_cast<size_t>(in), SPLICE_F_NONBLOCK);
    if (out < in) {
        int error = errno;
        drain(o->bounce[0], static_cast<size_t>(in - (out > 0 ? out : 0)));
        errno = error;
    }
    return out;
}

// Writes a copy of up to want bytes to the paster, without blocking.
ssize_t put_copy(Owner *o, const Paster *p, const unsigned char *bytes, size_t want)
{
    switch (p->sink) {
    case Sink::kPipe:
        return copy_into_pipe(o, p->fd, bytes, want);
    case Sink::kSocket:
        return send(p->fd, bytes, want, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Sink::kFile:
        break;
    }
    return write(p->fd, bytes, want);
}

// Writes what the paster's pipe takes now, up to kTurnBytes; closes it
// (fd -1) once the text is all out, or when the paster has gone.
//
// Into a pipe the text goes by reference (vmsplice): the pipe holds our
// pages rather than a copy, and the paster's read is the only copy made.
// The pipe keeps a reference to each page until it is read, and nothing
// writes the text's bytes again (the command's writes after the fork get
// pages of their own), so the pipe may outlive us, as a paste's spliced
// pages outlive its buffer. Copying the end of the text that the pipe
// holds, as this did before, cost the paste of a 1 MiB round trip some
// 0.12 ms more (all of it copied into the paste's pipe of 1 MiB).
void write_some(Owner *o, Paster *p)
{
    for (size_t turn = 0; p->offset < o->len;) {
        if (turn == kTurnBytes)
            return;  // more in the next turn
        size_t want = o->len - p->offset;
        if (want > kTurnBytes - turn)
            want = kTurnBytes - turn;
        ssize_t n;
        if (p->by_reference) {
            struct iovec piece = {const_cast<unsigned char *>(o->text + p->offset), want};
            n = vmsplice(p->fd, &piece, 1, SPLICE_F_NONBLOCK);
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EPIPE) {
                p->by_reference = false;  // not a pipe vmsplice takes: copied from here on
                continue;
            }
        } else {
            n = put_copy(o, p, o->text + p->offset, want);
        }
        if (n > 0) {
            p->offset += static_cast<size_t>(n);
            turn += static_cast<size_t>(n);
            p->last_ms = now_ms();
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else if (!(n < 0 && errno == EINTR)) {
            break;  // the paster closed its end (EPIPE), or the pipe failed
        }
    }
    close(p->fd);
    p->fd = -1;
}

bool make_room(Owner *o)
{
    if (o->count < o->room)
        return true;
    size_t room = o->room ? 2 * o->room : 8;
    Paster *pasters = static_cast<Paster *>(std::realloc(o->pasters, room * sizeof(Paster)));
    if (pasters == nullptr)
        return false;
    o->pasters = pasters;
    struct pollfd *fds =
        static_cast<struct pollfd *>(std::realloc(o->fds, (room + 1) * sizeof(struct pollfd)));
    if (fds == nullptr)
        return false;
    o->fds = fds;
    o->room = room;
    return true;
}

// How the paster's descriptor *fd is written to (see Sink); false when it
// cannot be without changing the paster's description, or is not open for
// writing: vmsplice on a pipe's read end would read the pipe's bytes into
// our text. A descriptor of another kind, such as a terminal, is replaced
// by a non-blocking one of our own on the same file.
bool find_sink(int *fd, Sink *sink)
{
    struct stat st;
    int flags = fcntl(*fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(*fd, &st) != 0)
        return false;
    if (S_ISFIFO(st.st_mode)) {
        *sink = Sink::kPipe;
        return true;
    }
    *sink = S_ISSOCK(st.st_mode) ? Sink::kSocket : Sink::kFile;
    if (S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return true;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", *fd);
    int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0)
        return false;
    close(*fd);
    *fd = own;
    return true;
}

// Keeps the held pastes within max_held: when they are all there, the one
// that has gone longest without taking a byte is dropped to make room for
// the new one. Marked closed only: serve_loop still reads the table by the
// places it polled, and sweep takes it out.
void keep_room_for_one(Owner *o)
{
    size_t held = 0;
    Paster *stalest = nullptr;
    for (size_t i = 0; i < o->count; ++i) {
        Paster *p = &o->pasters[i];
        if (p->fd < 0)
            continue;
        ++held;
        if (stalest == nullptr || p->last_ms < stalest->last_ms)
            stalest = p;
    }
    if (held >= o->max_held && stalest != nullptr) {
        trace::line("wayland: %zu pastes held: the stalest one is dropped", held);
        close(stalest->fd);
        stalest->fd = -1;
    }
}

void on_send(void *data, wl_proxy *, const char *mime_type, int32_t fd)
{
    Owner *o = static_cast<Owner *>(data);
    Sink sink;
    if (text_type_index(mime_type) < 0 || !find_sink(&fd, &sink) || !make_room(o)) {
        trace::line("wayland: a paste asked for %s: refused", mime_type);
        close(fd);  // not ours to answer, or no room to: the paster sees no text
        return;
    }
    keep_room_for_one(o);
    Paster *p = &o->pasters[o->count++];
    *p = Paster{fd, sink, 0, now_ms(), sink == Sink::kPipe};
    trace::line("wayland: a paste asked for %s: serving %zu bytes", mime_type, o->len);
    write_some(o, p);  // a short text goes at once
}

void on_cancelled(void *data, wl_proxy *source)
{
    Owner *o = static_cast<Owner *>(data);
    o->cancelled = true;
    destroy(source);
    o->source = nullptr;
}

const SourceListener kSourceListener = {on_send, on_cancelled};

// Drops the pasters that are done or stalled.
void sweep(Owner *o)
{
    int64_t now = now_ms();
    size_t kept = 0;
    for (size_t i = 0; i < o->count; ++i) {
        Paster *p = &o->pasters[i];
        if (p->fd >= 0 && now - p->last_ms >= kStallMs) {
            trace::line("wayland: a paste took nothing for %d ms: dropped", kStallMs);
            close(p->fd);
            p->fd = -1;
        }
        if (p->fd >= 0)
            o->pasters[kept++] = *p;
    }
    o->count = kept;
}

void close_pasters(Owner *o)
{
    for (size_t i = 0; i < o->count; ++i)
        if (o->pasters[i].fd >= 0)
            close(o->pasters[i].fd);
    o->count = 0;
}

// Serves until the source is cancelled (or the device finished) and the
// writes under way are done, or the compositor goes away.
void serve_loop(Owner *o)
{
    for (;;) {
        if ((o->cancelled || o->conn->finished) && o->count == 0)
            return;
        int timeout = -1;
        int64_t now = now_ms();
        for (size_t i = 0; i < o->count; ++i) {
            o->fds[i + 1] = {o->pasters[i].fd, POLLOUT, 0};
            int64_t left = o->pasters[i].last_ms + kStallMs - now;
            left = left < 0 ? 0 : left;
            if (timeout < 0 || left < timeout)
                timeout = static_cast<int>(left);
        }
        size_t polled = o->count;
        // A send among the events may grow both arrays: what they hold
        // stays, but is read through o afresh.
        if (!dispatch_once(o->conn, timeout, o->fds, polled + 1, poll)) {
            close_pasters(o);
            return;
        }
        for (size_t i = 0; i < polled; ++i)
            if (o->pasters[i].fd >= 0 && o->fds[i + 1].revents != 0)
                write_some(o, &o->pasters[i]);
        sweep(o);
    }
}

// A new source offering the text types, made the selection: *source.
bool make_selection(Conn *conn, wl_proxy **source)
{
    if (conn->device == nullptr)
        return false;
    *source = create_data_source(conn->protocol, conn->manager);
    if (*source == nullptr)
        return false;
    for (const char *type : kTextTypes)
        source_offer(*source, type);
    set_selection(conn->device, *source);
    return true;
}

// Makes our source the selection and confirms it. The compositor handles
// requests in order, so once it has answered the round trip after
// set_selection it has acted on it: either our source is the selection, or
// it was refused or already replaced and `cancelled` came first. A paste
// that starts after the copy returned connects afresh and is sent the
// selection as it is then, ours. (A private type offered to mark our own
// offer would tell it apart too, but every paster would see it listed.)
bool take_selection(Owner *o)
{
    o->source = o->conn->source;  // offered before the fork (offer_for_owner), if it was
    o->conn->source = nullptr;
    if (o->source == nullptr && !make_selection(o->conn, &o->source))
        return false;
    add_listener(o->source, &kSourceListener, o);
    return roundtrip(o->conn) && !o->cancelled;
}

// Gives the selection up: destroying our source clears the selection if it
// is still ours, and nobody else's.
void release(Owner *o)
{
    destroy(o->source);
    o->source = nullptr;
    roundtrip(o->conn);
}

// Raises our soft limit of descriptors to the hard one, every paste held
// taking one, and sets how many we may hold: as many as leave the spare
// room free beside the descriptors open now.
void plan_descriptors(Owner *o)
{
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return;  // max_held stays 1
    if (lim.rlim_cur < lim.rlim_max) {
        rlim_t soft = lim.rlim_cur;
        lim.rlim_cur = lim.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0)
            lim.rlim_cur = soft;
    }
    // Ours are few and low, from the detached start: counted below 1024 in
    // one call, every closed one marked invalid.
    struct pollfd probe[1024];
    size_t n = lim.rlim_cur < 1024 ? static_cast<size_t>(lim.rlim_cur) : 1024;
    for (size_t fd = 0; fd < n; ++fd)
        probe[fd] = {static_cast<int>(fd), 0, 0};
    size_t open_now = n;
    if (poll(probe, n, 0) >= 0)
        for (size_t fd = 0; fd < n; ++fd)
            open_now -= (probe[fd].revents & POLLNVAL) ? 1 : 0;
    rlim_t taken = open_now + kSpareDescriptors;
    if (lim.rlim_cur > taken)
        o->max_held = static_cast<size_t>(lim.rlim_cur - taken);
}

}  // namespace

void offer_for_owner(Conn *conn)
{
    // What the socket does not take now the owner sends with its first
    // request.
    if (conn->source == nullptr && make_selection(conn, &conn->source))
        wl_display_flush(conn->display);
}

int run_owner_on(Conn *conn, const unsigned char *text, size_t len, int ready_fd)
{
    // The compositor's socket is found through XDG_RUNTIME_DIR, an absolute
    // path: we need no directory of the caller's, and keep none in use.
    if (chdir("/") != 0) {
        // Staying where we are keeps nothing of ours open there.
    }
    Owner o;
    o.conn = conn;
    o.text = text;
    o.len = len;
    int status = 1;
    // Room for the first pasters, the poll set and our own pipe comes
    // first: serving must not fail once the copy has been reported done.
    bool prepared = make_room(&o) && pipe2(o.bounce, O_NONBLOCK | O_CLOEXEC) == 0;
    plan_descriptors(&o);
    if (!prepared || !take_selection(&o)) {
        trace::line("wayland: %s", !prepared     ? "no room for its pastes"
                                   : o.cancelled ? "the selection was replaced at once"
                                                 : "the selection could not be set");
        close(ready_fd);
    } else if (!posix::report_ready(ready_fd)) {
        trace::line("wayland: the command no longer waits: the selection is given back");
        release(&o);  // nobody waits for us any more: the caller reported failure
    } else {
        trace::line("wayland: the selection set, serving %zu bytes", len);
        posix::map_text_in(text, len);
        serve_loop(&o);
        trace::line("wayland: ended: %s", o.cancelled ? "another program set the selection"
                                          : o.conn->finished
                                              ? "the data device finished"
                                              : "the connection to the compositor broke");
        status = 0;
    }
    destroy(o.source);
    disconnect(conn);
    for (int fd : o.bounce)
        if (fd >= 0)
            close(fd);
    std::free(o.pasters);
    std::free(o.fds);
    return status;
}

int run_owner(const unsigned char *text, size_t len, int ready_fd)
{
    Conn conn;
    if (!connect(&conn)) {
        trace::line("wayland: no connection to the compositor");
        close(ready_fd);
        return 1;
    }
    return run_owner_on(&conn, text, len, ready_fd);
}

}  // namespace wayland

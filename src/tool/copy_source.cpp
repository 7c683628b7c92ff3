#include "copy_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include "posix/pages.h"
#include "posix/write_all.h"
#endif

namespace {

// A read's size: few calls for a large text, and still in the CPU's cache
// when it is scanned for a 0 straight after.
constexpr size_t kPiece = 512 * 1024;

// The least a regular file holds to be read into a memory file: below it,
// malloc'd memory is as fast or faster (measured at 1, 2, 4 and 8 MiB: a
// few tenths of a millisecond the one way at 1 MiB, even at 4, a
// millisecond the other way at 8).
constexpr size_t kMemoryFileFrom = 4 << 20;

// The room a source of unknown size starts with; it doubles from there.
constexpr size_t kFirstRoom = 64 * 1024;

// The longest text a copy places: its size with the terminator counts in
// an int32_t. (What a paste takes is limited apart, and lower.)
constexpr size_t kMaxPlacedText = INT32_MAX - 1;

// The buffer is plain memory from malloc, in 4 KiB pages, measured against
// huge pages and a memory file on the virtual machines dovo is benchmarked
// on, reading 64 MiB from the page cache in a fresh process, 24 times each
// after 4 idle seconds and 30 times back to back. Huge pages take 13 to 24
// ms back to back, but after idle seconds, as a user's copy comes, a third
// of the runs took 54 to 182 ms (the host had taken the free memory back);
// 4 KiB pages took 39 to 58 ms either way, a memory file (memfd) 58 to 143.
// The steady one is the one a user waits on. That was the read alone; a
// copy goes on to fork its owner and exit, which malloc'd memory makes
// dearer by the page tables copied and freed, and a memory file's shared
// mapping does not: from kMemoryFileFrom up the memory file is the faster
// (see read_into_memory_file).

#ifdef __linux__
// Maps in the whole pages of n bytes at buf, about to be read into, in one
// request: reading into fresh memory takes a fault for each page instead,
// 256 at 1 MiB. Measured on the virtual machines dovo is benchmarked on, a
// copy of 1 MiB from a file, interleaved: 0.08 to 0.13 ms faster (of 3.4 to
// 4.8 ms). The pages' own cost stays: a 2 MiB huge page in their place
// (one fault, one entry to copy at the fork) was 0.6 ms faster back to
// back, but after 1.5 idle seconds a quarter to a half of the copies took
// 9 to 18 ms (the host hands fresh huge pages back slowly), where 4 KiB
// pages kept their median of 4.9. A kernel without the request reads as
// before.
void map_in_for_reading(char *buf, size_t n)
{
#ifdef MADV_POPULATE_WRITE
    uintptr_t from, to;
    posix::whole_pages_within(buf, n, &from, &to);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)buf;
    (void)n;
#endif
}
#endif

struct Reader {
    FILE *stream;
    int fd;  // read directly in large pieces; -1: through stdio
};

// Up to n bytes into buf: how many, 0 at the end, -1 on an error.
long long read_piece(Reader *r, char *buf, size_t n)
{
#ifndef _WIN32
    if (r->fd >= 0) {
        ssize_t got;
        while ((got = read(r->fd, buf, n)) < 0 && errno == EINTR) {
        }
        return got;
    }
#endif
    size_t got = std::fread(buf, 1, n, r->stream);
    return got == 0 && std::ferror(r->stream) ? -1 : static_cast<long long>(got);
}

// What is left of the source from where it stands, where it knows (a
// regular file); 0 where it does not.
size_t size_left(int fd)
{
#ifndef _WIN32
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at >= st.st_size)
        return 0;
    return static_cast<size_t>(std::min<uintmax_t>(static_cast<uintmax_t>(st.st_size - at), kMaxPlacedText + 1));
#else
    (void)fd;
    return 0;
#endif
}

#ifdef __linux__
enum class Taken { kDone, kFailed, kNot };

// Reads the rest of the source through one piece, scanned in the cache,
// onto the end of the memory file (where its offset stands), adding what
// it keeps to *len. Once *cut (a 0 was found), what follows is read and
// dropped. False on a read or write error, or a text too long.
bool append_rest(Reader *r, int mfd, char *piece, size_t *len, bool *cut)
{
    for (;;) {
        long long n = read_piece(r, piece, kPiece);
        if (n <= 0)
            return n == 0;
        if (*cut)
            continue;
        const void *zero = std::memchr(piece, 0, static_cast<size_t>(n));
        size_t keep = zero != nullptr ? static_cast<size_t>(static_cast<const char *>(zero) - piece)
                                      : static_cast<size_t>(n);
        if (keep > kMaxPlacedText - *len || !posix::write_all(mfd, piece, keep))
            return false;
        *len += keep;
        *cut = zero != nullptr;
    }
}

// The threads a read of size bytes is shared among: one for every
// kPerThread, no more than the processors the command may run on, nor than
// kMostThreads; below kLeastThreads, one. Measured on the virtual machines
// dovo is benchmarked on, whole copies from the page cache on a private
// Xvfb, interleaved: a thread reading its range into the memory file's
// mapping is slower than one reading through a piece into the file (the
// fresh pages come through faults), so two threads gain nothing; a copy of
// 64 MiB took 66 to 69 ms with one thread through a piece, 47 with 4
// threads, 38 to 40 with 6, 36 to 39 with 8, 43 with 12; at 4 MiB 4
// threads took 0.8 ms less than one, at 6 MiB 6 threads 1.6 ms less. The
// kernel's zeroing of the fresh pages is most of the time, and each thread
// zeroes its own. (Writes into the memory file from several threads do not
// share the work: they take the file's lock in turn.)
constexpr size_t kPerThread = 1 << 20;
constexpr int kLeastThreads = 3;
constexpr int kMostThreads = 6;

int threads_for(size_t size)
{
    cpu_set_t cpus;
    int have = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    int n = std::min(have, static_cast<int>(std::min<size_t>(size / kPerThread, kMostThreads)));
    return n >= kLeastThreads ? n : 1;
}

// One thread's part of the source: len bytes from offset from, read into
// to, and scanned for a 0 piece by piece while each is in the cache.
struct Range {
    int fd;
    char *to;
    off_t from;
    size_t len;
    size_t got;   // what was read: len, unless the file ended first
    size_t zero;  // where in the range its first 0 is; got when it has none
    int error;    // errno of a failed read; 0
};

void *read_range(void *arg)
{
    Range *g = static_cast<Range *>(arg);
    g->zero = SIZE_MAX;
    while (g->got < g->len) {
        ssize_t n = pread(g->fd, g->to + g->got, std::min(kPiece, g->len - g->got),
                          g->from + static_cast<off_t>(g->got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            g->error = errno;
        if (n <= 0)
            break;
        if (g->zero == SIZE_MAX) {
            const void *zero = std::memchr(g->to + g->got, 0, static_cast<size_t>(n));
            if (zero != nullptr)
                g->zero = static_cast<size_t>(static_cast<const char *>(zero) - g->to);
        }
        g->got += static_cast<size_t>(n);
    }
    if (g->zero == SIZE_MAX)
        g->zero = g->got;
    // The pages stay the memory file's; the entries that map them here are
    // dropped now, by each thread for its own range, rather than all of
    // them by one thread at the unmapping (5 to 7 ms at 64 MiB). The owner
    // maps the text in itself.
    madvise(g->to, g->len, MADV_DONTNEED);
    return nullptr;
}

// Reads the size bytes fstat told of, from where the source stands, in
// threads ranges of whole pages straight into the memory file's mapping,
// each range by a thread of its own (by this one where a thread cannot be
// had). The text is what a read from start to end would have kept: it
// ends at the first 0 of the lowest range that has one, or where the first
// range that came up short ended (the file shrank meanwhile: nothing of the
// later ranges is kept). Where the file grew, the rest is read on from the
// old end. The source is left where a read from start to end would have
// left it. *len is the text's length; the mapping, of size + 1 bytes, is
// the caller's to unmap.
bool read_ranges(Reader *r, int mfd, char *map, size_t size, int threads, size_t *len)
{
    const off_t at = lseek(r->fd, 0, SEEK_CUR);
    if (at < 0)
        return false;
    const size_t page = posix::page_size();
    const size_t share = (size + static_cast<size_t>(threads) - 1) / static_cast<size_t>(threads);
    const size_t each = (share + page - 1) / page * page;  // so no more ranges than threads
    Range ranges[kMostThreads];
    pthread_t ids[kMostThreads];
    bool started[kMostThreads] = {};
    int n = 0;
    for (size_t from = 0; from < size; from += each, ++n)
        ranges[n] = Range{r->fd, map + from, at + static_cast<off_t>(from), std::min(each, size - from), 0, 0, 0};
    for (int i = 1; i < n; ++i)
        started[i] = pthread_create(&ids[i], nullptr, read_range, &ranges[i]) == 0;
    read_range(&ranges[0]);
    for (int i = 1; i < n; ++i) {
        if (started[i])
            pthread_join(ids[i], nullptr);
        else
            read_range(&ranges[i]);
    }

    bool cut = false;
    size_t stopped = size;  // where reading from start to end would have stopped
    *len = 0;
    for (int i = 0; i < n && stopped == size; ++i) {
        const Range &g = ranges[i];
        if (g.error != 0) {
            errno = g.error;
            return false;
        }
        if (!cut) {
            *len = static_cast<size_t>(g.from - at) + g.zero;
            cut = g.zero < g.got;
        }
        if (g.got < g.len)
            stopped = static_cast<size_t>(g.from - at) + g.got;
    }
    if (*len > kMaxPlacedText || lseek(r->fd, at + static_cast<off_t>(stopped), SEEK_SET) < 0)
        return false;
    if (stopped < size)
        return true;
    // A file that grew goes on from its old end.
    char *piece = static_cast<char *>(std::malloc(kPiece));
    bool ok = piece != nullptr && lseek(mfd, static_cast<off_t>(*len), SEEK_SET) >= 0 &&
              append_rest(r, mfd, piece, len, &cut);
    std::free(piece);
    return ok;
}

// Reads the source into a memory file, and maps what it kept. kNot, with
// nothing read, where no memory file can be had: the source is then read
// as any other. So too under a limit on the size of the files a process
// writes (ulimit -f), which holds for a memory file as well, and whose
// signal would end the command.
//
// Measured on the virtual machines dovo is benchmarked on, 64 MiB from
// the page cache up to a forked child's start, interleaved, after idle
// seconds: through a piece into a memory file 57 ms (median), into malloc
// 69 ms (the fork copies the page tables of 16384 pages, the exit frees
// them), the kernel's own copy into a memory file (sendfile: copy_file_range
// refuses between two file systems) 83 ms, and 13 ms more for the first
// touch of its mapping. Anonymous memory read by threads is faster still
// to fill, but its page tables are copied at the fork and freed at the
// exit; the memory file's shared mapping is neither. The owner maps the
// text in once it has reported ready (posix::map_text_in), so that no
// paste pays for that touch.
Taken read_into_memory_file(Reader *r, size_t left, CopyText *t)
{
    struct rlimit fsize;
    if (getrlimit(RLIMIT_FSIZE, &fsize) != 0 || fsize.rlim_cur != RLIM_INFINITY)
        return Taken::kNot;
    int mfd = memfd_create("dovo-copy", MFD_CLOEXEC);
    if (mfd < 0)
        return Taken::kNot;
    size_t len = 0;
    bool ok;
    void *map = MAP_FAILED;
    const int threads = threads_for(left);
    if (threads > 1 && ftruncate(mfd, static_cast<off_t>(left + 1)) == 0)
        map = mmap(nullptr, left + 1, PROT_READ | PROT_WRITE, MAP_SHARED, mfd, 0);
    if (map != MAP_FAILED) {
        ok = read_ranges(r, mfd, static_cast<char *>(map), left, threads, &len);
        // Read-only before the owner has it; a text of another length is
        // mapped anew, without the pages of what was not kept.
        if (ok && len == left && mprotect(map, left + 1, PROT_READ) == 0) {
            close(mfd);
            *t = CopyText{static_cast<char *>(map), len, len + 1};
            return Taken::kDone;
        }
        munmap(map, left + 1);
        map = MAP_FAILED;
    } else {
        if (ftruncate(mfd, 0) != 0) {  // empty again where it could not be mapped
            close(mfd);
            return Taken::kNot;
        }
        char *piece = static_cast<char *>(std::malloc(kPiece));
        if (piece == nullptr) {
            close(mfd);
            return Taken::kNot;
        }
        bool cut = false;
        ok = append_rest(r, mfd, piece, &len, &cut);
        std::free(piece);
    }
    // One byte more reads as the terminator.
    if (ok && ftruncate(mfd, static_cast<off_t>(len + 1)) == 0)
        map = mmap(nullptr, len + 1, PROT_READ, MAP_SHARED, mfd, 0);
    close(mfd);  // the mapping keeps the memory
    if (map == MAP_FAILED)
        return Taken::kFailed;
    *t = CopyText{static_cast<char *>(map), len, len + 1};
    return Taken::kDone;
}
#endif

}  // namespace

bool read_copy_source(FILE *stream, CopyText *t)
{
#ifdef _WIN32
    Reader r = {stream, -1};
#else
    Reader r = {stream, fileno(stream)};
#endif
    // Room for what the source holds, a byte more so that the read that
    // finds its end need not grow the buffer, and the terminator.
    size_t left = size_left(r.fd);
#ifdef __linux__
    if (left >= kMemoryFileFrom) {
        Taken taken = read_into_memory_file(&r, left, t);
        if (taken != Taken::kNot)
            return taken == Taken::kDone;
    }
#endif
    size_t room = left != 0 ? left + 2 : kFirstRoom;
    char *buf = static_cast<char *>(std::malloc(room));
#ifdef __linux__
    if (buf != nullptr && left != 0)
        map_in_for_reading(buf, room);
#endif
    char *rest = nullptr;  // after the first 0: what follows, read and dropped
    size_t len = 0;
    bool ok = buf != nullptr;
    while (ok) {
        if (rest == nullptr && room - len < 2) {
            // Grown, not sized anew: a file may grow while it is read.
            size_t bigger = std::min(room * 2, kMaxPlacedText + 2);
            char *p = bigger > room ? static_cast<char *>(std::realloc(buf, bigger)) : nullptr;
            if (p == nullptr) {
                ok = false;
                break;
            }
            buf = p;
            room = bigger;
        }
        char *at = rest != nullptr ? rest : buf + len;
        long long n = read_piece(&r, at, rest != nullptr ? kPiece : std::min(kPiece, room - len - 1));
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (rest != nullptr)
            continue;
        const void *zero = std::memchr(at, 0, static_cast<size_t>(n));
        len += zero != nullptr ? static_cast<size_t>(static_cast<const char *>(zero) - at) : static_cast<size_t>(n);
        if (len > kMaxPlacedText) {
            ok = false;
        } else if (zero != nullptr) {
            rest = static_cast<char *>(std::malloc(kPiece));
            ok = rest != nullptr;
        }
    }
    std::free(rest);
    if (!ok) {
        std::free(buf);
        return false;
    }
    buf[len] = 0;
    *t = CopyText{buf, len, 0};
    return true;
}

#ifdef __linux__
namespace {

// The least a regular file holds to be read beside the connection: that
// of a memory file. Measured on the virtual machines dovo is benchmarked
// on, copies from the page cache, interleaved: from 4 MiB the copy is 0.5
// to 1 ms sooner on X11 and on Wayland; at 1 and 2 MiB, read into malloc'd
// memory, no sooner: timed inside the command, the connection then took
// as much longer as the read beside it saved.
constexpr size_t kBesideFrom = kMemoryFileFrom;

void *read_beside(void *arg)
{
    CopyRead *r = static_cast<CopyRead *>(arg);
    r->ok = read_copy_source(r->stream, &r->text);
    r->error = r->ok ? 0 : errno;
    return nullptr;
}

}  // namespace

bool begin_copy_read(FILE *stream, CopyRead *r)
{
    if (size_left(fileno(stream)) < kBesideFrom)
        return false;
    r->stream = stream;
    return pthread_create(&r->thread, nullptr, read_beside, r) == 0;
}

bool finish_copy_read(CopyRead *r, CopyText *t)
{
    pthread_join(r->thread, nullptr);
    if (!r->ok) {
        errno = r->error;
        return false;
    }
    *t = r->text;
    return true;
}
#endif

void release_copy_text(CopyText *t)
{
#ifdef __linux__
    if (t->mapped != 0) {
        munmap(t->text, t->mapped);
        return;
    }
#endif
    std::free(t->text);
}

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

namespace {

// A read's size: few calls for a large text, and still in the CPU's cache
// when it is scanned for a 0 straight after.
constexpr size_t kPiece = 512 * 1024;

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
// The steady one is the one a user waits on.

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
    size_t room = left != 0 ? left + 2 : kFirstRoom;
    char *buf = static_cast<char *>(std::malloc(room));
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
    *t = CopyText{buf, len};
    return true;
}

#include "paste_output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "clip_stream.h"
#include "posix/pages.h"
#include "posix/write_all.h"
#endif

#include "dovo_main.h"
#include "messages.h"
#include "trace.h"
#include "winutil.h"

namespace {

int failed_paste(FILE *err)
{
    trace::line("paste: no text to be had");
    say_no_clipboard_text(err);
    return DOVO_NO_CLIPBOARD_TEXT;
}

int failed_write(FILE *err)
{
    trace::line("paste: the output did not take the text: %s", std::strerror(errno));
    say_write_failed(err);
    return DOVO_WRITE_FAILED;
}

#ifndef _WIN32

// Where standard output goes, as far as the paste is concerned.
enum class Output {
    FILE_AT_END,  // a regular file written at its end: what was added can be cut off again
    PIPE,
    OTHER,  // a terminal, a device, a socket, a file written in its middle...
};

// *size receives a file's size where it is written at its end.
Output output_kind(int fd, off_t *size)
{
    // Not open for writing, it takes nothing, and a pipe's read end would
    // hand its bytes to vmsplice: the write fails as it always did.
    struct stat st;
    int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || fstat(fd, &st) != 0)
        return Output::OTHER;
    if (S_ISFIFO(st.st_mode))
        return Output::PIPE;
    if (!S_ISREG(st.st_mode))
        return Output::OTHER;
    // Written in its middle (1<>), the text would overwrite what no cut
    // can give back.
    if ((flags & O_APPEND) == 0 && lseek(fd, 0, SEEK_CUR) != st.st_size)
        return Output::OTHER;
    *size = st.st_size;
    return Output::FILE_AT_END;
}

using posix::write_all;

// A pipe's reader is handed the pages of the text themselves: the pipe
// holds them until it is read, and they are never written again.
ssize_t splice_some(int fd, const unsigned char *bytes, size_t n)
{
    struct iovec iov = {const_cast<unsigned char *>(bytes), n};
    ssize_t w = vmsplice(fd, &iov, 1, SPLICE_F_NONBLOCK);
    if (w < 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM))
        return write(fd, bytes, n);  // a system that will not splice: copied
    return w;
}

// Below this a text is copied into the pipe: splicing costs more than it
// saves.
constexpr size_t kSpliceFrom = 256 * 1024;

// A pipe of the default 64 KiB takes each turn of the reader 64 KiB of the
// text, a thousand turns of both processes for 64 MiB; one of 1 MiB, the
// most the system lets any process ask for by default, takes it in
// sixty-four, in half the time. A pipe is only ever made larger, where the
// system allows it; what its reader reads is the same.
constexpr int kPipeSize = 1 << 20;

void enlarge_pipe(int fd)
{
    int now = fcntl(fd, F_GETPIPE_SZ);
    if (now >= 0 && now < kPipeSize)
        fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

// The text collected whole (all or nothing), then into the pipe. The whole
// pages inside the text are spliced and then dropped from our memory
// before it is freed, so that nothing the allocator writes reaches the
// pipe; the parts before and after them, which share pages with the
// allocator's own records, are copied.
int splice_clipboard(int fd, FILE *err)
{
    uint32_t size = 0;
    char *t = clip_get_text(&size);
    if (t == nullptr)
        return failed_paste(err);
    const unsigned char *text = reinterpret_cast<unsigned char *>(t);
    size_t len = size - 1;  // the text up to its first 0 byte
    bool written;
    if (len < kSpliceFrom) {
        written = write_all(fd, text, len);
    } else {
        enlarge_pipe(fd);
        uintptr_t first, end;
        posix::whole_pages_within(text, len, &first, &end);
        const unsigned char *from = reinterpret_cast<const unsigned char *>(first);
        const unsigned char *to = reinterpret_cast<const unsigned char *>(end);
        written = write_all(fd, text, static_cast<size_t>(from - text)) &&
                  write_all(fd, from, static_cast<size_t>(to - from), splice_some) &&
                  write_all(fd, to, static_cast<size_t>(text + len - to));
        madvise(const_cast<unsigned char *>(from), static_cast<size_t>(to - from), MADV_DONTNEED);
    }
    std::free(t);
    if (written)
        trace::line("paste: %zu bytes into a pipe", len);
    return written ? 0 : failed_write(err);
}

// Writes the text into a file as it arrives, up to its first 0 byte; what
// comes after that is taken and not written, since the text must still
// come whole.
class FileSink final : public ClipSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;
    ~FileSink() { std::free(buffer_); }

    unsigned char *room(size_t *n) override
    {
        if (buffer_ == nullptr)
            buffer_ = static_cast<unsigned char *>(std::malloc(kRoom));
        *n = kRoom;
        return buffer_;
    }

    bool took(size_t n) override { return put(buffer_, n); }

    bool put(const unsigned char *bytes, size_t n) override
    {
        if (cut_)
            return true;
        if (const void *zero = std::memchr(bytes, 0, n)) {
            n = static_cast<size_t>(static_cast<const unsigned char *>(zero) - bytes);
            cut_ = true;
        }
        if (!write_all(fd_, bytes, n)) {
            write_failed_ = true;
            return false;
        }
        return true;
    }

    bool write_failed() const { return write_failed_; }

private:
    // The room a pipe's read goes into, whatever the text's size: a quarter
    // of the pipe a source writes into, which stays in the processor's
    // cache between the read and the write (64 MiB went no faster through
    // the whole pipe's 1 MiB).
    static constexpr size_t kRoom = 256 * 1024;

    int fd_;
    unsigned char *buffer_ = nullptr;
    bool cut_ = false;
    bool write_failed_ = false;
};

// The text into a file written at its end, which had size bytes; false
// (and nothing written) where the clipboard hands out whole texts only.
bool stream_into(int fd, off_t size, FILE *err, int *status)
{
    FileSink sink(fd);
    ClipStream result = clip_stream_text(&sink);
    if (result == CLIP_STREAM_UNSUPPORTED)
        return false;
    *status = 0;
    if (result != CLIP_STREAM_WHOLE) {
        // Undone: the file as it stood, and written on from there.
        if (ftruncate(fd, size) != 0 || lseek(fd, size, SEEK_SET) < 0) {
            // Nothing more can be done; the paste has failed either way.
        }
        *status = sink.write_failed() ? failed_write(err) : failed_paste(err);
    }
    if (*status == 0)
        trace::line("paste: into a file, as the text arrived");
    return true;
}

#endif  // !_WIN32

}  // namespace

#ifdef _WIN32
size_t drop_cr_before_lf(char *t, size_t len)
{
    char *w = t;
    for (char *r = t; r != t + len; r++) {
        if (!(r[0] == '\r' && r[1] == '\n'))
            *w++ = *r;
    }
    *w = 0;
    return static_cast<size_t>(w - t);
}
#endif

int print_clipboard(FILE *out, FILE *err)
{
#ifndef _WIN32
    int fd = fileno(out);
    off_t size = 0;
    switch (output_kind(fd, &size)) {
    case Output::FILE_AT_END: {
        int status = 0;
        if (stream_into(fd, size, err, &status))
            return status;
        break;
    }
    case Output::PIPE:
        return splice_clipboard(fd, err);
    case Output::OTHER:
        break;
    }
#endif
    uint32_t size_out = 0;
    char *t = clip_get_text(&size_out);
    if (t == nullptr)
        return failed_paste(err);
    return print_text(t, size_out - 1, out, err);  // the text up to its first 0 byte
}

int print_text(char *t, size_t len, FILE *out, FILE *err)
{
#ifdef _WIN32
    len = drop_cr_before_lf(t, len);
#endif
    fwrite(t, 1, len, out);  // no line end added
    free(t);
    if (fflush(out) != 0 || ferror(out))
        return failed_write(err);
    trace::line("paste: %zu bytes written", len);
    return 0;
}

#include "paste_output.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <pthread.h>
#endif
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

// The room a pipe's read goes into: a quarter of the pipe a source writes
// into, which stays in the processor's cache between the read and the
// write (64 MiB went no faster through the whole pipe's 1 MiB, nor through
// rooms of 512 KiB or 1 MiB once the writer below runs).
constexpr size_t kRoom = 256 * 1024;

#ifdef __linux__
// A large text read into our rooms is written beside its reads: a writer
// thread writes each room the reader has filled while the reader fills the
// next, so that the copy out of the pipe overlaps the copy into the file's
// fresh page cache (64 MiB on Wayland some 10 ms sooner, a fifth). Its start,
// its fresh rooms and its wake-ups cost some 0.5 ms, more than the overlap
// saves below some 8 MiB of text, so it starts only once this much has
// been written the plain way.
constexpr size_t kWriterFrom = 4 << 20;

// The rooms in rotation once the writer runs: one being filled, one being
// written, one ready for either (with two the reader waited, four went no
// faster).
constexpr int kRooms = 3;
#else
constexpr int kRooms = 1;
#endif

// Writes the text into a file as it arrives, up to its first 0 byte; what
// comes after that is taken and not written, since the text must still
// come whole. finish() must be called once the transfer has ended, before
// the file is looked at or cut back.
class FileSink final : public ClipSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;
    ~FileSink()
    {
        finish(false);
        for (unsigned char *r : rooms_)
            std::free(r);
    }

    unsigned char *room(size_t *n) override
    {
        int i = 0;
#ifdef __linux__
        if (threaded_) {
            if (!wait_for_room())
                return nullptr;
            i = static_cast<int>(filled_ % kRooms);
        }
#endif
        if (rooms_[i] == nullptr)
            rooms_[i] = static_cast<unsigned char *>(std::malloc(kRoom));
        *n = kRoom;
        return rooms_[i];
    }

    bool took(size_t n) override
    {
#ifdef __linux__
        if (threaded_) {
            if (!cut_)
                hand_over(cut_at_zero(rooms_[filled_ % kRooms], n));
            return !writer_failed();
        }
        if (!put(rooms_[0], n))
            return false;
        if (written_ > kWriterFrom && !cut_ && start_writer())
            trace::line("paste: the rest written beside the reads, from %zu bytes", written_);
        return true;
#else
        return put(rooms_[0], n);
#endif
    }

    // A reader that hands over its own memory (X11's replies) has the
    // bytes written where they are: copied into rooms for the writer, they
    // went no faster. Once the writer runs, they go through its rooms,
    // behind those before them.
    bool put(const unsigned char *bytes, size_t n) override
    {
#ifdef __linux__
        if (threaded_)
            return ClipSink::put(bytes, n);
#endif
        if (cut_)
            return true;
        n = cut_at_zero(bytes, n);
        if (!write_all(fd_, bytes, n)) {
            failed_write(errno);
            return false;
        }
        written_ += n;
        return true;
    }

    // Ends the writes: those handed over are waited for, or dropped where
    // the transfer failed (the file is cut back anyway). False when one
    // failed, errno then telling why.
    bool finish(bool transfer_whole)
    {
#ifdef __linux__
        if (threaded_) {
            pthread_mutex_lock(&lock_);
            ending_ = true;
            dropping_ = !transfer_whole;
            pthread_cond_signal(&wake_writer_);
            pthread_mutex_unlock(&lock_);
            pthread_join(writer_, nullptr);
            threaded_ = false;
            destroy_sync();
        }
#endif
        (void)transfer_whole;
        if (write_failed_)
            errno = write_errno_;
        return !write_failed_;
    }

private:
    // How many of the n bytes are text: those before a first 0.
    size_t cut_at_zero(const unsigned char *bytes, size_t n)
    {
        if (const void *zero = std::memchr(bytes, 0, n)) {
            n = static_cast<size_t>(static_cast<const unsigned char *>(zero) - bytes);
            cut_ = true;
        }
        return n;
    }

    void failed_write(int e)
    {
        write_failed_ = true;
        write_errno_ = e;
    }

#ifdef __linux__
    // The counters say whose each room is: the writer has those from
    // written_rooms_ up to filled_ (modulo kRooms), the reader the next.
    // Where the thread or its rooms cannot be had, the writes go on the
    // plain way.
    bool start_writer()
    {
        for (int i = 1; i < kRooms; i++) {
            rooms_[i] = static_cast<unsigned char *>(std::malloc(kRoom));
            if (rooms_[i] == nullptr)
                return false;
        }
        pthread_mutex_init(&lock_, nullptr);
        pthread_cond_init(&wake_writer_, nullptr);
        pthread_cond_init(&wake_reader_, nullptr);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64 * 1024);  // write_all needs next to none
        threaded_ = pthread_create(&writer_, &attr, writer_main, this) == 0;
        pthread_attr_destroy(&attr);
        if (!threaded_)
            destroy_sync();
        return threaded_;
    }

    void destroy_sync()
    {
        pthread_cond_destroy(&wake_writer_);
        pthread_cond_destroy(&wake_reader_);
        pthread_mutex_destroy(&lock_);
    }

    // False once a write has failed: the transfer is then broken off.
    bool wait_for_room()
    {
        pthread_mutex_lock(&lock_);
        while (filled_ - written_rooms_ == kRooms && !write_failed_)
            pthread_cond_wait(&wake_reader_, &lock_);
        bool ok = !write_failed_;
        pthread_mutex_unlock(&lock_);
        return ok;
    }

    void hand_over(size_t n)
    {
        pthread_mutex_lock(&lock_);
        lengths_[filled_ % kRooms] = n;
        filled_++;
        pthread_cond_signal(&wake_writer_);
        pthread_mutex_unlock(&lock_);
    }

    bool writer_failed()
    {
        pthread_mutex_lock(&lock_);
        bool f = write_failed_;
        pthread_mutex_unlock(&lock_);
        return f;
    }

    static void *writer_main(void *self)
    {
        static_cast<FileSink *>(self)->write_rooms();
        return nullptr;
    }

    void write_rooms()
    {
        pthread_mutex_lock(&lock_);
        for (;;) {
            while (written_rooms_ == filled_ && !ending_)
                pthread_cond_wait(&wake_writer_, &lock_);
            if (written_rooms_ == filled_ || dropping_)
                break;
            int i = static_cast<int>(written_rooms_ % kRooms);
            size_t n = lengths_[i];
            pthread_mutex_unlock(&lock_);
            bool ok = write_all(fd_, rooms_[i], n);
            int e = errno;
            pthread_mutex_lock(&lock_);
            written_rooms_++;
            if (!ok)
                failed_write(e);
            pthread_cond_signal(&wake_reader_);
            if (!ok)
                break;
        }
        pthread_mutex_unlock(&lock_);
    }
#endif

    int fd_;
    unsigned char *rooms_[kRooms] = {};
    size_t written_ = 0;  // the plain way, before any writer
    bool cut_ = false;
    bool write_failed_ = false;  // the writer's, once it runs: read under lock_ until the join
    int write_errno_ = 0;
#ifdef __linux__
    bool threaded_ = false;
    pthread_t writer_{};
    pthread_mutex_t lock_;        // guards what follows
    pthread_cond_t wake_writer_;  // a room filled, or the end
    pthread_cond_t wake_reader_;  // a room written, or a write failed
    size_t lengths_[kRooms] = {};
    uint64_t filled_ = 0;
    uint64_t written_rooms_ = 0;
    bool ending_ = false;
    bool dropping_ = false;
#endif
};

// The text into a file written at its end, which had size bytes; false
// (and nothing written) where the clipboard hands out whole texts only.
bool stream_into(int fd, off_t size, FILE *err, int *status)
{
    FileSink sink(fd);
    ClipStream result = clip_stream_text(&sink);
    if (result == CLIP_STREAM_UNSUPPORTED)
        return false;
    bool written = sink.finish(result == CLIP_STREAM_WHOLE);
    *status = 0;
    if (result != CLIP_STREAM_WHOLE || !written) {
        int e = errno;
        // Undone: the file as it stood, and written on from there.
        if (ftruncate(fd, size) != 0 || lseek(fd, size, SEEK_SET) < 0) {
            // Nothing more can be done; the paste has failed either way.
        }
        errno = e;
        *status = written ? failed_paste(err) : failed_write(err);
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

// The copy's source read whole and once: every kind of stream gives the
// same text, cut at its first 0, and a failure anywhere fails the read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "copy_source.h"

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <vector>
#endif

using namespace std::string_literals;

namespace {

// The reader's piece, and pieces' edges around it.
constexpr size_t kPiece = 512 * 1024;

std::string with_zero_at(size_t size, size_t at)
{
    std::string s(size, 'x');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i % 23);
    s[at] = 0;
    return s;
}

struct Case {
    const char *what;
    std::string bytes;
    size_t text;  // the text's length: up to the first 0
};

const Case kCases[] = {
    {"empty", "", 0},
    {"short", "hello\n", 6},
    {"a 0 in the first piece", "ab\0cd"s, 2},
    {"a 0 first", "\0rest"s, 0},
    {"a 0 last", "abc\0"s, 3},
    {"no 0, one piece exactly", std::string(kPiece, 'p'), kPiece},
    {"no 0, pieces and a byte", std::string(2 * kPiece + 1, 'q'), 2 * kPiece + 1},
    {"a 0 in a later piece", with_zero_at(3 * kPiece, kPiece + 7), kPiece + 7},
    {"a 0 at a piece's edge", with_zero_at(2 * kPiece, kPiece), kPiece},
    {"3 MiB without a 0", std::string(3 << 20, 'r'), size_t{3} << 20},
    // Large enough for a regular file to go through a memory file.
    {"5 MiB without a 0", std::string(5 << 20, 's'), size_t{5} << 20},
    {"5 MiB, a 0 first", "\0"s + std::string(5 << 20, 't'), 0},
    {"9 MiB, a 0 at a piece's edge", with_zero_at(9 << 20, 8 * kPiece), 8 * kPiece},
    {"9 MiB, a 0 last", with_zero_at(9 << 20, (9 << 20) - 1), (9 << 20) - 1},
};

// Reads f and checks its text against c's bytes from from; t.mapped is
// left in *mapped.
void expect_text(FILE *f, const Case &c, size_t from = 0, size_t *mapped = nullptr)
{
    CopyText t;
    ASSERT_TRUE(read_copy_source(f, &t)) << c.what;
    // From inside the bytes, the text runs to the first 0 after that.
    size_t want = from == 0 ? c.text : std::min(c.bytes.find('\0', from), c.bytes.size()) - from;
    EXPECT_EQ(t.len, want) << c.what << " from " << from;
    EXPECT_EQ(std::string(t.text, t.len), c.bytes.substr(from, want)) << c.what << " from " << from;
    EXPECT_EQ(t.text[t.len], 0) << c.what;
    if (mapped != nullptr)
        *mapped = t.mapped;
    release_copy_text(&t);
}

std::string write_file(const std::string &bytes)
{
    char name[] = "copy_source_XXXXXX";
#ifndef _WIN32
    int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
#else
    _mktemp_s(name, sizeof name);
#endif
    std::ofstream(name, std::ios::binary) << bytes;
    return name;
}

}  // namespace

TEST(CopySource, RegularFiles)
{
    for (const Case &c : kCases) {
        std::string name = write_file(c.bytes);
        FILE *f = std::fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        expect_text(f, c);
        std::fclose(f);
        std::remove(name.c_str());
    }
}

#ifndef _WIN32
// Standard input may stand inside a file, where a program before us left it.
TEST(CopySource, RegularFileFromWhereItStands)
{
    for (const Case &c : kCases) {
        for (size_t from : {size_t{1}, c.bytes.size() / 2, c.bytes.size()}) {
            if (from > c.bytes.size())
                continue;
            std::string name = write_file(c.bytes);
            FILE *f = std::fopen(name.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(lseek(fileno(f), static_cast<off_t>(from), SEEK_SET), static_cast<off_t>(from));
            expect_text(f, c, from);
            std::fclose(f);
            std::remove(name.c_str());
        }
    }
}

#ifdef __linux__
// A large file's text is a copy of its own: what is written to the file
// after the read does not change it, nor does the file's truncation.
TEST(CopySource, LargeFileTextOutlivesTheFile)
{
    const Case c = {"6 MiB", with_zero_at(6 << 20, (6 << 20) - 3), (6 << 20) - 3};
    std::string name = write_file(c.bytes);
    FILE *f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CopyText t;
    ASSERT_TRUE(read_copy_source(f, &t));
    EXPECT_NE(t.mapped, 0u);  // through the memory file
    std::fclose(f);
    std::ofstream(name, std::ios::binary | std::ios::in) << "overwritten";
    ASSERT_EQ(truncate(name.c_str(), 100), 0);
    EXPECT_EQ(t.len, c.text);
    EXPECT_EQ(std::string(t.text, t.len), c.bytes.substr(0, c.text));
    EXPECT_EQ(t.text[t.len], 0);
    release_copy_text(&t);
    std::remove(name.c_str());
}

// Where no memory file can be had, a large file is read as any other, with
// the same text: no descriptor left for one, or a limit on the size of the
// files the process writes (which would end it with SIGXFSZ).
TEST(CopySource, LargeFileWithoutAMemoryFile)
{
    const Case c = {"9 MiB", with_zero_at(9 << 20, 8 * kPiece), 8 * kPiece};
    std::string name = write_file(c.bytes);
    struct Limit {
        const char *what;
        int resource;
        rlim_t to;
    };
    for (const Limit &limit : {Limit{"no descriptor left", RLIMIT_NOFILE, 64},
                               Limit{"a file size limit of 1 MiB", RLIMIT_FSIZE, 1 << 20},
                               Limit{"a file size limit of 1 GiB", RLIMIT_FSIZE, rlim_t{1} << 30}}) {
        FILE *f = std::fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        rlimit was;
        ASSERT_EQ(getrlimit(limit.resource, &was), 0);
        rlimit low = was;
        low.rlim_cur = std::min(limit.to, was.rlim_max);
        ASSERT_EQ(setrlimit(limit.resource, &low), 0);
        std::vector<int> held;  // every descriptor below the lowered limit
        for (int fd; limit.resource == RLIMIT_NOFILE && (fd = dup(fileno(f))) >= 0;)
            held.push_back(fd);
        size_t mapped = 1;
        expect_text(f, c, 0, &mapped);
        for (int fd : held)
            close(fd);
        ASSERT_EQ(setrlimit(limit.resource, &was), 0);
        EXPECT_EQ(mapped, 0u) << limit.what;
        std::fclose(f);
    }
    std::remove(name.c_str());
}

// What the test binary's wrapped calls (linked with --wrap, for the reads
// of one descriptor only) make of a large file: a size other than its
// own, reads that fail from an offset on, and threads that cannot be had.
struct Staged {
    int fd = -1;
    off_t told = -1;       // the size fstat tells; -1: the file's own
    off_t fail_from = -1;  // reads reaching past this fail (EIO); -1: none
    bool no_threads = false;
};
Staged g_staged;

extern "C" {
int __real_fstat(int fd, struct stat *st);
ssize_t __real_pread(int fd, void *buf, size_t n, off_t at);
ssize_t __real_read(int fd, void *buf, size_t n);
int __real_pthread_create(pthread_t *t, const pthread_attr_t *attr, void *(*fn)(void *), void *arg);

int __wrap_fstat(int fd, struct stat *st)
{
    int r = __real_fstat(fd, st);
    if (r == 0 && fd == g_staged.fd && g_staged.told >= 0)
        st->st_size = g_staged.told;
    return r;
}

bool fails_at(int fd, off_t at, size_t n)
{
    return fd == g_staged.fd && g_staged.fail_from >= 0 && n > 0 &&
           at + static_cast<off_t>(n) > g_staged.fail_from;
}

ssize_t __wrap_pread(int fd, void *buf, size_t n, off_t at)
{
    if (fails_at(fd, at, n)) {
        errno = EIO;
        return -1;
    }
    return __real_pread(fd, buf, n, at);
}

ssize_t __wrap_read(int fd, void *buf, size_t n)
{
    if (fd == g_staged.fd && fails_at(fd, lseek(fd, 0, SEEK_CUR), n)) {
        errno = EIO;
        return -1;
    }
    return __real_read(fd, buf, n);
}

int __wrap_pthread_create(pthread_t *t, const pthread_attr_t *attr, void *(*fn)(void *), void *arg)
{
    if (g_staged.no_threads)
        return EAGAIN;
    return __real_pthread_create(t, attr, fn, arg);
}
}  // extern "C"

// Offsets where the ranges of a read shared among threads may meet, and
// the bytes on both sides: the size shared by 3 to 6 threads, in whole
// pages.
std::vector<size_t> range_edges(size_t size)
{
    std::vector<size_t> at;
    for (size_t threads = 3; threads <= 6; ++threads) {
        size_t each = ((size + threads - 1) / threads + 4095) / 4096 * 4096;
        for (size_t edge = each; edge < size; edge += each)
            for (size_t near : {edge - 1, edge, edge + 1})
                if (near < size)
                    at.push_back(near);
    }
    return at;
}

// Large files, read as they would be from start to end: each size around
// the sizes from which a memory file and threads are used, with no 0, a 0
// first, last, in the middle and on every side of every edge of the
// ranges; afterwards the file stands at its end. Once more with no thread
// to be had, where this thread reads every range.
TEST(CopySource, LargeFilesReadInRanges)
{
    for (size_t size : {(size_t{4} << 20) - 1, size_t{4} << 20, (size_t{6} << 20) + 1,
                        (size_t{24} << 20) + 4097}) {
        const std::string bytes = with_zero_at(size + 1, size).substr(0, size);  // no 0
        const std::string name = write_file(bytes);
        int fd = open(name.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::vector<size_t> zeros = {size, 0, size / 2, size - 1};  // size: none
        std::vector<size_t> edges = range_edges(size);
        zeros.insert(zeros.end(), edges.begin(), edges.end());
        for (bool threads : {true, false}) {
            for (size_t zero : zeros) {
                if (zero < size) {
                    ASSERT_EQ(pwrite(fd, "", 1, static_cast<off_t>(zero)), 1);
                }
                FILE *f = std::fopen(name.c_str(), "rb");
                ASSERT_NE(f, nullptr);
                g_staged = Staged{};
                g_staged.no_threads = !threads;
                CopyText t;
                ASSERT_TRUE(read_copy_source(f, &t)) << size << " " << zero;
                g_staged = Staged{};
                EXPECT_EQ(t.len, std::min(zero, size)) << size << " " << zero;
                EXPECT_TRUE(t.len <= size && std::memcmp(t.text, bytes.data(), t.len) == 0) << size << " " << zero;
                EXPECT_EQ(t.text[t.len], 0) << size << " " << zero;
                release_copy_text(&t);
                EXPECT_EQ(lseek(fileno(f), 0, SEEK_CUR), static_cast<off_t>(size)) << size << " " << zero;
                std::fclose(f);
                if (zero < size) {
                    ASSERT_EQ(pwrite(fd, &bytes[zero], 1, static_cast<off_t>(zero)), 1);
                }
            }
        }
        close(fd);
        std::remove(name.c_str());
    }
}

// A file that is not the size fstat told when it is read: shorter (the
// text ends at its end), longer (the rest is read on, up to its end or a
// 0 in it). Either way it is left at its end.
TEST(CopySource, LargeFilesOfAnotherSizeThanTold)
{
    const size_t size = (size_t{9} << 20) + 5;
    struct Told {
        const char *what;
        off_t told;
        size_t zero;  // where the file holds a 0; size: nowhere
    } cases[] = {
        {"shorter by a byte", static_cast<off_t>(size) + 1, size},
        {"shorter by 5 MiB", static_cast<off_t>(size) + (5 << 20), size},
        {"shorter, a 0 before its end", static_cast<off_t>(size) + (5 << 20), size - 10},
        {"longer by a byte", static_cast<off_t>(size) - 1, size},
        {"longer by 5 MiB", static_cast<off_t>(size) - (5 << 20), size},
        {"longer, a 0 in what was not told", static_cast<off_t>(size) - (5 << 20), size - (1 << 20)},
        {"longer, a 0 in what was told", static_cast<off_t>(size) - (5 << 20), 1 << 20},
        {"longer, below the memory file's size", 1 << 20, size},
    };
    for (const Told &t : cases) {
        Case c = {t.what, t.zero < size ? with_zero_at(size, t.zero) : std::string(size, 'g'),
                  std::min(t.zero, size)};
        std::string name = write_file(c.bytes);
        FILE *f = std::fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        g_staged = Staged{};
        g_staged.fd = fileno(f);
        g_staged.told = t.told;
        expect_text(f, c);
        g_staged = Staged{};
        EXPECT_EQ(lseek(fileno(f), 0, SEEK_CUR), static_cast<off_t>(size)) << t.what;
        std::fclose(f);
        std::remove(name.c_str());
    }
}

// A read that fails anywhere in a large file fails the whole read, in the
// first range, the last, on an edge, after a first 0, and with no thread to
// be had.
TEST(CopySource, LargeFileReadErrorsFail)
{
    const size_t size = (size_t{12} << 20) + 3;
    for (bool threads : {true, false}) {
        for (size_t fail : {size_t{0}, size_t{1} << 20, size_t{6} << 20, size / 2, size - 1}) {
            for (size_t zero : {size, size_t{100}}) {
                std::string bytes = zero < size ? with_zero_at(size, zero) : std::string(size, 'e');
                std::string name = write_file(bytes);
                FILE *f = std::fopen(name.c_str(), "rb");
                ASSERT_NE(f, nullptr);
                g_staged = Staged{};
                g_staged.fd = fileno(f);
                g_staged.fail_from = static_cast<off_t>(fail);
                g_staged.no_threads = !threads;
                CopyText t;
                EXPECT_FALSE(read_copy_source(f, &t)) << fail << " " << zero << " " << threads;
                EXPECT_EQ(errno, EIO);
                g_staged = Staged{};
                std::fclose(f);
                std::remove(name.c_str());
            }
        }
    }
}

#endif

// A pipe has no size, and its writer is read to the end: it is not cut off
// at the first 0 (its writes all succeed).
TEST(CopySource, PipesAreReadToTheEnd)
{
    signal(SIGPIPE, SIG_IGN);
    for (const Case &c : kCases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        bool all_written = true;
        std::thread writer([&] {
            for (size_t at = 0; at < c.bytes.size();) {
                ssize_t n = write(fds[1], c.bytes.data() + at, std::min<size_t>(c.bytes.size() - at, 4096 * 3 + 1));
                if (n <= 0) {
                    all_written = false;
                    break;
                }
                at += static_cast<size_t>(n);
            }
            close(fds[1]);
        });
        FILE *f = fdopen(fds[0], "rb");
        ASSERT_NE(f, nullptr);
        expect_text(f, c);
        writer.join();
        EXPECT_TRUE(all_written) << c.what;
        std::fclose(f);
    }
}

// Files whose size says nothing of what they hold: the kernel's own.
TEST(CopySource, FilesWhoseSizeIsNotTheirContent)
{
    for (const char *path : {"/proc/self/cmdline",                          // size 0, more in it
                             "/sys/kernel/mm/transparent_hugepage/enabled"}) {  // 4096, less
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(whole.empty()) << path;
        FILE *f = std::fopen(path, "rb");
        ASSERT_NE(f, nullptr) << path;
        expect_text(f, Case{path, whole, whole.find('\0') == std::string::npos ? whole.size() : whole.find('\0')});
        std::fclose(f);
    }
}

// A read error fails the read, also after a first 0 (whose text would be
// whole): a terminator closed under its reader fails once the bytes it
// held are read.
TEST(CopySource, ReadErrorsFailAnywhere)
{
    for (const std::string &before : {""s, "text"s, "ab\0cd"s, "\0"s + std::string(100000, 'z')}) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios raw;
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < before.size();) {
                ssize_t n = write(slave, before.data() + at, before.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            tcdrain(slave);
            close(slave);
        });
        FILE *f = fdopen(master, "rb");
        ASSERT_NE(f, nullptr);
        CopyText t;
        EXPECT_FALSE(read_copy_source(f, &t)) << before.size();
        writer.join();
        std::fclose(f);
    }
}
#endif

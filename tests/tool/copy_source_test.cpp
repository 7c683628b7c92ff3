// The copy's source read whole and once: every kind of stream gives the
// same text, cut at its first 0, and a failure anywhere fails the read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "copy_source.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

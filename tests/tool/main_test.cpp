// The dovo command, run through dovo_main on the in-memory clipboard.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#endif

#include "alloc_fail.h"
#include "clip_memory.h"
#include "command_line.h"
#include "dovo_main.h"
#include "dovo_usage.h"
#include "winutil.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// What the old clipboard holds before a run that must leave it alone.
const std::string kOld = "old\0"s;

std::string slurp(FILE *f)
{
    std::string s;
    fflush(f);
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

struct Result {
    int status;
    std::string out, err;
};

// Runs the command in a directory of its own, where the tests name their
// files, on a clipboard that holds kOld.
class Dovo : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip_memory::reset();
        clip_memory::preload(kOld);
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("dovo_tool_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    // The test's directory, as an absolute path.
    const fs::path &dir() const { return dir_; }
    void TearDown() override
    {
        fs::current_path(home_);
        fs::remove_all(dir_);
        EXPECT_FALSE(clip_memory::is_open());
        EXPECT_EQ(clip_memory::locks_held(), 0);
        EXPECT_EQ(clip_memory::loose_blocks(), 0);
        clip_memory::reset();
    }

    static void write_file(const std::string &name, const std::string &bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // Runs with these arguments, the given stream as standard input (a
    // temporary file holding `input` when null) and `out` as standard output
    // (a temporary file when null).
    static Result run(std::vector<std::string> args, const std::string &input = "",
                      FILE *in = nullptr, FILE *out = nullptr)
    {
        dovo_test::CommandLine line(std::move(args));

        FILE *own_in = nullptr, *own_out = nullptr;
        if (in == nullptr) {
            in = own_in = tmpfile();
            fwrite(input.data(), 1, input.size(), in);
            rewind(in);
        }
        if (out == nullptr)
            out = own_out = tmpfile();
        FILE *err = tmpfile();
        Result r;
        r.status = dovo_main(line.argc(), line.argv(), in, out, err);
        r.out = own_out ? slurp(own_out) : "";
        r.err = slurp(err);
        for (FILE *f : {own_in, own_out, err})
            if (f)
                fclose(f);
        return r;
    }

    // Each command line copies successfully, silently, placing its bytes.
    struct Copy {
        std::vector<std::string> args;
        std::string stored;
    };
    static void expect_copies(const std::vector<Copy> &cases)
    {
        for (const auto &c : cases) {
            clip_memory::preload(kOld);
            Result r = run(c.args);
            EXPECT_EQ(r.status, 0) << c.args[0];
            EXPECT_EQ(r.out + r.err, "") << c.args[0];
            EXPECT_EQ(clip_memory::block_bytes(), c.stored) << c.args[0];
        }
    }

    static void expect_untouched(const std::string &what)
    {
        EXPECT_EQ(clip_memory::block_bytes(), kOld) << what;
    }

private:
    fs::path home_, dir_;
};

}  // namespace

// The spellings of options that only Windows has: there '/' introduces an
// option as '-' does; on POSIX systems it begins an absolute path.
#ifdef _WIN32
#define SLASH_OPTIONS(...) __VA_ARGS__,
#else
#define SLASH_OPTIONS(...)
#endif

TEST_F(Dovo, UsageGoesToStandardError)
{
    for (const char *a : {SLASH_OPTIONS("/h", "/H", "/?") "-h", "-H", "-?", "-Help", "--h", "--help",
                          "-hxyz"}) {
        Result r = run({a});
        EXPECT_EQ(r.status, 0) << a;
        EXPECT_EQ(r.err, kUsageText) << a;
        EXPECT_EQ(r.out, "") << a;
        expect_untouched(a);
    }
}

TEST_F(Dovo, PrintWritesTheTextAsItIs)
{
    for (const char *a : {SLASH_OPTIONS("/p", "/P") "-p", "-P", "-pxyz", "--p", "--Pq"}) {
        clip_memory::preload("line one\nline two\0"s);
        Result r = run({a});
        EXPECT_EQ(r.status, 0) << a;
        EXPECT_EQ(r.out, "line one\nline two") << a;  // no line end added
        EXPECT_EQ(r.err, "") << a;
    }
    clip_memory::preload("ab\0cd\0"s);
    EXPECT_EQ(run({"-p"}).out, "ab");
    clip_memory::preload("\0"s);
    Result empty = run({"-p"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "");
}

#ifdef _WIN32
// Text-mode output makes each LF a CR LF: CR LF text from other programs
// must not come out with its CRs doubled. The stream here is binary, so
// what it receives is what text mode would expand.
TEST_F(Dovo, PrintDoesNotDoubleCarriageReturns)
{
    clip_memory::preload("a\r\nb\r\rc\r\n\nd\r\0"s);
    Result r = run({"-p"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\nb\r\rc\n\nd\r");
}
#endif

TEST_F(Dovo, PrintWithoutTextFails)
{
    struct { const char *why; void (*set)(bool); } cases[] = {
        {"no text", nullptr},
        {"held by another program", clip_memory::set_held_by_other},
        {"no block", clip_memory::set_fail_get},
        {"lock fails", clip_memory::set_fail_lock},
    };
    for (const auto &c : cases) {
        clip_memory::reset();
        if (c.set) {
            clip_memory::preload(kOld);
            c.set(true);
        }
        Result r = run({"-p"});
        EXPECT_EQ(r.status, -36) << c.why;
        EXPECT_EQ(r.err, "Failed to access clipboard\n") << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        if (c.set)
            c.set(false);
    }
}

TEST_F(Dovo, PrintFailsWhenTheCopyCannotBeAllocated)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    Result r;
    {
        dovo_test::AllocFail fail(1, true);
        r = run({"-p"});
    }
    EXPECT_EQ(r.status, -36);
    EXPECT_EQ(r.err, "Failed to access clipboard\n");
}

// A standard output that does not take the text is a failure, not success.
TEST_F(Dovo, PrintChecksItsWrite)
{
    std::string text(100000, 'x');
    clip_memory::preload(text + '\0');
    write_file("readonly", "");
    FILE *readonly = fopen("readonly", "r");  // writing to it fails
    ASSERT_NE(readonly, nullptr);
    Result r = run({"-p"}, "", nullptr, readonly);
    fclose(readonly);
    EXPECT_EQ(r.status, -37);
    EXPECT_EQ(r.err, "Unable to write stdout\n");
#ifndef _WIN32
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    for (std::string t : {"short"s, text}) {
        clip_memory::preload(t + '\0');
        r = run({"-p"}, "", nullptr, full);
        EXPECT_EQ(r.status, -37) << t.size();
        EXPECT_EQ(r.err, "Unable to write stdout\n");
        clearerr(full);
    }
    clip_memory::preload("\0"s);  // nothing to write: nothing fails
    EXPECT_EQ(run({"-p"}, "", nullptr, full).status, 0);
    fclose(full);
#endif
}

#ifndef _WIN32
// Into a regular file written at its end the text goes as it arrives, up
// to its first 0 byte; a transfer that breaks off leaves the file as it
// stood, and what is written after dovo goes on from there. A file written
// from its middle gets the text only once it has come whole.
TEST_F(Dovo, PrintIntoAFileUndoesAFailedTransfer)
{
    std::string big;
    for (int i = 0; big.size() < 5000; ++i)
        big += std::to_string(i) + ' ';
    // Past the 4 MiB from which the rest is written by another thread,
    // beside the reads.
    std::string huge;
    for (int i = 0; huge.size() < 6'000'000; ++i)
        huge += std::to_string(i) + ' ';
    std::string huge_cut = huge;
    huge_cut[5'000'000] = '\0';
    struct Case {
        const char *name;
        std::string text;  // the clipboard's block
        long breaks_at;    // bytes handed out before the transfer fails; -1: never
        const char *mode;  // fopen's, the file holding `prior` first
        std::string prior;
        long offset;  // where the file is written from, unless it appends
        int status;
        std::string file;  // afterwards, "after" written behind dovo
    };
    const Case cases[] = {
        {"a new file", "hello\0"s, -1, "w", "", 0, 0, "helloafter"},
        {"appended", big + '\0', -1, "a", "before\n", 0, 0, "before\n" + big + "after"},
        {"at the end", big + '\0', -1, "r+", "before\n", 7, 0, "before\n" + big + "after"},
        {"cut at its first 0", "ab\0"s + big, -1, "a", "x", 0, 0, "xabafter"},
        {"no 0 at all", big, -1, "a", "x", 0, 0, "x" + big + "after"},
        {"empty", "\0"s, -1, "a", "x", 0, 0, "xafter"},
        {"broken off, appended", big, 2500, "a", "before\n", 0, -36, "before\nafter"},
        {"broken off at the end", big, 2500, "r+", "before\n", 7, -36, "before\nafter"},
        {"broken off past its first 0", "ab\0"s + big, 2500, "a", "x", 0, -36, "xafter"},
        {"broken off at once", big, 0, "w", "", 0, -36, "after"},
        {"broken off after the last byte", big, static_cast<long>(big.size()), "a", "x", 0, -36,
         "xafter"},
        {"from its middle, whole", "hello\0"s, 2, "r+", "0123456789", 2, 0, "01helloafter"},
        {"large, appended", huge, -1, "a", "before\n", 0, 0, "before\n" + huge + "after"},
        {"large, cut at a late 0", huge_cut, -1, "a", "x", 0, 0,
         "x" + huge.substr(0, 5'000'000) + "after"},
        {"large, broken off late", huge, 5'000'000, "a", "before\n", 0, -36, "before\nafter"},
        {"large, broken off after its late 0", huge_cut, 5'500'000, "r+", "before\n", 7, -36,
         "before\nafter"},
    };
    clip_memory::set_streams(true);
    for (const Case &c : cases) {
        write_file("out", c.prior);
        FILE *out = fopen("out", c.mode);
        ASSERT_NE(out, nullptr);
        fseek(out, c.offset, SEEK_SET);
        clip_memory::preload(c.text);
        clip_memory::set_stream_break(c.breaks_at);
        Result r = run({"-p"}, "", nullptr, out);
        fputs("after", out);
        fclose(out);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.status ? "Failed to access clipboard\n" : "") << c.name;
        std::ifstream in("out", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file) << c.name;
    }
}
#endif

TEST_F(Dovo, BadParameterShowsTheArgumentAsTyped)
{
    for (const char *a : {SLASH_OPTIONS("/", "/x", "/-", "/abs/notes.txt") "--x", "-", "--", "-x",
                          "-1", "--1", "-\t"}) {
        Result r = run({a});
        EXPECT_EQ(r.status, -55) << a;
        EXPECT_EQ(r.err, "Bad parameter: "s + a + "\n") << a;
        EXPECT_EQ(r.out, "");
        expect_untouched(a);
    }
}

// The data is the rest of the argument, or the next argument when nothing
// follows the letter.
TEST_F(Dovo, DataOptionCopiesItsData)
{
    expect_copies({
        {{"-e"}, "\0"s},  // an empty text: a single 0 byte
        {{"-eabc"}, "abc\0"s},
        {{"-Eabc"}, "abc\0"s},
        SLASH_OPTIONS({{"/eabc"}, "abc\0"s}, {{"/e", "slash"}, "slash\0"s})
        {{"--eabc"}, "abc\0"s},
        {{"-e-p"}, "-p\0"s},
        {{"-ehello world\t"}, "hello world\t\0"s},
        {{"-e", "two words"}, "two words\0"s},
        {{"-E", "x", "ignored"}, "x\0"s},
        {{"--e", "after"}, "after\0"s},
        {{"-e", "-p"}, "-p\0"s},
        {{"-e", ""}, "\0"s},
        {{"-eabc", "ignored"}, "abc\0"s},
    });
}

TEST_F(Dovo, StandardInputGoesToTheClipboardWhole)
{
    struct { std::string input, stored; } cases[] = {
        {"hello\n", "hello\n\0"s},
        {"", "\0"s},  // empty input: an empty text
        {"ab\0cd"s, "ab\0"s},  // the text ends at its first 0: the rest is read, not kept
        {std::string(5000, 'q'), std::string(5000, 'q') + '\0'},
    };
    for (const auto &c : cases) {
        clip_memory::preload(kOld);
        Result r = run({}, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(clip_memory::block_bytes(), c.stored);
    }
    EXPECT_EQ(run({"-p"}).out, std::string(5000, 'q'));
}

TEST_F(Dovo, FilesByName)
{
    write_file("notes.txt", "notes\n");
    write_file("-x", "dash x");
    write_file("--x", "dash dash x");
    write_file("a", "file a");
    expect_copies({
        {{"notes.txt"}, "notes\n\0"s},
        {{"./notes.txt"}, "notes\n\0"s},
        {{"---x"}, "dash x\0"s},
        {{"----x"}, "dash dash x\0"s},
        {{"a", "b"}, "file a\0"s},  // only the first argument counts
    });
    write_file("empty", "");
    EXPECT_EQ(run({"empty"}).status, 0);
    EXPECT_EQ(clip_memory::block_bytes(), "\0"s);
}

TEST_F(Dovo, OnlyTheFirstArgumentCounts)
{
    clip_memory::preload("text\0"s);
    Result p = run({"-p", "-x"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "text");
    Result x = run({"-x", "-p"});
    EXPECT_EQ(x.status, -55);
    EXPECT_EQ(x.err, "Bad parameter: -x\n");
}

TEST_F(Dovo, UnreadableFileLeavesTheClipboardAlone)
{
    fs::create_directory("dir");  // opens on POSIX, then fails to read
    for (const char *name : {"missing.txt", "", "dir"}) {
        Result r = run({name});
        EXPECT_EQ(r.status, -55) << name;
        EXPECT_EQ(r.err, "Unable to read file "s + name + "\n") << name;
        EXPECT_EQ(clip_memory::opens(), 0) << name;
        expect_untouched(name);
    }
    Result dashed = run({"---missing"});  // the name as used, after the "--" rule
    EXPECT_EQ(dashed.err, "Unable to read file -missing\n");
}

#ifndef _WIN32
// An argument beginning with '/' is an absolute path, not an option.
TEST_F(Dovo, AbsolutePathsNameFiles)
{
    write_file("notes.txt", "absolute notes\n");
    write_file("e", "file e");
    std::string notes = (dir() / "notes.txt").string();
    std::string e = (dir() / "e").string();
    expect_copies({
        {{notes}, "absolute notes\n\0"s},
        {{notes, "-p"}, "absolute notes\n\0"s},
        {{e}, "file e\0"s},  // not -e with the data of the rest of the path
    });
    clip_memory::preload(kOld);
    for (const char *name : {"/nofile", "/", "/p", "/h", "/?", "/x"}) {
        Result r = run({name});
        EXPECT_EQ(r.status, -55) << name;
        EXPECT_EQ(r.err, "Unable to read file "s + name + "\n") << name;
        EXPECT_EQ(r.out, "") << name;
        expect_untouched(name);
    }
}
#endif

// A stream that fails while it is read is not a short input: the text would
// be cut, so the clipboard is not touched. (The Windows runtime reports no
// error for these streams, so they are POSIX cases.)
#ifndef _WIN32
TEST_F(Dovo, UnreadableStandardInputLeavesTheClipboardAlone)
{
    write_file("wo", "");
    FILE *write_only = fopen("wo", "w");  // reading from it fails
    ASSERT_NE(write_only, nullptr);
    Result r = run({}, "", write_only);
    fclose(write_only);
    EXPECT_EQ(r.status, -64);
    EXPECT_EQ(r.err, "Unable to read stdin\n");
    EXPECT_EQ(clip_memory::opens(), 0);
    expect_untouched("write-only stdin");

    FILE *dir = fopen(".", "r");
    ASSERT_NE(dir, nullptr);
    r = run({}, "", dir);
    fclose(dir);
    EXPECT_EQ(r.status, -64);
    EXPECT_EQ(r.err, "Unable to read stdin\n");
    expect_untouched("directory as stdin");
}
#endif

#ifdef __linux__
// A large file is read while the clipboard is being opened. One that cannot
// be read still fails as unreadable, with its message, whether or not the
// clipboard could be had, and leaves the clipboard as it was; one that is
// read whole is placed, or shows the clipboard's failure in the status.
TEST_F(Dovo, LargeSourceReadWhileTheClipboardOpens)
{
    const std::string big(6 << 20, 'b');
    write_file("big", big);
    for (bool held : {false, true}) {
        const char *what = held ? "held by another program" : "free";
        clip_memory::preload(kOld);
        clip_memory::set_held_by_other(held);
        int fd = open("big", O_WRONLY);  // a regular file of 6 MiB that reads fail on
        ASSERT_GE(fd, 0);
        FILE *write_only = fdopen(fd, "w");
        ASSERT_NE(write_only, nullptr);
        Result r = run({}, "", write_only);
        fclose(write_only);
        EXPECT_EQ(r.status, -64) << what;
        EXPECT_EQ(r.out + r.err, "Unable to read stdin\n") << what;
        expect_untouched(what);

        r = run({"big"});
        clip_memory::set_held_by_other(false);
        EXPECT_EQ(r.status, held ? CLIP_SET_TEXT_NOT_OPENED : 0) << what;
        EXPECT_EQ(r.out + r.err, "") << what;
        if (held)
            expect_untouched(what);
        else
            EXPECT_TRUE(clip_memory::block_bytes() == big + '\0') << what;
    }
}
#endif

// Every allocation of a copy can fail: the read failing reports the source,
// the clipboard's block failing shows only in the status
// (CLIP_SET_TEXT_NOT_PLACED), and nothing is left behind.
TEST_F(Dovo, CopiesUnderAllocationFailure)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    write_file("src", "from file");
    struct {
        std::vector<std::string> args;
        std::string stored;
        const char *read_err;
        int read_status;
    } modes[] = {
        {{}, "from stdin\0"s, "Unable to read stdin\n", -64},
        {{"src"}, "from file\0"s, "Unable to read file src\n", -55},
        {{"-edata"}, "data\0"s, nullptr, 0},
    };
    for (const auto &m : modes) {
        long points = dovo_test::for_each_alloc_failure([&](long nth) {
            clip_memory::preload(kOld);
            Result r;
            bool fired;
            {
                dovo_test::AllocFail fail(nth);
                r = run(m.args, "from stdin");
                fail.stop();
                fired = fail.fired();
            }
            if (!fired) {
                EXPECT_EQ(r.status, 0);
            }
            if (r.status == 0) {  // a failure the storage could work around
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(clip_memory::block_bytes(), m.stored);
            } else if (r.status == CLIP_SET_TEXT_NOT_PLACED) {
                EXPECT_EQ(r.err, "");
                EXPECT_FALSE(clip_memory::has_text());
            } else {
                EXPECT_NE(m.read_err, nullptr) << nth;
                EXPECT_EQ(r.status, m.read_status) << nth;
                EXPECT_EQ(r.err, m.read_err ? m.read_err : "") << nth;
                expect_untouched("read failed");
            }
            EXPECT_EQ(clip_memory::loose_blocks(), 0);
            return fired;
        });
        EXPECT_GT(points, 1);
    }
}

TEST_F(Dovo, ClipboardFailuresShowOnlyInTheStatus)
{
    write_file("src", "text");
    struct { void (*set)(bool); int status; bool emptied; } failures[] = {
        {clip_memory::set_held_by_other, CLIP_SET_TEXT_NOT_OPENED, false},
        {clip_memory::set_fail_alloc, CLIP_SET_TEXT_NOT_PLACED, true},
        {clip_memory::set_fail_lock, CLIP_SET_TEXT_NOT_PLACED, true},
        {clip_memory::set_refuse_data, CLIP_SET_TEXT_NOT_PLACED, true},
    };
    for (const auto &f : failures) {
        for (std::vector<std::string> args : {std::vector<std::string>{}, {"src"}, {"-edata"}}) {
            clip_memory::preload(kOld);
            f.set(true);
            Result r = run(args, "stdin text");
            f.set(false);
            EXPECT_EQ(r.status, f.status);
            EXPECT_EQ(r.out + r.err, "");
            if (f.emptied) {
                EXPECT_FALSE(clip_memory::has_text());
            } else {
                expect_untouched("held by another program");
            }
        }
    }
}

#ifdef __GLIBC__
namespace {

// A source that notes whether the clipboard was open while it was read.
struct Watched {
    std::string bytes;
    size_t pos = 0;
    bool read_while_open = false;
};

ssize_t watched_read(void *cookie, char *buf, size_t n)
{
    auto *w = static_cast<Watched *>(cookie);
    w->read_while_open |= clip_memory::is_open();
    size_t k = std::min(n, w->bytes.size() - w->pos);
    w->bytes.copy(buf, k, w->pos);
    w->pos += k;
    return static_cast<ssize_t>(k);
}

}  // namespace

TEST_F(Dovo, SourceIsReadWholeBeforeTheClipboardOpens)
{
    Watched w;
    w.bytes = std::string(70000, 'w');
    cookie_io_functions_t io = {watched_read, nullptr, nullptr, nullptr};
    FILE *in = fopencookie(&w, "r", io);
    ASSERT_NE(in, nullptr);
    Result r = run({}, "", in);
    fclose(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(w.read_while_open);
    EXPECT_EQ(clip_memory::block_bytes(), w.bytes + '\0');
}
#endif

/*
 * Tests the path functions of winutil.h, first as pure text and then against a real directory
 * tree. The text tests run tables of inputs through the functions and hand each result to one
 * helper, which copies and frees it, so that null results and strings are compared the same way.
 * The file system tests share a fixture that owns a fresh temporary directory; they check each
 * return code and also look at the disk through std::filesystem. Two tests repeat the calls with a
 * failing allocation, checking that the result is null or the bad-path value and, on disk, that
 * nothing changed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "alloc_fail.h"
#include "winutil.h"

using dovo_test::AllocFail;
using dovo_test::for_each_alloc_failure;

namespace fs = std::filesystem;

// Callers compare with the numbers themselves: they never change.
static_assert(PATH_MAKE_DIR_BAD_PATH == -64 && PATH_MAKE_DIR_FAILED == -67);
static_assert(PATH_REMOVE_DIR_BAD_PATH == -76 && PATH_REMOVE_DIR_FAILED == -79);
static_assert(PATH_DELETE_FILE_BAD_PATH == -86 && PATH_DELETE_FILE_FAILED == -89);

namespace {

// Takes over a returned path: its text, or "(null)" for a null result.
std::string take(char *p)
{
    // Building a std::string from a null pointer is undefined, hence the test first. The text is
    // copied before the free below, which accepts null as well.
    std::string s = p ? std::string(p) : std::string("(null)");
    free(p);
    return s;
}

// Matches what take() gives for null, so a table can list a refusal as an ordinary expected
// string.
const char *const null_text = "(null)";

}  // namespace

TEST(PathCheck, SlashesBecomeBackslashesAndReservedCharactersGiveNull)
{
    // In the row with odd bytes, the space after \xff ends the hex escape; without it the b would
    // be read as another hex digit.
    struct { const char *path; const char *want; } cases[] = {
        {"a/b/c", "a\\b\\c"},
        {"", ""},
        {"D:", "D:"},
        {"D:\\x", "D:\\x"},
        {"D:/x", "D:\\x"},
        {"\\\\server/share", "\\\\server\\share"},
        {"a//b\\\\c", "a\\\\b\\\\c"},          // repeated separators are kept
        {" a\t\x01\x7f\x80\xff b", " a\t\x01\x7f\x80\xff b"},  // any other byte is kept
        {"con", "con"},
        {":x", null_text},
        {"ab:", null_text},
        {"a:b:c", null_text},
        {"D::", null_text},
        {"a*b", null_text},
        {"a?b", null_text},
        {"a\"b", null_text},
        {"a<b", null_text},
        {"a>b", null_text},
        {"a|b", null_text},
        {"*", null_text},
        {"D:\\dir\\file|", null_text},
    };
    for (auto c : cases) {
        // The copy is writable and exactly as long as the text with its terminator, one byte for
        // "". A function that converts in place would therefore alter this buffer, and the
        // comparison with c.path would show it.
        std::vector<char> input(c.path, c.path + strlen(c.path) + 1);
        char *got = path_check(input.data());
        // The result has to be an allocation of its own because take() frees it. The pointers are
        // compared first, while got is still valid.
        EXPECT_NE(got, input.data());
        EXPECT_EQ(take(got), c.want) << "path \"" << c.path << "\"";
        EXPECT_STREQ(input.data(), c.path) << "the argument was changed";
    }
    EXPECT_EQ(path_check(nullptr), nullptr);
}

namespace {

struct JoinCase { const char *dir, *name, *want; };

// Both join functions have the signature of the parameter, so their tables share this loop. A row
// may hold null for dir or name.
void expect_joins(char *(*join)(const char *, const char *), std::initializer_list<JoinCase> cases)
{
    for (auto c : cases)
        EXPECT_EQ(take(join(c.dir, c.name)), c.want)
            << "dir " << (c.dir ? c.dir : "NULL") << ", name " << (c.name ? c.name : "NULL");
}

}  // namespace

TEST(PathJoin, OneSeparatorBetweenDirAndNameAndTheResultChecked)
{
    // The check applies to the joined text, not to the parts: a colon passes only at index 1. An
    // empty dir adds no separator, so "D:x" keeps its colon there, while "a" turns it into
    // "a\D:x". An empty name is valid and leaves the final separator, but a null name gives null
    // whatever dir is.
    expect_joins(path_join, {
        {nullptr, "x", "x"},
        {"", "x", "x"},
        {"D:", "x", "D:\\x"},
        {"D:\\", "x", "D:\\x"},
        {"a", "b", "a\\b"},
        {"a\\", "x", "a\\x"},                  // no separator after a final one
        {"a/", "x", "a\\x"},
        {"a\\\\", "x", "a\\\\x"},
        {"a", "\\x", "a\\\\x"},                // a leading separator in name stays
        {"a", "/x", "a\\\\x"},
        {"a/b", "c/d", "a\\b\\c\\d"},
        {"a", "", "a\\"},
        {"", "", ""},
        {nullptr, "D:x", "D:x"},               // a drive only after an empty dir
        {"", "D:/x", "D:\\x"},
        {"a", "D:x", null_text},               // ':' at index 3
        {"D", ":x", null_text},                // ':' at index 2
        {"a", nullptr, null_text},
        {nullptr, nullptr, null_text},
        {"a*", "b", null_text},
        {"a", "b?", null_text},
        {"a|b", "c", null_text},
    });
}

TEST(PathJoinLower, JoinsAndLowersOnlyAsciiLetters)
{
    // The characters @ [ ` { stand directly before and after A-Z and a-z. Lowering by setting bit
    // 0x20 without a range check would turn @ into ` and [ into {. Likewise \xC4 would become \xE4
    // under a Latin-1 tolower, so the row of high bytes rules out locale-dependent lowering.
    expect_joins(path_join_lower, {
        {"DIR", "File.TXT", "dir\\file.txt"},
        {"D:/A", "B", "d:\\a\\b"},
        {nullptr, "ABCXYZ", "abcxyz"},
        {"@[`{", "]^_~", "@[`{\\]^_~"},        // neighbours of the letters stay
        {"\xC4\xD6", "\xDC\xE4", "\xC4\xD6\\\xDC\xE4"},  // bytes of 128 and above stay
        {"DIR", nullptr, null_text},
        {"DIR", "A*", null_text},
        {"A", "D:X", null_text},
    });
}

// Every allocation failure gives null; the sanitizer build catches an
// intermediate text left behind.
TEST(PathText, AllocationFailureGivesNull)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // Lambdas without captures convert to plain function pointers, which lets functions with
    // different parameters share one table.
    struct { const char *what; char *(*call)(); const char *want; long min_points; } cases[] = {
        {"check", [] { return path_check("a/b"); }, "a\\b", 1},
        // the joined text and its checked copy
        {"join", [] { return path_join("a/", "b"); }, "a\\b", 2},
        {"join_lower", [] { return path_join_lower("A", "B"); }, "a\\b", 2},
    };
    for (auto c : cases) {
        long points = for_each_alloc_failure([&](long nth) {
            AllocFail fail(nth);
            char *got = c.call();
            // The injection ends before take() and the assertion run, so their own allocations are
            // not part of what is tested.
            fail.stop();
            EXPECT_EQ(take(got), fail.fired() ? null_text : c.want) << c.what << ", nth " << nth;
            return fail.fired();
        });
        // Without a lower bound the test would also pass if no allocation had ever been made to
        // fail.
        EXPECT_GE(points, c.min_points) << c.what;
    }
}

namespace {

// A new, empty directory for one test, in native form; "" on failure.
std::string make_temp_dir()
{
    // The error_code form reports failure without throwing; the empty result then fails the
    // fixture's SetUp.
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec)
        return "";
#ifdef _WIN32
    // The process id keeps concurrent runs apart, and the counter steps over directories that are
    // already there.
    std::string stem = (tmp / ("dovo-path-" + std::to_string(_getpid()) + "-")).string();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string dir = stem + std::to_string(attempt);
        // _mkdir fails on an existing name, so success proves that the directory is new, with no
        // separate existence check.
        if (_mkdir(dir.c_str()) == 0)
            return dir;
    }
    return "";
#else
    std::string tmpl = (tmp / "dovo-path-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated
    // buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : "";
#endif
}

std::string with_separator(std::string s, char from, char to)
{
    for (char &c : s)
        if (c == from)
            c = to;
    return s;
}

bool write_file(const fs::path &p)
{
    FILE *f = fopen(p.string().c_str(), "w");
    if (f == nullptr)
        return false;
    bool ok = fputs("test text\n", f) >= 0;
    // fclose stands on the left of && so that the file is closed even after a failed write. Its
    // result counts too, since buffered text may only reach the disk here.
    return fclose(f) == 0 && ok;
}

}  // namespace

// Each test gets its own temporary directory, removed afterwards.
class PathFs : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = make_temp_dir();
        ASSERT_FALSE(root_.empty()) << "no temporary directory";
        // The root becomes the dir argument of the later calls. If its own name held a reserved
        // character, they would all be refused for a reason unrelated to the case. TearDown still
        // runs after this failure and removes the directory.
        ASSERT_EQ(take(path_check(root_.c_str())), with_separator(root_, '/', '\\'))
            << "the temporary directory's name is no usable path";
    }

    void TearDown() override
    {
        if (root_.empty())
            return;
        std::error_code ec;
        fs::remove_all(root_, ec);
        EXPECT_FALSE(ec) << "could not remove " << root_;
    }

    // Takes '/' in rel on either platform, and finds files without going through the functions
    // under test.
    fs::path at(const char *rel) const { return fs::path(root_) / rel; }

    std::string root_;
};

// The steps build on each other: "sub" must exist before "sub\inner" can be made, and can be
// removed only after it.
TEST_F(PathFs, MakeAndRemoveDirectories)
{
    const char *dir = root_.c_str();
    EXPECT_EQ(path_make_dir(dir, "sub"), 0);
    EXPECT_TRUE(fs::is_directory(at("sub")));
    EXPECT_EQ(path_make_dir(dir, "sub"), PATH_MAKE_DIR_FAILED);  // exists already
    EXPECT_EQ(path_make_dir(dir, "sub\\inner"), 0);  // a separator inside name
    EXPECT_TRUE(fs::is_directory(at("sub/inner")));
    EXPECT_EQ(path_make_dir(dir, "missing\\x"), PATH_MAKE_DIR_FAILED);  // no parent
    EXPECT_FALSE(fs::exists(at("missing")));

    EXPECT_EQ(path_remove_dir(dir, "sub"), PATH_REMOVE_DIR_FAILED);  // not empty
    EXPECT_TRUE(fs::is_directory(at("sub/inner")));
    EXPECT_EQ(path_remove_dir(dir, "sub/inner"), 0);
    EXPECT_EQ(path_remove_dir(dir, "sub"), 0);
    EXPECT_FALSE(fs::exists(at("sub")));
    EXPECT_EQ(path_remove_dir(dir, "sub"), PATH_REMOVE_DIR_FAILED);  // gone
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(PathFs, BothSlashFormsReachTheSameDirectory)
{
    std::string slashes = with_separator(root_, '\\', '/');
    std::string backslashes = with_separator(root_, '/', '\\');

    EXPECT_EQ(path_make_dir(slashes.c_str(), "d"), 0);
    EXPECT_TRUE(fs::is_directory(at("d")));
    // Failure is the proof that both spellings meet. Where '\' is an ordinary character, an
    // unconverted path would be a single new name in the working directory, and the call would
    // succeed.
    EXPECT_EQ(path_make_dir(backslashes.c_str(), "d"), PATH_MAKE_DIR_FAILED);
    EXPECT_EQ(path_make_dir(backslashes.c_str(), "d\\e"), 0);
    EXPECT_TRUE(fs::is_directory(at("d/e")));
    EXPECT_EQ(path_remove_dir(slashes.c_str(), "d\\e"), 0);
    EXPECT_EQ(path_remove_dir(backslashes.c_str(), "d/"), 0);
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(PathFs, DeleteFiles)
{
    const char *dir = root_.c_str();
    ASSERT_TRUE(write_file(at("f.txt")));
    EXPECT_EQ(path_delete_file(dir, "f.txt"), 0);
    EXPECT_FALSE(fs::exists(at("f.txt")));
    EXPECT_EQ(path_delete_file(dir, "f.txt"), PATH_DELETE_FILE_FAILED);  // does not exist

    ASSERT_TRUE(fs::create_directory(at("sub")));
    ASSERT_TRUE(write_file(at("sub/g.txt")));
    // Only the file may go; its parent directory has to survive.
    std::string backslashes = with_separator(root_, '/', '\\');
    EXPECT_EQ(path_delete_file(backslashes.c_str(), "sub\\g.txt"), 0);
    EXPECT_FALSE(fs::exists(at("sub/g.txt")));
    EXPECT_TRUE(fs::is_directory(at("sub")));
}

TEST_F(PathFs, RefusedPathsMakeNoCall)
{
    const char *dir = root_.c_str();
    // Each refusal must give the function's own BAD_PATH value, distinct from the FAILED value of
    // an attempted call. "D:x" is refused because the root in front moves its colon past index 1.
    struct { int (*fn)(const char *, const char *); const char *name; int want; } cases[] = {
        {path_make_dir, "a*b", PATH_MAKE_DIR_BAD_PATH},
        {path_make_dir, nullptr, PATH_MAKE_DIR_BAD_PATH},
        {path_make_dir, "D:x", PATH_MAKE_DIR_BAD_PATH},
        {path_remove_dir, "a?b", PATH_REMOVE_DIR_BAD_PATH},
        {path_remove_dir, nullptr, PATH_REMOVE_DIR_BAD_PATH},
        {path_delete_file, "a|b", PATH_DELETE_FILE_BAD_PATH},
        {path_delete_file, nullptr, PATH_DELETE_FILE_BAD_PATH},
        {path_delete_file, "x:y", PATH_DELETE_FILE_BAD_PATH},
    };
    for (auto c : cases)
        EXPECT_EQ(c.fn(dir, c.name), c.want) << (c.name ? c.name : "NULL");
    EXPECT_TRUE(fs::is_empty(root_)) << "something was created";

#ifndef _WIN32
    // Here such names can exist, so a refusal is seen to leave them alone.
    ASSERT_EQ(mkdir(at("a*b").c_str(), 0777), 0);
    // Both targets could really be removed, the directory being empty, so a call that skipped the
    // check would succeed and be noticed.
    ASSERT_TRUE(write_file(at("f?")));
    EXPECT_EQ(path_remove_dir(dir, "a*b"), PATH_REMOVE_DIR_BAD_PATH);
    EXPECT_EQ(path_delete_file(dir, "f?"), PATH_DELETE_FILE_BAD_PATH);
    EXPECT_TRUE(fs::is_directory(at("a*b")));
    EXPECT_TRUE(fs::exists(at("f?")));
#endif
}

#ifndef _WIN32
TEST_F(PathFs, NewDirectoriesTakeTheUmask)
{
    // The mask belongs to the whole process, so it is restored before any assertion can leave the
    // test. A request for 0777 under mask 027 leaves 0777 & ~027 = 0750.
    mode_t old = umask(027);
    int rc = path_make_dir(root_.c_str(), "m");
    umask(old);
    ASSERT_EQ(rc, 0);
    struct stat st;
    ASSERT_EQ(stat(at("m").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}
#endif

// Out of memory the functions give their first error value and touch
// nothing; every intermediate text is released (the sanitizer build checks).
TEST_F(PathFs, AllocationFailureMakesNoCall)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // The state the target needs for the call to succeed: absent for making, present for removing
    // or deleting.
    enum Before { nothing, a_dir, a_file };
    struct { const char *what; int (*fn)(const char *, const char *); int bad; Before before; } cases[] = {
        {"make_dir", path_make_dir, PATH_MAKE_DIR_BAD_PATH, nothing},
        {"remove_dir", path_remove_dir, PATH_REMOVE_DIR_BAD_PATH, a_dir},
        {"delete_file", path_delete_file, PATH_DELETE_FILE_BAD_PATH, a_file},
    };
    const fs::path target = at("t");
    for (auto c : cases) {
        long points = for_each_alloc_failure([&](long nth) {
            // The target is set up anew in each round, before the injection starts, so that only
            // the tested call can hit the failure.
            if (c.before == a_dir) {
                EXPECT_TRUE(fs::create_directory(target));
            } else if (c.before == a_file) {
                EXPECT_TRUE(write_file(target));
            }
            AllocFail fail(nth);
            int rc = c.fn(root_.c_str(), "t");
            fail.stop();
            bool existed = c.before != nothing;
            if (fail.fired()) {
                EXPECT_EQ(rc, c.bad) << c.what << ", nth " << nth;
                // After a failed allocation the target is as it was; after a full run its
                // existence has flipped, so make_dir has created it and the other two have removed
                // it.
                EXPECT_EQ(fs::exists(target), existed) << c.what << ", nth " << nth;
            } else {
                EXPECT_EQ(rc, 0) << c.what;
                EXPECT_EQ(fs::exists(target), !existed) << c.what;
            }
            std::error_code ec;
            // Clears whatever this round left so that the next starts from nothing. A target
            // already gone is no error here.
            fs::remove(target, ec);
            return fail.fired();
        });
        EXPECT_GE(points, 2) << c.what;   // the joined text and its checked copy at least
    }
}

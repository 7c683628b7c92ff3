/*
 * Checks the functions that fill a string from a caller's reader: dstr_read and dstr_read_append
 * ask for blocks of growing size, while dstr_gets and dstr_gets_append take one byte at a time up
 * to a terminator. Test readers serve prepared bytes and record what was asked of them, so request
 * sizes and call counts are compared along with text and capacity. Other tests break the reader,
 * the arguments or the allocator on purpose and check what the destination then holds. Where a
 * test holds an AllocFail itself, it ends it before looking at the string.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_testing.h"
#include "test_reader.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

using dovo_test::AllocFail;
using dovo_test::Failing;
using dovo_test::for_each_alloc_failure;
using dovo_test::make;
using dovo_test::pattern;
using dovo_test::make_cap;
using dovo_test::Snapshot;
using dovo_test::Points;
using dovo_test::str;
using dovo_test::sweep_make;
using dovo_test::TestCharReader;
using dovo_test::TestReader;

TEST(Read, RequestSizesAndCapacities)
{
    // Each request equals the bytes read so far, but at least 16 and at most 1024, and the
    // capacity must hold length, request and terminator before the reader is called. For 16 bytes
    // the first request is filled, so a second of 16 follows: 16 + 16 + 1 = 33 takes the capacity
    // from 32 to 64. A request that is not filled ends the read.
    struct Case {
        size_t size;
        std::vector<size_t> asked;
        int32_t capacity;
    } cases[] = {
        {0, {16}, 32},
        {15, {16}, 32},
        {16, {16, 16}, 64},
        {1023, {16, 16, 32, 64, 128, 256, 512}, 2048},
        {1024, {16, 16, 32, 64, 128, 256, 512, 1024}, 4096},
        {3000, {16, 16, 32, 64, 128, 256, 512, 1024, 1024}, 4096},
        {4096, {16, 16, 32, 64, 128, 256, 512, 1024, 1024, 1024, 1024}, 8192},
    };
    for (const Case &c : cases) {
        TestReader r(pattern(c.size));
        DStr *s = dstr_read(TestReader::read, &r);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(dovo_test::valid(s));
        EXPECT_EQ(str(s), r.source) << c.size;
        EXPECT_EQ(r.asked, c.asked) << c.size;
        EXPECT_EQ(s->capacity, c.capacity) << c.size;
        dstr_destroy(s);
    }
}

// glibc grows a large block by remapping its pages, so a GiB that nobody
// writes costs address space only. The sanitizers, memcheck and the
// Windows heap copy the block on each growth and would fill the GiB.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define DOVO_GROWS_WITHOUT_COPYING 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef DOVO_GROWS_WITHOUT_COPYING
#endif
#endif
#endif

// The largest string a read makes is 2^30 - 1025 bytes, just under 1 GiB:
// each request of 1024 bytes needs room for itself and a terminator, and
// no capacity reaches 2^31. The reader stores nothing in the buffer.
TEST(Read, LargestSourceIsJustUnderOneGiB)
{
#ifndef DOVO_GROWS_WITHOUT_COPYING
    GTEST_SKIP() << "this allocator copies on growth: a GiB of memory";
#else
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "memcheck copies on growth: a GiB of memory";
#endif
    struct Source {
        size_t left;
        // Counts left down in bytes but returns whole items, as fread does. The buffer argument is
        // unnamed because nothing is stored.
        static size_t read(void *, size_t size, size_t count, void *parm)
        {
            auto *src = static_cast<Source *>(parm);
            size_t n = std::min(count * size, src->left);
            src->left -= n;
            return n / size;
        }
    };
    // At length 2^30 - 2048 a request of 1024 needs 2^30 - 1023 bytes and still fits. If it yields
    // 1023, the read ends here at 2^30 - 1025. If it is filled, the next request needs 2^30 + 1
    // bytes, which would call for a capacity of 2^31.
    const size_t largest = (size_t{1} << 30) - 1025;
    Source fits{largest};
    DStr *s = dstr_read(Source::read, &fits);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, static_cast<int32_t>(largest));
    EXPECT_EQ(s->capacity, 1 << 30);
    EXPECT_EQ(s->data[s->length], 0);
    dstr_destroy(s);

    Source one_more{largest + 1};  // fills the last request: the next has no room
    EXPECT_EQ(dstr_read(Source::read, &one_more), nullptr);
    // The source was drained before the failure, so a null result here means that all the bytes
    // read are lost.
    EXPECT_EQ(one_more.left, 0u);
#endif
}

TEST(Read, ShortBlockEndsTheSource)
{
    // A short answer is final even with 79 bytes left: the string has 16 + 5 = 21 bytes and no
    // third request is made.
    TestReader r(pattern(100));
    r.script = {-1, 5};  // 16, then 5 of the 16 asked
    DStr *s = dstr_read(TestReader::read, &r);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(str(s), pattern(21));
    EXPECT_EQ(r.asked.size(), 2u);
    dstr_destroy(s);
}

TEST(ReadAppend, KeepsExistingContentAndStartsAt16)
{
    auto s = make("hello");
    TestReader r(pattern(200));
    ASSERT_EQ(dstr_read_append(s.get(), TestReader::read, &r), DSTR_OK);
    // The existing 5 bytes count towards the request size: after the first 16 the length is 21, so
    // 21 is asked for, then 42 and 84. That makes 163 bytes read, and the request for 168 gets the
    // last 37 and ends the read.
    EXPECT_EQ(str(s.get()), "hello" + pattern(200));
    // goal 21, then doubling: 42, 84, 168, 336.
    EXPECT_EQ(r.asked, (std::vector<size_t>{16, 21, 42, 84, 168}));
    EXPECT_TRUE(dovo_test::valid(s.get()));
}

TEST(ReadAppend, ReaderOverrunIsAnError)
{
    auto s = make("ab");
    TestReader r(pattern(40));
    r.script = {};
    // First call behaves, the second claims more than it was asked for.
    ASSERT_EQ(dstr_read_append(s.get(), TestReader::read, &r), DSTR_OK);
    auto t = make("xy");
    TestReader bad(pattern(40));
    // A count above the request is an error and none of it is added: the length stays 2 and the
    // terminator is in place, whatever the reader wrote behind the text.
    bad.overrun = 1;
    EXPECT_EQ(dstr_read_append(t.get(), TestReader::read, &bad), DSTR_ERR);
    EXPECT_EQ(str(t.get()), "xy");
    EXPECT_TRUE(dovo_test::valid(t.get()));
    EXPECT_EQ(dstr_read(TestReader::read, &bad), nullptr);
}

TEST(ReadAppend, InvalidArgumentsChangeNothing)
{
    auto s = make("abc");
    TestReader r("data");
    EXPECT_EQ(dstr_read_append(nullptr, TestReader::read, &r), DSTR_ERR);
    EXPECT_EQ(dstr_read_append(s.get(), nullptr, &r), DSTR_ERR);
    EXPECT_EQ(dstr_read(nullptr, &r), nullptr);
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type.
    for (auto bend : {+[](DStr *d) { d->capacity = 0; }, +[](DStr *d) { d->length = -1; },
                      +[](DStr *d) { d->length = d->capacity + 1; }}) {
        // The copy shares the buffer of s, so a refused call that still wrote something would show
        // in the final check for "abc".
        DStr copy = *s;
        bend(&copy);
        DStr before = copy;
        EXPECT_EQ(dstr_read_append(&copy, TestReader::read, &r), DSTR_ERR);
        EXPECT_EQ(copy.capacity, before.capacity);
        EXPECT_EQ(copy.length, before.length);
    }
    DStr nobuf = {8, 0, nullptr};
    EXPECT_EQ(dstr_read_append(&nobuf, TestReader::read, &r), DSTR_ERR);
    EXPECT_TRUE(r.asked.empty() || nobuf.data == nullptr);
    EXPECT_EQ(str(s.get()), "abc");
}

TEST(ReadAppend, AllocationFailureKeepsWhatWasRead)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    const std::string src = pattern(5000);
    long points = for_each_alloc_failure([&](long nth) {
        auto s = make("head");
        TestReader r(src);
        AllocFail fail(nth, true);  // memory stays exhausted from the nth on
        int rc = dstr_read_append(s.get(), TestReader::read, &r);
        fail.stop();
        EXPECT_TRUE(dovo_test::valid(s.get()));
        if (fail.fired()) {
            // Blocks stored before the failure stay in the string although the call reports an
            // error, so a caller can tell from the length how much was consumed.
            EXPECT_EQ(rc, DSTR_ERR);
            // Everything the reader delivered is there, counted by length.
            EXPECT_EQ(str(s.get()), "head" + src.substr(0, r.pos));
        } else {
            EXPECT_EQ(rc, DSTR_OK);
            EXPECT_EQ(str(s.get()), "head" + src);
        }
        return fail.fired();
    });
    EXPECT_GT(points, 5);

    sweep_make({"read", [&] { TestReader r(src); return dstr_read(TestReader::read, &r); }, src, 1},
               Failing::FromNth, Points::AtLeast);
}

TEST(Gets, PiecesUpToTheTerminator)
{
    TestCharReader r("ab\ncd");
    std::vector<std::string> got;
    while (DStr *s = dstr_gets(TestCharReader::getc, &r, '\n')) {
        EXPECT_TRUE(dovo_test::valid(s));
        got.push_back(str(s));
        dstr_destroy(s);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"ab\n", "cd"}));

    // An empty source gives null, not an empty string; that is what ends a loop like the one
    // above.
    TestCharReader empty("");
    EXPECT_EQ(dstr_gets(TestCharReader::getc, &empty, '\n'), nullptr);
    EXPECT_EQ(dstr_gets(nullptr, &empty, '\n'), nullptr);
}

TEST(Gets, AnyByteCanTerminate)
{
    // The terminator is kept as the last byte of the piece. The value 255 is included because it
    // would turn into -1 if it were handled as a signed char.
    struct { std::string src; unsigned char term; std::string first; } cases[] = {
        {std::string("a\0b", 3), 0, std::string("a\0", 2)},
        {"x\xff" "y", 255, "x\xff"},
        {"no terminator", ';', "no terminator"},
    };
    for (const auto &c : cases) {
        TestCharReader r(c.src);
        DStr *s = dstr_gets(TestCharReader::getc, &r, c.term);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(str(s), c.first);
        dstr_destroy(s);
    }
}

TEST(GetsAppend, StopsReadingAtTheTerminator)
{
    TestCharReader r("ab\ncd");
    auto s = make("");
    ASSERT_EQ(dstr_gets_append(s.get(), TestCharReader::getc, &r, '\n'), DSTR_OK);
    EXPECT_EQ(r.calls, 3);  // never past the terminator
    EXPECT_EQ(str(s.get()), "ab\n");

    // Unlike dstr_gets, the appending form reports success at the end of the source and leaves the
    // text alone.
    TestCharReader empty("");
    auto t = make("keep");
    EXPECT_EQ(dstr_gets_append(t.get(), TestCharReader::getc, &empty, '\n'), DSTR_OK);
    EXPECT_EQ(str(t.get()), "keep");
}

TEST(GetsAppend, GrowthDoublesTheCapacity)
{
    TestCharReader r(pattern(40));
    auto s = make_cap("", 8);
    // Seven bytes and the terminator fill the capacity of 8. The eighth byte needs 9 and doubles
    // it to 16; totals of 16 and 32 bytes need 17 and 33, hence 32 and 64.
    struct { int reads; int32_t capacity; } steps[] = {{7, 8}, {1, 16}, {8, 32}, {16, 64}};
    // Feed the bytes through a terminator-free source, one stretch at a time.
    std::string want;
    for (auto st : steps) {
        TestCharReader part(pattern(st.reads));
        ASSERT_EQ(dstr_gets_append(s.get(), TestCharReader::getc, &part, '\n'), DSTR_OK);
        want += pattern(st.reads);
        EXPECT_EQ(s->capacity, st.capacity) << want.size();
    }
    EXPECT_EQ(str(s.get()), want);
}

TEST(GetsAppend, BrokenReaderAndBadArguments)
{
    // 300 is neither a byte nor the end of the source. The append fails but keeps "ab", whereas
    // dstr_gets below returns null and its 'a' is gone.
    TestCharReader r(std::vector<int>{'a', 'b', 300, 'c'});
    auto s = make("");
    EXPECT_EQ(dstr_gets_append(s.get(), TestCharReader::getc, &r, '\n'), DSTR_ERR);
    EXPECT_EQ(str(s.get()), "ab");
    EXPECT_TRUE(dovo_test::valid(s.get()));

    TestCharReader again(std::vector<int>{'a', 256});
    EXPECT_EQ(dstr_gets(TestCharReader::getc, &again, '\n'), nullptr);

    Snapshot before(s.get());
    EXPECT_EQ(dstr_gets_append(s.get(), nullptr, &r, '\n'), DSTR_ERR);
    EXPECT_EQ(dstr_gets_append(nullptr, TestCharReader::getc, &r, '\n'), DSTR_ERR);
    DStr bad = *s;
    bad.length = bad.capacity + 1;
    EXPECT_EQ(dstr_gets_append(&bad, TestCharReader::getc, &r, '\n'), DSTR_ERR);
    EXPECT_EQ(Snapshot(s.get()), before);

    // A destination without a buffer is refused before the source is read.
    TestCharReader src("ab\n");
    DStr nobuf = {8, 0, nullptr};
    EXPECT_EQ(dstr_gets_append(&nobuf, TestCharReader::getc, &src, '\n'), DSTR_ERR);
    EXPECT_EQ(src.calls, 0);
    EXPECT_EQ(nobuf.capacity, 8);
    EXPECT_EQ(nobuf.length, 0);
    EXPECT_EQ(nobuf.data, nullptr);
}

TEST(GetsAppend, LengthAtTheInt32LimitFailsUnchanged)
{
    // The record claims a size it does not have: growing past int32 must
    // fail on the arithmetic before any byte is written.
    unsigned char buf[8] = "abc";
    // One more byte and the terminator would need INT32_MAX + 1. The buffer is an array on the
    // stack, so it must not reach the allocator either.
    DStr big = {INT32_MAX, INT32_MAX - 1, buf};
    TestCharReader r("x");
    EXPECT_EQ(dstr_gets_append(&big, TestCharReader::getc, &r, '\n'), DSTR_ERR);
    EXPECT_EQ(big.capacity, INT32_MAX);
    EXPECT_EQ(big.length, INT32_MAX - 1);
    EXPECT_EQ(big.data, buf);
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "abc");
}

TEST(ReadAndGetsAppend, FailureBeforeAnyByteIsStoredChangesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // data[length] holds content here, not a terminator, so a stray write shows.
    struct {
        const char *what;
        int32_t length;          // in a buffer of 8 holding abcdefgh
        std::vector<int> chars;  // for dstr_gets_append; none: dstr_read_append
        bool exhausted;          // memory runs out from the first allocation on
    } cases[] = {
        {"read, first growth fails", 3, {}, true},
        {"gets, growth for the first byte fails", 7, {'x'}, true},
        {"gets, first value not a byte", 3, {300}, false},
        {"gets, first value not a byte, full", 8, {300}, false},
    };
    for (const auto &c : cases) {
        auto s = make_cap("", 8);
        memcpy(s->data, "abcdefgh", 8);
        s->length = c.length;
        unsigned char *data = s->data;
        TestReader block(pattern(40));
        TestCharReader chars(c.chars);
        // The failure is armed after the string and readers exist, because it hits from the first
        // allocation on, and is dropped before the checks.
        std::optional<AllocFail> fail;
        if (c.exhausted)
            fail.emplace(1, true);
        int rc = c.chars.empty() ? dstr_read_append(s.get(), TestReader::read, &block)
                                 : dstr_gets_append(s.get(), TestCharReader::getc, &chars, '\n');
        fail.reset();
        EXPECT_EQ(rc, DSTR_ERR) << c.what;
        EXPECT_EQ(s->capacity, 8) << c.what;
        EXPECT_EQ(s->length, c.length) << c.what;
        EXPECT_EQ(s->data, data) << c.what;
        EXPECT_EQ(0, memcmp(s->data, "abcdefgh", 8)) << c.what;
        EXPECT_TRUE(block.asked.empty()) << c.what;
    }
}

TEST(GetsAppend, FullDestinationStillGetsTerminated)
{
    // length == capacity is accepted; the terminator needs room of its own.
    auto s = make_cap("1234567", 8);
    // This overwrites the terminator, so all 8 bytes are content and the call must grow the buffer
    // although the source yields nothing.
    s->data[7] = 'z';
    s->length = 8;
    TestCharReader empty("");
    ASSERT_EQ(dstr_gets_append(s.get(), TestCharReader::getc, &empty, '\n'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "1234567z");
    EXPECT_TRUE(dovo_test::valid(s.get()));
}

TEST(GetsAppend, AllocationFailureLosesOnlyTheByteInHand)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    const std::string src = pattern(100);
    long points = for_each_alloc_failure([&](long nth) {
        auto s = make("");
        TestCharReader r(src);
        AllocFail fail(nth, true);
        int rc = dstr_gets_append(s.get(), TestCharReader::getc, &r, '\n');
        fail.stop();
        EXPECT_TRUE(dovo_test::valid(s.get()));
        if (fail.fired()) {
            EXPECT_EQ(rc, DSTR_ERR);
            // Growth is tried with a byte already fetched, so the reader's position is one ahead
            // of the stored text. The block read above loses nothing because it makes room before
            // it calls the reader.
            EXPECT_EQ(str(s.get()), src.substr(0, r.pos - 1));
        } else {
            EXPECT_EQ(str(s.get()), src);
        }
        return fail.fired();
    });
    EXPECT_GT(points, 2);
}

/*
 * Checks the four ways to append to an owned record: from another record, a single character, a C
 * string or a counted block. Most tests are tables of lambdas behind one callable type, so one
 * loop applies the same assertions to every form. Together they fix when the buffer grows and to
 * what capacity, what happens when the source lies inside the destination, which arguments are
 * refused without change, and how many allocations a call makes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::AllocCount;
using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::valid;
using dovo_test::view;

namespace {

using Op = std::function<int(DStr *)>;

}  // namespace

TEST(Append, GrowthAndCapacities)
{
    // The explicit length of 4 keeps both NULs; built from the literal alone, the string would end
    // after "x".
    std::string abcd = "abcd", empty, zeros("x\0y\0", 4);
    // The lambdas capture these views by reference, so they must stay in scope for as long as the
    // table is used.
    DStr vabcd = view(abcd), vempty = view(empty), vzeros = view(zeros);
    // The capacities show two growth rules. Record, block and character appends ask for one byte
    // beyond text and terminator: a result of 7 bytes grows a buffer of 8 to 16 but stays in one
    // of 9. A text append needs only the terminator, so 7 bytes stay in 8, while 8 bytes go to 16
    // and 19 to 32. An empty record source still follows the first rule, so "abcdefg" in 8 bytes
    // grows although nothing is added, whereas an empty text leaves it alone.
    struct { const char *what; std::string init; int32_t cap; Op op; std::string want; int32_t want_cap; } cases[] = {
        {"fits", "abc", 8, [&](DStr *s) { return dstr_append(s, &vabcd); }, "abcabcd", 16},
        {"fits with room", "abc", 9, [&](DStr *s) { return dstr_append(s, &vabcd); }, "abcabcd", 9},
        {"empty source, full buffer", "abcdefg", 8, [&](DStr *s) { return dstr_append(s, &vempty); }, "abcdefg", 16},
        {"empty source", "abc", 8, [&](DStr *s) { return dstr_append(s, &vempty); }, "abc", 8},
        {"into empty", "", 8, [&](DStr *s) { return dstr_append(s, &vabcd); }, "abcd", 8},
        {"zero bytes kept", "ab", 8, [&](DStr *s) { return dstr_append(s, &vzeros); }, std::string("abx\0y\0", 6), 8},
        {"block grows where text does not", "abc", 8,
         [](DStr *s) { return dstr_append_block(s, "abcd", 4); }, "abcabcd", 16},
        {"block of zero bytes", "ab", 8,
         [](DStr *s) { return dstr_append_block(s, "p\0q", 3); }, std::string("abp\0q", 5), 8},
        {"block n=0", "abc", 8, [](DStr *s) { return dstr_append_block(s, "zz", 0); }, "abc", 8},
        {"text fits with terminator", "abc", 8, [](DStr *s) { return dstr_append_text(s, "abcd"); }, "abcabcd", 8},
        {"text fills then grows", "abc", 8, [](DStr *s) { return dstr_append_text(s, "abcde"); }, "abcabcde", 16},
        {"text much longer", "abc", 8,
         [](DStr *s) { return dstr_append_text(s, "0123456789012345"); }, "abc0123456789012345", 32},
        {"empty text, full buffer", "abcdefg", 8, [](DStr *s) { return dstr_append_text(s, ""); }, "abcdefg", 8},
        {"char fits", "abcde", 8, [](DStr *s) { return dstr_append_char(s, 'x'); }, "abcdex", 8},
        {"char asks for one more", "abcdef", 8, [](DStr *s) { return dstr_append_char(s, 'x'); }, "abcdefx", 16},
        {"char low 8 bits", "", 8, [](DStr *s) { return dstr_append_char(s, 256 + 65); }, "A", 8},
        {"char zero byte", "a", 8, [](DStr *s) { return dstr_append_char(s, 0); }, std::string("a\0", 2), 8},
    };
    for (auto &c : cases) {
        // The starting capacity is set exactly, because the expected growth in each row depends on
        // it.
        auto s = make_cap(c.init, c.cap);
        ASSERT_EQ(c.op(s.get()), DSTR_OK) << c.what;
        EXPECT_EQ(str(s.get()), c.want) << c.what;
        EXPECT_EQ(s->capacity, c.want_cap) << c.what;
        EXPECT_TRUE(valid(s.get())) << c.what;
    }
}

TEST(Append, SourceInsideDestination)
{
    // Growing can move the buffer that the source points into, so the source bytes must survive
    // that move: "abcdef" plus the 4 bytes from index 2 makes 10, too many for 8. With room there
    // is another trap: appending a record's own text overwrites its terminator with the first byte
    // copied, so a copy that waits to meet that NUL would run on. In the last row the text at
    // index 5 is copied down to index 3 and overlaps itself.
    struct { const char *what; std::string init; int32_t cap; Op op; std::string want; } cases[] = {
        {"self, room", "ab", 8, [](DStr *s) { return dstr_append(s, s); }, "abab"},
        {"self, grows", "abcd", 8, [](DStr *s) { return dstr_append(s, s); }, "abcdabcd"},
        {"self, just fits", "abc", 8, [](DStr *s) { return dstr_append(s, s); }, "abcabc"},
        {"inner view, grows", "abcdef", 8,
         [](DStr *s) { DStr v{-1, 4, s->data + 2}; return dstr_append(s, &v); }, "abcdefcdef"},
        {"inner view, room", "abcdef", 32,
         [](DStr *s) { DStr v{-1, 5, s->data + 1}; return dstr_append(s, &v); }, "abcdefbcdef"},
        {"block from own buffer, grows", "abcdef", 8,
         [](DStr *s) { return dstr_append_block(s, s->data + 3, 3); }, "abcdefdef"},
        {"text of itself, room", "abc", 16,
         [](DStr *s) { return dstr_append_text(s, (char *)s->data); }, "abcabc"},
        {"text of itself, grows", "abcdef", 8,
         [](DStr *s) { return dstr_append_text(s, (char *)s->data); }, "abcdefabcdef"},
        {"text of own suffix", "abcdef", 8,
         [](DStr *s) { return dstr_append_text(s, (char *)s->data + 4); }, "abcdefef"},
        {"text in own free bytes", "abc", 16,
         [](DStr *s) { memcpy(s->data + 5, "xyz", 4); return dstr_append_text(s, (char *)s->data + 5); },
         "abcxyz"},
    };
    for (auto &c : cases) {
        auto s = make_cap(c.init, c.cap);
        ASSERT_EQ(c.op(s.get()), DSTR_OK) << c.what;
        EXPECT_EQ(str(s.get()), c.want) << c.what;
        EXPECT_TRUE(valid(s.get())) << c.what;
    }
}

TEST(Append, TextOntoFullRecord)
{
    // Filled to its last byte: nothing is copied fast, the whole text is appended.
    DStr full = {4, 4, (unsigned char *)malloc(4)};
    // Length equals capacity, so there is no terminator and not even a free byte for one.
    memcpy(full.data, "wxyz", 4);
    ASSERT_EQ(dstr_append_text(&full, "ab"), DSTR_OK);
    // Six bytes and a terminator need 7, which takes the capacity from 4 to 8.
    EXPECT_EQ(full.capacity, 8);
    EXPECT_EQ(str(&full), "wxyzab");
    EXPECT_TRUE(valid(&full));
    // Freed through the record, since growing may have replaced the block first allocated.
    free(full.data);
}

TEST(Append, RefusesBadArgumentsUnchanged)
{
    std::string xy = "xy";
    DStr v = view(xy);
    DStr nobuf = {8, 2, nullptr};
    DStr neglen = {8, -1, v.data};
    // A null block is refused even with a count of 0, although a count of 0 with a real pointer
    // succeeds.
    struct { const char *what; Op op; } cases[] = {
        {"append null src", [](DStr *s) { return dstr_append(s, nullptr); }},
        {"append src no buffer", [&](DStr *s) { return dstr_append(s, &nobuf); }},
        {"append src length<0", [&](DStr *s) { return dstr_append(s, &neglen); }},
        {"text null", [](DStr *s) { return dstr_append_text(s, nullptr); }},
        {"block null", [](DStr *s) { return dstr_append_block(s, nullptr, 0); }},
        {"block n<0", [](DStr *s) { return dstr_append_block(s, "xy", -1); }},
    };
    for (auto &c : cases) {
        auto s = make("abc");
        Snapshot before(s.get());
        EXPECT_EQ(c.op(s.get()), DSTR_ERR) << c.what;
        EXPECT_EQ(Snapshot(s.get()), before) << c.what;
    }

    // Destinations that may not be changed, for every form.
    Op forms[] = {
        [&](DStr *s) { return dstr_append(s, &v); },
        [](DStr *s) { return dstr_append_char(s, 'x'); },
        [](DStr *s) { return dstr_append_text(s, "xy"); },
        [](DStr *s) { return dstr_append_block(s, "xy", 2); },
    };
    for (auto &op : forms) {
        EXPECT_EQ(op(nullptr), DSTR_ERR);
        // This buffer is on the stack, so a refusal has to come before any attempt to reallocate
        // it.
        unsigned char buf[8] = "abc";
        DStr bad[] = {
            {8, 3, nullptr},  // no buffer
            {8, -1, buf},     // negative length
            {2, 3, buf},      // capacity below length
            {-1, 3, buf},     // a view record
        };
        for (DStr b : bad) {
            // The call gets the loop's own copy, and this second copy records the fields it must
            // leave as they were.
            DStr keep = b;
            EXPECT_EQ(op(&b), DSTR_ERR);
            EXPECT_EQ(b.capacity, keep.capacity);
            EXPECT_EQ(b.length, keep.length);
            EXPECT_EQ(b.data, keep.data);
            EXPECT_STREQ((char *)buf, "abc");
        }
    }
}

TEST(Append, LengthSumsBeyondInt32Fail)
{
    // The records claim sizes they do not have; each call must fail on the
    // arithmetic before it touches any byte.
    unsigned char *buf = (unsigned char *)malloc(16);
    // Four bytes include the terminator, which the string comparison at the end relies on.
    memcpy(buf, "abc", 4);
    std::string five = "12345";
    DStr v = view(five);
    // The sums fail at different points. Adding 5 to INT32_MAX - 5 gives a length that still fits
    // but leaves no number for the terminator. Adding 4 leaves room for the terminator but not for
    // the extra byte that a record append asks for. The block's 3 bytes on INT32_MAX - 2 already
    // overflow the length itself.
    struct { const char *what; DStr rec; Op op; } cases[] = {
        {"append", {INT32_MAX, INT32_MAX - 5, buf}, [&](DStr *s) { return dstr_append(s, &v); }},
        {"append, need not representable", {INT32_MAX, INT32_MAX - 5, buf},
         [](DStr *s) { DStr w{-1, 4, (unsigned char *)"abcd"}; return dstr_append(s, &w); }},
        {"block", {INT32_MAX - 1, INT32_MAX - 2, buf}, [](DStr *s) { return dstr_append_block(s, "xyz", 3); }},
        {"char", {INT32_MAX - 1, INT32_MAX - 1, buf}, [](DStr *s) { return dstr_append_char(s, 'x'); }},
        {"text, full", {INT32_MAX - 1, INT32_MAX - 1, buf}, [](DStr *s) { return dstr_append_text(s, "xyz"); }},
    };
    for (auto &c : cases) {
        // The call works on a copy, so the table row stays as the reference for the checks below.
        DStr r = c.rec;
        EXPECT_EQ(c.op(&r), DSTR_ERR) << c.what;
        EXPECT_EQ(r.capacity, c.rec.capacity) << c.what;
        EXPECT_EQ(r.length, c.rec.length) << c.what;
        EXPECT_EQ(r.data, buf) << c.what;
    }
    EXPECT_STREQ((char *)buf, "abc");
    free(buf);
}

TEST(Append, DuplicatesOnlyWhenGrowingOverItself)
{
    // Allocations made: none when the bytes fit, the growth alone for an
    // outside source, a duplicate (record and buffer) and the growth for a
    // source inside the buffer.
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string xyz = "xyz";
    DStr v = view(xyz);
    // Starting from "abcde", the rows with a capacity of 8 all have to grow: the record doubled is
    // 10 bytes, "xyz" makes 8 and leaves no place for the terminator, and the record's own text
    // from index 1 makes 9. A count of 3 is the duplicate's record, its buffer and the growth.
    struct { const char *what; int32_t cap; Op op; long allocs; } cases[] = {
        {"self fits", 16, [](DStr *s) { return dstr_append(s, s); }, 0},
        {"self grows", 8, [](DStr *s) { return dstr_append(s, s); }, 3},
        {"outside grows", 8, [&](DStr *s) { return dstr_append(s, &v); }, 1},
        {"text grows", 8, [](DStr *s) { return dstr_append_text(s, "xyz"); }, 1},
        {"own text grows", 8, [](DStr *s) { return dstr_append_text(s, (char *)s->data + 1); }, 3},
    };
    for (auto &c : cases) {
        auto s = make_cap("abcde", c.cap);
        // Created after the record, so that the allocations made to set it up are not counted.
        AllocCount count;
        EXPECT_EQ(c.op(s.get()), DSTR_OK) << c.what;
        EXPECT_EQ(count.count(), c.allocs) << c.what;
        EXPECT_TRUE(valid(s.get())) << c.what;
    }
}

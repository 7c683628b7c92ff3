/*
 * Checks the DStr calls that overwrite, insert, replace, fill and repeat, where a gap past the end
 * is padded with a fill byte. Table tests compare the resulting bytes and the capacity, which
 * shows when an edit grew the buffer. Further tests pass the destination or a view into its buffer
 * as the source, count the allocations this costs, and feed in records and sizes that must be
 * refused. The last ones use records filled to their limit and make allocations fail, where a
 * failed edit must leave the destination as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_internal.h"
#include "dstr_testing.h"

using dovo_test::AllocCount;
using dovo_test::EditCase;
using dovo_test::Failing;
using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::Points;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::sweep_edit;
using dovo_test::valid;
using dovo_test::view;

namespace {

const int kFill = '-';

// A view over count bytes of s's own buffer, from offset on.
DStr inner(const DStr *s, int32_t offset, int32_t count)
{
    // The range is not checked against the string's length, which lets one test view bytes behind
    // the terminator. The view goes stale as soon as an edit moves the buffer.
    return dstr_view(s->data + offset, count);
}

}  // namespace

// The source overwrites from pos on, and the string gets longer only if the source reaches past
// its end: XY at 1 in abcd gives aXYd. A gap before pos is filled, and a null source does nothing
// beyond that. The capacities also show how growth rounds: abc--XY and its terminator would fit in
// 8 bytes, but a request for 8 ends at 16.
TEST(SetAt, OverwritesAndPads)
{
    struct { const char *init; int32_t pos; const char *src; const char *want; int32_t cap; } cases[] = {
        {"abc", 5, nullptr, "abc--", 8},
        {"abc", 1, nullptr, "abc", 8},
        {"abc", 3, nullptr, "abc", 8},
        {"abcd", 1, "XY", "aXYd", 8},
        {"abc", 3, "XY", "abcXY", 8},
        {"abc", 5, "XY", "abc--XY", 16},  // asks for 8 bytes
        {"abc", 0, "", "abc", 8},
        {"", 0, "XY", "XY", 8},
    };
    for (auto c : cases) {
        auto s = make(c.init);
        int rc;
        // A null source and an empty one are separate cases: the empty one is passed as a view of
        // length 0 over a real pointer.
        if (c.src) {
            std::string src = c.src;
            DStr v = view(src);
            rc = dstr_set_at(s.get(), c.pos, &v, kFill);
        } else {
            rc = dstr_set_at(s.get(), c.pos, nullptr, kFill);
        }
        EXPECT_EQ(rc, DSTR_OK) << c.init << " " << c.pos;
        EXPECT_EQ(str(s.get()), c.want) << c.init << " " << c.pos;
        EXPECT_EQ(s->capacity, c.cap) << c.init << " " << c.pos;
        EXPECT_TRUE(valid(s.get()));
    }
}

TEST(SetAt, OnlyLowByteOfFill)
{
    auto s = make("a");
    // 256 + 'z' is 378, whose low byte is 122, the code of 'z'. The gap from 1 up to 3 takes two
    // of them.
    ASSERT_EQ(dstr_set_at(s.get(), 3, nullptr, 256 + 'z'), DSTR_OK);
    EXPECT_EQ(str(s.get()), "azz");
}

// Bytes from pos on move right by the source's length. With pos past the end the gap is filled
// first and the source follows it, and an empty source there still leaves the padding. In the last
// row six bytes, two more and a terminator make 9, which a capacity of 8 cannot hold.
TEST(Insert, InsertsAndPads)
{
    struct { const char *init; int32_t pos; const char *src; const char *want; int32_t cap; } cases[] = {
        {"abc", 1, "XY", "aXYbc", 8},
        {"abc", 0, "XY", "XYabc", 8},
        {"abc", 3, "XY", "abcXY", 8},
        {"abc", 5, "XY", "abc--XY", 16},
        {"abc", 5, "", "abc--", 8},
        {"abc", 2, "", "abc", 8},
        {"abcdef", 2, "XY", "abXYcdef", 16},  // asks for 9 bytes
    };
    for (auto c : cases) {
        auto s = make(c.init);
        std::string src = c.src;
        DStr v = view(src);
        EXPECT_EQ(dstr_insert(s.get(), c.pos, &v, kFill), DSTR_OK);
        EXPECT_EQ(str(s.get()), c.want) << c.init << " " << c.pos << " " << c.src;
        EXPECT_EQ(s->capacity, c.cap) << c.init << " " << c.pos << " " << c.src;
        EXPECT_TRUE(valid(s.get()));
    }
}

// The range of len bytes at pos gives way to the source, and the tail moves by the difference: 1,2
// with X in abcd drops bc and pulls d from 3 to 2. A range that runs past the end is clipped, as
// in 1,5. A pos past the end pads first, as with an insertion.
TEST(Replace, ReplacesRanges)
{
    struct { int32_t pos, len; const char *src; const char *want; int32_t cap; } cases[] = {
        {1, 1, "XY", "aXYcd", 8},
        {1, 2, "X", "aXd", 8},
        {1, 2, "", "ad", 8},
        {1, 1, "X", "aXcd", 8},
        {0, 0, "XY", "XYabcd", 8},
        {2, 2, "XY", "abXY", 8},      // the range reaches the end
        {1, 5, "XY", "aXY", 8},
        {3, 1, "", "abc", 8},
        {4, 0, "XY", "abcdXY", 8},
        {6, 0, "XY", "abcd--XY", 16},  // pads, then asks for 9 bytes
        {1, 1, "XYZWV", "aXYZWVcd", 16},  // asks for the new length, 8
    };
    for (auto c : cases) {
        auto s = make("abcd");
        std::string src = c.src;
        DStr v = view(src);
        EXPECT_EQ(dstr_replace(s.get(), c.pos, c.len, &v, kFill), DSTR_OK);
        EXPECT_EQ(str(s.get()), c.want) << c.pos << "," << c.len << " " << c.src;
        EXPECT_EQ(s->capacity, c.cap) << c.pos << "," << c.len << " " << c.src;
        EXPECT_TRUE(valid(s.get()));
    }
}

// Padding and run add up when pos lies past the end: at 5 with count 2, abc gets two bytes to
// reach 5 and then two more, 7 in all. A count of 0 still pads.
TEST(InsertFill, InsertsRuns)
{
    struct { int32_t pos, count; const char *want; int32_t cap; } cases[] = {
        {1, 2, "a--bc", 8},
        {0, 1, "-abc", 8},
        {5, 2, "abc----", 16},
        {5, 0, "abc--", 8},
        {3, 0, "abc", 8},
        {3, 4, "abc----", 16},
    };
    for (auto c : cases) {
        auto s = make("abc");
        EXPECT_EQ(dstr_insert_fill(s.get(), c.pos, c.count, kFill), DSTR_OK);
        EXPECT_EQ(str(s.get()), c.want) << c.pos << "," << c.count;
        EXPECT_EQ(s->capacity, c.cap) << c.pos << "," << c.count;
        EXPECT_TRUE(valid(s.get()));
    }
}

// n is the final length, not a number of copies: byte i of the result is byte i % length of the
// old content. For abcd and 22 that is five whole copies and then ab. A smaller n cuts the string
// and leaves the capacity alone.
TEST(RepeatTo, RepeatsOrCuts)
{
    struct { const char *init; int32_t n; const char *want; int32_t cap; } cases[] = {
        {"abc", 7, "abcabca", 16},
        {"abc", 2, "ab", 8},
        {"abc", 3, "abc", 8},
        {"abc", 0, "", 8},
        {"x", 4, "xxxx", 8},
        {"x", 0, "", 8},
        {"ab", 9, "ababababa", 16},
        {"abcd", 22, "abcdabcdabcdabcdabcdab", 32},
    };
    for (auto c : cases) {
        auto s = make(c.init);
        EXPECT_EQ(dstr_repeat_to(s.get(), c.n), DSTR_OK);
        EXPECT_EQ(str(s.get()), c.want) << c.init << " " << c.n;
        EXPECT_EQ(s->capacity, c.cap) << c.init << " " << c.n;
        EXPECT_TRUE(valid(s.get()));
    }
    // Zero bytes repeat like any other.
    auto z = make(std::string("a\0", 2));
    // The copying has to go by length, since stopping at the first zero byte would lose the
    // pattern.
    ASSERT_EQ(dstr_repeat_to(z.get(), 5), DSTR_OK);
    EXPECT_EQ(str(z.get()), std::string("a\0a\0a", 5));
}

// The source may be the destination itself, with and without growth.
TEST(Edit, DestinationAsItsOwnSource)
{
    // Source bytes count as they were before the edit. For set_at at 1 in abc, a plain forward
    // copy within the buffer would read back what it had just written and leave aaaa instead of
    // aabc.
    struct { const char *init; std::function<int(DStr *)> op; const char *want; } cases[] = {
        {"abc", [](DStr *s) { return dstr_set_at(s, 1, s, kFill); }, "aabc"},
        {"abcdefg", [](DStr *s) { return dstr_set_at(s, 1, s, kFill); }, "aabcdefg"},
        {"abc", [](DStr *s) { return dstr_set_at(s, 5, s, kFill); }, "abc--abc"},
        {"abc", [](DStr *s) { return dstr_insert(s, 1, s, kFill); }, "aabcbc"},
        {"abcdefg", [](DStr *s) { return dstr_insert(s, 0, s, kFill); }, "abcdefgabcdefg"},
        {"abc", [](DStr *s) { return dstr_insert(s, 4, s, kFill); }, "abc-abc"},
        {"abcd", [](DStr *s) { return dstr_replace(s, 1, 1, s, kFill); }, "aabcdcd"},
        {"abcd", [](DStr *s) { return dstr_replace(s, 0, 3, s, kFill); }, "abcdd"},
        {"abcdefg", [](DStr *s) { return dstr_replace(s, 1, 1, s, kFill); }, "aabcdefgcdefg"},
        {"abcd", [](DStr *s) { return dstr_replace(s, 2, 2, s, kFill); }, "ababcd"},
        {"abcd", [](DStr *s) { return dstr_replace(s, 2, 9, s, kFill); }, "ababcd"},
    };
    for (auto &c : cases) {
        // Seven bytes and a terminator already fill this capacity, so the abcdefg rows have to
        // grow, while a result such as aabc fits in place.
        auto s = make_cap(c.init, 8);
        EXPECT_EQ(c.op(s.get()), DSTR_OK) << c.want;
        EXPECT_EQ(str(s.get()), c.want);
        EXPECT_TRUE(valid(s.get()));
    }
}

// A view over bytes of the destination's own buffer, as a source that
// growth would move or that the edit could overwrite. Under the sanitizer a
// missed duplicate shows as a use after free.
TEST(Edit, ViewIntoDestinationAsSource)
{
    // In the second row the view covers cdefg, from 2 to 6, and is written at 4, so the edit
    // overwrites part of what it reads and also needs more room. The result must still be abcd
    // followed by cdefg.
    struct { std::function<int(DStr *)> op; const char *want; } cases[] = {
        {[](DStr *s) { DStr v = inner(s, 0, 3); return dstr_set_at(s, 7, &v, kFill); }, "abcdefgabc"},
        {[](DStr *s) { DStr v = inner(s, 2, 5); return dstr_set_at(s, 4, &v, kFill); }, "abcdcdefg"},
        {[](DStr *s) { DStr v = inner(s, 1, 3); return dstr_set_at(s, 0, &v, kFill); }, "bcddefg"},
        {[](DStr *s) { DStr v = inner(s, 1, 3); return dstr_insert(s, 0, &v, kFill); }, "bcdabcdefg"},
        {[](DStr *s) { DStr v = inner(s, 4, 3); return dstr_insert(s, 5, &v, kFill); }, "abcdeefgfg"},
        {[](DStr *s) { DStr v = inner(s, 0, 4); return dstr_replace(s, 5, 2, &v, kFill); }, "abcdeabcd"},
        {[](DStr *s) { DStr v = inner(s, 3, 4); return dstr_replace(s, 1, 1, &v, kFill); }, "adefgcdefg"},
        {[](DStr *s) { DStr v = inner(s, 0, 3); return dstr_replace(s, 2, 4, &v, kFill); }, "ababcg"},
        {[](DStr *s) { DStr v = inner(s, 4, 3); return dstr_replace(s, 0, 5, &v, kFill); }, "efgfg"},
    };
    for (auto &c : cases) {
        auto s = make_cap("abcdefg", 8);  // full: one byte more needs growth
        EXPECT_EQ(c.op(s.get()), DSTR_OK) << c.want;
        EXPECT_EQ(str(s.get()), c.want);
        EXPECT_TRUE(valid(s.get()));
    }

    // Bytes past the terminator but inside the buffer: a replacement inside
    // the string that grows it must not read them from the released buffer.
    auto s = make_cap("abcde", 8);
    memcpy(s->data + 6, "xy", 2);
    // The view begins at the terminator and runs to the end of the 8-byte buffer. An overlap check
    // that covered just the string's length of 5 would take it for foreign memory.
    DStr tail = inner(s.get(), 5, 3);  // 0, x, y
    ASSERT_EQ(dstr_replace(s.get(), 1, 0, &tail, kFill), DSTR_OK);
    EXPECT_EQ(str(s.get()), std::string("a\0xybcde", 8));
    EXPECT_EQ(s->capacity, 16);
}

// Whether a duplicate is made: an unrelated source costs no allocation when
// nothing grows; the destination as source costs its copy.
TEST(Edit, DuplicatesOnlyWhatMayAlias)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string xy = "XY";
    DStr v = view(xy);
    struct { std::function<int(DStr *)> op; long allocs; } cases[] = {
        {[&](DStr *s) { return dstr_set_at(s, 1, &v, kFill); }, 0},
        {[&](DStr *s) { return dstr_insert(s, 1, &v, kFill); }, 0},
        {[&](DStr *s) { return dstr_replace(s, 1, 1, &v, kFill); }, 0},
        {[&](DStr *s) { return dstr_replace(s, 2, 5, &v, kFill); }, 0},
        {[](DStr *s) { return dstr_set_at(s, 1, s, kFill); }, 2},  // record and buffer
        {[](DStr *s) { return dstr_insert(s, 1, s, kFill); }, 2},
        {[](DStr *s) { return dstr_replace(s, 0, 1, s, kFill); }, 2},
        {[](DStr *s) { return dstr_replace(s, 1, 5, s, kFill); }, 2},
        {[](DStr *s) { return dstr_insert_fill(s, 1, 2, kFill); }, 0},
        {[](DStr *s) { return dstr_repeat_to(s, 7); }, 0},
    };
    for (auto &c : cases) {
        // Capacity 32 has room for each result in the table, so nothing grows and an allocation
        // that is counted belongs to a duplicate.
        auto s = make_cap("abc", 32);
        // Counting begins once the string exists, and the number is read straight after the call,
        // before the checks run.
        AllocCount count;
        int rc = c.op(s.get());
        long allocs = count.count();
        EXPECT_EQ(rc, DSTR_OK);
        EXPECT_EQ(allocs, c.allocs) << str(s.get());
    }
}

TEST(Edit, RefusesBadArgumentsUnchanged)
{
    std::string xy = "XY";
    DStr v = view(xy);
    // The first two break the rules of a record: a length without a buffer, and a negative length.
    // The other two claim far more bytes than they point to, so the length arithmetic has to
    // refuse them before a byte is read.
    DStr nobuf = {8, 2, nullptr};
    DStr neglen = {8, -1, v.data};
    DStr huge = {-1, INT32_MAX, v.data};  // only its length is ever looked at
    DStr almost = {-1, INT32_MAX - 1, v.data};
    // At INT32_MAX the end still fits an int32_t but the terminator's byte does not; 1 << 30
    // overflows nothing and is refused all the same. In the row with almost, 3 - 2 + (INT32_MAX -
    // 1) is exactly INT32_MAX, yet adding before subtracting, 3 + (INT32_MAX - 1), would already
    // overflow.
    struct { const char *what; std::function<int(DStr *)> op; } cases[] = {
        {"set_at pos<0", [&](DStr *s) { return dstr_set_at(s, -1, &v, kFill); }},
        {"set_at null pos<0", [&](DStr *s) { return dstr_set_at(s, -1, nullptr, kFill); }},
        {"set_at src no buffer", [&](DStr *s) { return dstr_set_at(s, 0, &nobuf, kFill); }},
        {"set_at src length<0", [&](DStr *s) { return dstr_set_at(s, 0, &neglen, kFill); }},
        {"set_at end overflows", [&](DStr *s) { return dstr_set_at(s, 1, &huge, kFill); }},
        {"set_at end+1 overflows", [&](DStr *s) { return dstr_set_at(s, INT32_MAX, nullptr, kFill); }},
        {"set_at too large", [&](DStr *s) { return dstr_set_at(s, 1 << 30, nullptr, kFill); }},
        {"insert pos<0", [&](DStr *s) { return dstr_insert(s, -1, &v, kFill); }},
        {"insert null src", [&](DStr *s) { return dstr_insert(s, 0, nullptr, kFill); }},
        {"insert src no buffer", [&](DStr *s) { return dstr_insert(s, 0, &nobuf, kFill); }},
        {"insert src length<0", [&](DStr *s) { return dstr_insert(s, 0, &neglen, kFill); }},
        {"insert sum overflows", [&](DStr *s) { return dstr_insert(s, 0, &huge, kFill); }},
        {"insert pos overflows", [&](DStr *s) { return dstr_insert(s, INT32_MAX - 1, &v, kFill); }},
        {"replace pos<0", [&](DStr *s) { return dstr_replace(s, -1, 1, &v, kFill); }},
        {"replace len<0", [&](DStr *s) { return dstr_replace(s, 0, -1, &v, kFill); }},
        {"replace range overflows", [&](DStr *s) { return dstr_replace(s, 1, INT32_MAX, &v, kFill); }},
        {"replace null src", [&](DStr *s) { return dstr_replace(s, 0, 1, nullptr, kFill); }},
        {"replace src no buffer", [&](DStr *s) { return dstr_replace(s, 0, 1, &nobuf, kFill); }},
        {"replace src length<0", [&](DStr *s) { return dstr_replace(s, 0, 1, &neglen, kFill); }},
        {"replace to end overflows", [&](DStr *s) { return dstr_replace(s, 1, 5, &huge, kFill); }},
        {"replace inside overflows", [&](DStr *s) { return dstr_replace(s, 0, 1, &huge, kFill); }},
        {"replace inside, length + source overflows", [&](DStr *s) { return dstr_replace(s, 0, 2, &almost, kFill); }},
        {"insert_fill pos<0", [&](DStr *s) { return dstr_insert_fill(s, -1, 1, kFill); }},
        {"insert_fill count<0", [&](DStr *s) { return dstr_insert_fill(s, 0, -1, kFill); }},
        {"insert_fill overflows", [&](DStr *s) { return dstr_insert_fill(s, 1, INT32_MAX - 1, kFill); }},
        {"insert_fill beyond overflows", [&](DStr *s) { return dstr_insert_fill(s, 9, INT32_MAX - 9, kFill); }},
        {"repeat_to n<0", [&](DStr *s) { return dstr_repeat_to(s, -1); }},
        {"repeat_to n+1 overflows", [&](DStr *s) { return dstr_repeat_to(s, INT32_MAX); }},
    };
    for (auto &c : cases) {
        auto s = make("abc");
        // Taken before the call, so that an edit which pads or grows first and only then refuses
        // is noticed.
        Snapshot before(s.get());
        EXPECT_EQ(c.op(s.get()), DSTR_ERR) << c.what;
        EXPECT_EQ(Snapshot(s.get()), before) << c.what;
    }

    // Destinations that are not valid records.
    DStr bad[] = {{8, 2, nullptr}, {8, -1, v.data}, {1, 2, v.data}};
    for (DStr &d : bad) {
        DStr keep = d;
        EXPECT_EQ(dstr_set_at(&d, 0, &v, kFill), DSTR_ERR);
        EXPECT_EQ(dstr_set_at(&d, 0, nullptr, kFill), DSTR_ERR);
        EXPECT_EQ(dstr_insert(&d, 0, &v, kFill), DSTR_ERR);
        EXPECT_EQ(dstr_replace(&d, 0, 1, &v, kFill), DSTR_ERR);
        EXPECT_EQ(dstr_insert_fill(&d, 0, 1, kFill), DSTR_ERR);
        EXPECT_EQ(dstr_repeat_to(&d, 1), DSTR_ERR);
        EXPECT_EQ(memcmp(&d, &keep, sizeof d), 0);
    }
    EXPECT_EQ(dstr_set_at(nullptr, 0, &v, kFill), DSTR_ERR);
    EXPECT_EQ(dstr_insert(nullptr, 0, &v, kFill), DSTR_ERR);
    EXPECT_EQ(dstr_replace(nullptr, 0, 1, &v, kFill), DSTR_ERR);
    EXPECT_EQ(dstr_insert_fill(nullptr, 0, 1, kFill), DSTR_ERR);
    EXPECT_EQ(dstr_repeat_to(nullptr, 1), DSTR_ERR);

    // An empty string has nothing to repeat, not even to length 0.
    auto e = make("");
    // Length 0 is accepted for abc, which is simply cut, but an empty string is refused for 0 just
    // as for 3.
    EXPECT_EQ(dstr_repeat_to(e.get(), 0), DSTR_ERR);
    EXPECT_EQ(dstr_repeat_to(e.get(), 3), DSTR_ERR);
    EXPECT_EQ(str(e.get()), "");
}

// A record filled to its last byte (length == capacity) has no room for a
// terminator: edits that keep or reach its length grow it first instead of
// writing past the buffer.
TEST(Edit, FullRecordGetsRoomForTerminator)
{
    // The first row changes no content, yet 4 bytes and a terminator need 5, so even this call has
    // to grow the record.
    struct { std::function<int(DStr *)> op; const char *want; } cases[] = {
        {[](DStr *s) { return dstr_set_at(s, 1, nullptr, kFill); }, "abcd"},
        {[](DStr *s) { std::string x = "X"; DStr v = view(x); return dstr_set_at(s, 1, &v, kFill); }, "aXcd"},
        {[](DStr *s) { std::string x = "X"; DStr v = view(x); return dstr_replace(s, 1, 1, &v, kFill); }, "aXcd"},
        {[](DStr *s) { std::string x = "X"; DStr v = view(x); return dstr_replace(s, 1, 2, &v, kFill); }, "aXd"},
        {[](DStr *s) { std::string x = "X"; DStr v = view(x); return dstr_insert(s, 1, &v, kFill); }, "aXbcd"},
        {[](DStr *s) { return dstr_insert_fill(s, 4, 0, kFill); }, "abcd"},
        {[](DStr *s) { return dstr_repeat_to(s, 4); }, "abcd"},
        {[](DStr *s) { return dstr_repeat_to(s, 2); }, "ab"},
    };
    for (auto &c : cases) {
        // The buffer has exactly 4 bytes, so a terminator written without growing would land
        // outside the allocation. The record itself is on the stack and only data comes from
        // malloc; it is freed through s.data because the edit may have moved it.
        DStr s = {4, 4, static_cast<unsigned char *>(malloc(4))};
        memcpy(s.data, "abcd", 4);
        EXPECT_EQ(c.op(&s), DSTR_OK) << c.want;
        EXPECT_EQ(str(&s), c.want);
        EXPECT_TRUE(valid(&s)) << c.want;
        free(s.data);
    }
}

// A record filled to the largest length there is has no room for its
// terminator and cannot get any: the edits refuse it without overflowing
// (the sanitizer build watches the arithmetic). The record claims a buffer
// it does not have, so each call must refuse before touching a byte.
TEST(Edit, FullRecordAtLargestLengthIsRefused)
{
    unsigned char buf[16] = "abc";
    std::string x = "X";
    DStr v = view(x);
    // Replacing byte 1 by X keeps the length at INT32_MAX, and counting the terminator would need
    // one more than an int32_t holds. Replacing the whole range is refused too, though its result
    // would be a single byte.
    struct { const char *what; std::function<int(DStr *)> op; } cases[] = {
        {"set_at pad", [](DStr *s) { return dstr_set_at(s, 0, nullptr, kFill); }},
        {"set_at source", [&](DStr *s) { return dstr_set_at(s, 1, &v, kFill); }},
        {"set_at near the end", [](DStr *s) { return dstr_set_at(s, INT32_MAX - 1, nullptr, kFill); }},
        {"replace to the end", [&](DStr *s) { return dstr_replace(s, 0, INT32_MAX, &v, kFill); }},
        {"replace past the end", [&](DStr *s) { return dstr_replace(s, 1, INT32_MAX - 1, &v, kFill); }},
        {"replace inside, same length", [&](DStr *s) { return dstr_replace(s, 1, 1, &v, kFill); }},
    };
    for (auto &c : cases) {
        DStr r = {INT32_MAX, INT32_MAX, buf};
        EXPECT_EQ(c.op(&r), DSTR_ERR) << c.what;
        EXPECT_EQ(r.capacity, INT32_MAX) << c.what;
        EXPECT_EQ(r.length, INT32_MAX) << c.what;
        EXPECT_EQ(r.data, buf) << c.what;
    }
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "abc");
}

// Every allocation an edit makes (duplicate, reservation) may fail; the
// destination is then exactly as it was.
TEST(Edit, AllocationFailureChangesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string xyz = "XYZ";
    DStr v = view(xyz);
    // A row holds a label, the initial string and its capacity, the edit, the expected result and
    // the number of allocations. Growth costs 1, a duplicate of the source 2, both together 3:
    // set_at(s, 1, s) on abc fits into 8 and needs 2, while set_at(s, 2, s) on abcdefg makes 9
    // bytes and needs 3.
    const EditCase cases[] = {
        {"set_at(s, 6, &v)", "abcdefg", 8,
         [&](DStr *s) { return dstr_set_at(s, 6, &v, kFill); }, "abcdefXYZ", 1},
        {"set_at(s, 9, nullptr)", "abcdefg", 8,
         [](DStr *s) { return dstr_set_at(s, 9, nullptr, kFill); }, "abcdefg--", 1},
        {"set_at(s, 2, s)", "abcdefg", 8,
         [](DStr *s) { return dstr_set_at(s, 2, s, kFill); }, "ababcdefg", 3},
        {"set_at(s, 7, &w)", "abcdefg", 8,
         [](DStr *s) { DStr w = inner(s, 0, 2); return dstr_set_at(s, 7, &w, kFill); }, "abcdefgab", 3},
        {"set_at(s, 1, s)", "abc", 8,
         [](DStr *s) { return dstr_set_at(s, 1, s, kFill); }, "aabc", 2},
        {"insert(s, 1, &v)", "abcdefg", 8,
         [&](DStr *s) { return dstr_insert(s, 1, &v, kFill); }, "aXYZbcdefg", 1},
        {"insert(s, 9, &v)", "abcdefg", 8,
         [&](DStr *s) { return dstr_insert(s, 9, &v, kFill); }, "abcdefg--XYZ", 1},
        {"insert(s, 3, s)", "abcdefg", 8,
         [](DStr *s) { return dstr_insert(s, 3, s, kFill); }, "abcabcdefgdefg", 3},
        {"replace(s, 1, 1, &v)", "abcdefg", 8,
         [&](DStr *s) { return dstr_replace(s, 1, 1, &v, kFill); }, "aXYZcdefg", 1},
        {"replace(s, 1, 1, s)", "abcdefg", 8,
         [](DStr *s) { return dstr_replace(s, 1, 1, s, kFill); }, "aabcdefgcdefg", 3},
        {"replace(s, 0, 2, s)", "abcdefg", 8,
         [](DStr *s) { return dstr_replace(s, 0, 2, s, kFill); }, "abcdefgcdefg", 3},
        {"replace(s, 5, 2, s)", "abcdefg", 8,
         [](DStr *s) { return dstr_replace(s, 5, 2, s, kFill); }, "abcdeabcdefg", 3},
        {"insert_fill(s, 2, 3)", "abcdefg", 8,
         [](DStr *s) { return dstr_insert_fill(s, 2, 3, kFill); }, "ab---cdefg", 1},
        {"insert_fill(s, 8, 1)", "abcdefg", 8,
         [](DStr *s) { return dstr_insert_fill(s, 8, 1, kFill); }, "abcdefg--", 1},
        {"repeat_to(s, 10)", "abcdefg", 8,
         [](DStr *s) { return dstr_repeat_to(s, 10); }, "abcdefgabc", 1},
        {"repeat_to(s, 10)", "a", 8,
         [](DStr *s) { return dstr_repeat_to(s, 10); }, "aaaaaaaaaa", 1},
    };
    for (auto &c : cases)
        sweep_edit(c, Failing::FromNth, Points::Exactly);
}

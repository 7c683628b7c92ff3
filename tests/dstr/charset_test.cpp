/*
 * Checks a 256-bit set of byte values and the searches built around the same idea. The first tests
 * look at the set's eight 32-bit words directly, through building, inverting and scanning raw
 * bytes. The later ones call the four record searches, which take the characters as a second
 * record and return an index, or -1 for both no match and bad arguments.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::view;

namespace {

// Presets every word with a known pattern, so that a test can tell whether a build replaced the
// old contents or left them alone.
CharSet filled(uint32_t word)
{
    CharSet set;
    for (uint32_t &w : set.words)
        w = word;
    return set;
}

using Search = std::function<int32_t(const DStr *, int32_t, const DStr *)>;

}  // namespace

TEST(CharSet, BitLayout)
{
    std::string a = "a";
    DStr va = view(a);
    CharSet set = filled(0xdeadbeef);  // whatever was there before is cleared
    ASSERT_EQ(charset_build(&set, &va), DSTR_OK);
    // 'a' is 97, which is 3 * 32 + 1, so it is bit 1 of word 3 and the other words must be zero.
    for (int w = 0; w < 8; w++)
        EXPECT_EQ(set.words[w], w == 3 ? 1u << 1 : 0u) << w;

    // The values sit at word edges: 0 and 31 are the lowest and highest bits of word 0, 32 is bit
    // 0 of word 1, and 255 is bit 31 of word 7. The explicit length keeps the leading NUL.
    std::string edges("\0\x1f\x20\xff\xff", 5);  // repetition does not matter
    DStr ve = view(edges);
    set = filled(0x12345678);
    ASSERT_EQ(charset_build(&set, &ve), DSTR_OK);
    uint32_t want[8] = {0x80000001u, 1u, 0, 0, 0, 0, 0, 0x80000000u};
    for (int w = 0; w < 8; w++)
        EXPECT_EQ(set.words[w], want[w]) << w;
    for (int v = 0; v < 256; v++)
        EXPECT_EQ(charset_contains(&set, (unsigned char)v), v == 0 || v == 31 || v == 32 || v == 255) << v;
}

TEST(CharSet, FailedBuildLeavesSetUntouched)
{
    std::string empty;
    DStr ve = view(empty);
    DStr nobuf{8, 2, nullptr};
    DStr neglen{8, -1, ve.data};
    // An empty list of characters is an error too, not an empty set. The casts give the elements
    // one type, without which the loop's list could not be deduced.
    for (const DStr *bad : {(const DStr *)nullptr, (const DStr *)&ve, (const DStr *)&nobuf, (const DStr *)&neglen}) {
        CharSet set = filled(0xa5a5a5a5);
        EXPECT_EQ(charset_build(&set, bad), DSTR_ERR);
        for (uint32_t w : set.words)
            EXPECT_EQ(w, 0xa5a5a5a5u);
    }
}

TEST(CharSet, InvertComplements)
{
    std::string chars = "b\x80";
    DStr vc = view(chars);
    CharSet set;
    ASSERT_EQ(charset_build(&set, &vc), DSTR_OK);
    // Inversion works in place, so a copy is needed to compare each of the 256 memberships.
    CharSet orig = set;
    charset_invert(&set);
    for (int v = 0; v < 256; v++)
        EXPECT_NE(charset_contains(&set, (unsigned char)v), charset_contains(&orig, (unsigned char)v)) << v;
    charset_invert(&set);
    for (int w = 0; w < 8; w++)
        EXPECT_EQ(set.words[w], orig.words[w]);
}

TEST(CharSet, Scans)
{
    std::string chars = "ab";
    DStr vc = view(chars);
    CharSet set;
    ASSERT_EQ(charset_build(&set, &vc), DSTR_OK);
    // Members stand at indexes 2 and 4. A forward scan takes the length and then the start, while
    // a backward scan takes only its start, includes it and runs down to 0.
    const unsigned char *d = (const unsigned char *)"xxaxbx";
    EXPECT_EQ(charset_scan_forward(d, 6, 0, &set), 2);
    EXPECT_EQ(charset_scan_forward(d, 6, 3, &set), 4);
    EXPECT_EQ(charset_scan_forward(d, 6, 5, &set), -1);
    EXPECT_EQ(charset_scan_forward(d, 4, 3, &set), -1);  // stops at length
    EXPECT_EQ(charset_scan_forward(d, 6, 6, &set), -1);
    EXPECT_EQ(charset_scan_backward(d, 5, &set), 4);
    EXPECT_EQ(charset_scan_backward(d, 3, &set), 2);
    EXPECT_EQ(charset_scan_backward(d, 1, &set), -1);
    // A start of -1 is an empty range, so length - 1 is a valid start even for a length of 0.
    EXPECT_EQ(charset_scan_backward(d, -1, &set), -1);
}

TEST(FindInSet, NearestByteInOrOutOfTheSetFromPos)
{
    // Forward and backward searches differ at pos = length: the forward ones give -1, the backward
    // ones begin at the last byte. Below the length, pos itself is examined, so looking back for
    // 'b' in "xaxbxa" finds it from 3 but not from 2. Results are indexes into the whole text, not
    // distances from pos.
    struct { const char *what; Search op; std::string s; int32_t pos; std::string chars; int32_t want; } cases[] = {
        {"in", dstr_find_in_set, "xaxbxa", 0, "ba", 1},
        {"in", dstr_find_in_set, "xaxbxa", 2, "ba", 3},
        {"in", dstr_find_in_set, "xaxbxa", 5, "ba", 5},
        {"in", dstr_find_in_set, "xaxbxa", 6, "ba", -1},  // pos = length is refused
        {"in", dstr_find_in_set, "xaxbxa", 0, "q", -1},
        {"in", dstr_find_in_set, "xaxbxa", -1, "ba", -1},
        {"in", dstr_find_in_set, std::string("ab\0", 3), 0, std::string(1, '\0'), 2},
        {"not in", dstr_find_not_in_set, "aab", 0, "a", 2},
        {"not in", dstr_find_not_in_set, "aab", 2, "a", 2},
        {"not in", dstr_find_not_in_set, "aaa", 0, "a", -1},
        {"not in", dstr_find_not_in_set, "aab", 3, "a", -1},
        {"last in", dstr_find_last_in_set, "xaxbxa", 6, "b", 3},  // starts at 5
        {"last in", dstr_find_last_in_set, "xaxbxa", 3, "b", 3},
        {"last in", dstr_find_last_in_set, "xaxbxa", 2, "b", -1},
        {"last in", dstr_find_last_in_set, "xaxbxa", 6, "a", 5},
        {"last in", dstr_find_last_in_set, "xaxbxa", 7, "a", -1},
        {"last in", dstr_find_last_in_set, "xaxbxa", -1, "a", -1},
        {"last not in", dstr_find_last_not_in_set, "baa", 3, "a", 0},
        {"last not in", dstr_find_last_not_in_set, "baa", 0, "a", 0},
        {"last not in", dstr_find_last_not_in_set, "aab", 1, "a", -1},
        {"last not in", dstr_find_last_not_in_set, "aab", 3, "a", 2},
        {"last not in", dstr_find_last_not_in_set, "\xff\xfe", 2, "\xff", 1},
    };
    for (auto &c : cases) {
        DStr s = view(c.s), chars = view(c.chars);
        EXPECT_EQ(c.op(&s, c.pos, &chars), c.want) << c.what << " '" << c.s << "' " << c.pos;
    }
}

TEST(FindInSet, EmptyOrBadArgumentsGiveMinusOne)
{
    Search all[] = {dstr_find_in_set, dstr_find_not_in_set, dstr_find_last_in_set, dstr_find_last_not_in_set};
    std::string text = "abc", empty, chars = "b";
    DStr s = view(text), e = view(empty), vc = view(chars), ve = view(empty);
    DStr nobuf{8, 2, nullptr};
    DStr neglen{8, -1, s.data};
    for (auto &op : all) {
        // Position 3 is the length of "abc", which the backward searches accept, so there the
        // refusal must come from the other argument.
        for (int32_t pos : {0, 1, 2, 3}) {
            // An empty chars is refused, even where every byte would qualify.
            EXPECT_EQ(op(&s, pos, &ve), -1) << pos;
            EXPECT_EQ(op(&s, pos, &nobuf), -1) << pos;
            EXPECT_EQ(op(&s, pos, nullptr), -1) << pos;
            EXPECT_EQ(op(&e, pos, &vc), -1) << pos;
            EXPECT_EQ(op(nullptr, pos, &vc), -1) << pos;
            EXPECT_EQ(op(&nobuf, pos, &vc), -1) << pos;
            EXPECT_EQ(op(&neglen, pos, &vc), -1) << pos;
        }
        // Arithmetic on pos before its range check, such as pos - 1 or pos + 1, could overflow at
        // these extremes.
        EXPECT_EQ(op(&s, INT32_MIN, &vc), -1);
        EXPECT_EQ(op(&s, INT32_MAX, &vc), -1);
    }
}

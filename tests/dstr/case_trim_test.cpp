/*
 * Checks the in-place edits that trim ASCII white space or change the case of ASCII letters.
 * Records are edited through one function-pointer type, so a single loop can hold several edits to
 * the same assertions. Results are compared with literal tables or byte arithmetic, and the
 * record's fields and buffer are checked as well, because these edits must neither reallocate nor
 * touch a record they refuse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::make;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::valid;

namespace {

// Built from a count and a character, because a plain "\0" literal would convert to an empty
// string.
const std::string kNul(1, '\0');

using Edit = int (*)(DStr *);
const Edit kAll[] = {dstr_to_upper, dstr_to_lower, dstr_trim_left, dstr_trim_right, dstr_trim};
const Edit kTrims[] = {dstr_trim_left, dstr_trim_right, dstr_trim};

}  // namespace

TEST(Trim, RemovesOnlyAsciiWhiteSpaceAtTheEnds)
{
    // The bytes 0xa0 and 0x85 are spaces in some 8-bit character sets, so their rows would catch a
    // locale-dependent test. A NUL also stops a trim: the spaces inside the two NULs stay.
    struct { std::string in, left, right, both; } cases[] = {
        {"", "", "", ""},
        {" \t\n", "", "", ""},
        {" a b ", "a b ", " a b", "a b"},
        {"\v\fx\f\v", "x\f\v", "\v\fx", "x"},
        {"\r\n x\t\r\n", "x\t\r\n", "\r\n x", "x"},
        {"\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"},
        {"\x85 x \x85", "\x85 x \x85", "\x85 x \x85", "\x85 x \x85"},
        {kNul + " x " + kNul, kNul + " x " + kNul, kNul + " x " + kNul, kNul + " x " + kNul},
        {"abc", "abc", "abc", "abc"},
        {"  ab", "ab", "  ab", "ab"},
        {"ab  ", "ab  ", "ab", "ab"},
        {"\b x \x0e", "\b x \x0e", "\b x \x0e", "\b x \x0e"},  // 8 and 14 lie outside 9..13
    };
    for (auto &c : cases) {
        struct { Edit op; const std::string &want; } forms[] = {
            {dstr_trim_left, c.left}, {dstr_trim_right, c.right}, {dstr_trim, c.both}};
        for (auto &f : forms) {
            auto s = make(c.in);
            Snapshot before(s.get());
            ASSERT_EQ(f.op(s.get()), DSTR_OK) << c.in;
            EXPECT_EQ(str(s.get()), f.want) << c.in;
            EXPECT_TRUE(valid(s.get())) << c.in;
            // Capacity and buffer pointer must survive even a left trim, so the remaining text has
            // to move down within the block instead of the pointer moving up.
            EXPECT_EQ(s->capacity, before.fields.capacity);
            EXPECT_EQ(s->data, before.fields.data);
        }
    }
}

TEST(Trim, RightMovesNoBytes)
{
    auto s = make("ab \t");
    ASSERT_EQ(dstr_trim_right(s.get()), DSTR_OK);
    EXPECT_EQ(s->length, 2);
    EXPECT_EQ(s->data[2], 0);
    EXPECT_EQ(s->data[3], '\t');  // left as it was beyond the new terminator
}

TEST(Case, OnlyAsciiLettersChange)
{
    // '@', '[', '`' and '{' sit just outside the two letter ranges, so a bound that is off by one
    // shows here. The letters after the NUL show that conversion goes by length, not by
    // terminator.
    std::string in = "aBcZ{[\x80\xe9@`" + kNul + "qQ";
    auto up = make(in), low = make(in);
    ASSERT_EQ(dstr_to_upper(up.get()), DSTR_OK);
    ASSERT_EQ(dstr_to_lower(low.get()), DSTR_OK);
    EXPECT_EQ(str(up.get()), "ABCZ{[\x80\xe9@`" + kNul + "QQ");
    EXPECT_EQ(str(low.get()), "abcz{[\x80\xe9@`" + kNul + "qq");

    // Every byte value: only the ASCII letters change.
    std::string bytes;
    for (int v = 0; v < 256; v++)
        bytes += static_cast<char>(v);
    auto u = make(bytes), l = make(bytes);
    ASSERT_EQ(dstr_to_upper(u.get()), DSTR_OK);
    ASSERT_EQ(dstr_to_lower(l.get()), DSTR_OK);
    for (int v = 0; v < 256; v++) {
        // The two cases lie 32 apart: 'b' is 98 and must become 66, which is 'B'.
        int want_u = v >= 'a' && v <= 'z' ? v - 32 : v;
        int want_l = v >= 'A' && v <= 'Z' ? v + 32 : v;
        EXPECT_EQ(u->data[v], want_u) << v;
        EXPECT_EQ(l->data[v], want_l) << v;
    }
    EXPECT_TRUE(valid(u.get()));
    EXPECT_TRUE(valid(l.get()));
}

TEST(CaseTrim, RecordFilledToCapacity)
{
    // Case conversion writes no terminator and accepts it; trimming would
    // write one at the capacity and refuses it.
    unsigned char *buf = static_cast<unsigned char *>(malloc(4));
    memcpy(buf, " ab ", 4);
    // The block holds exactly 4 bytes, so a terminator at index 4 would fall outside it.
    DStr full{4, 4, buf};
    for (Edit op : kTrims) {
        EXPECT_EQ(op(&full), DSTR_ERR);
        EXPECT_EQ(full.length, 4);
        EXPECT_EQ(0, memcmp(buf, " ab ", 4));
    }
    EXPECT_EQ(dstr_to_upper(&full), DSTR_OK);
    EXPECT_EQ(0, memcmp(buf, " AB ", 4));
    EXPECT_EQ(dstr_to_lower(&full), DSTR_OK);
    EXPECT_EQ(0, memcmp(buf, " ab ", 4));
    free(buf);
}

TEST(CaseTrim, RefusesBadRecordsUnchanged)
{
    unsigned char buf[8] = " aB ";
    // In order: no buffer, a negative length, and a length of 4 over a capacity of 3.
    DStr bad[] = {{8, 4, nullptr}, {8, -1, buf}, {3, 4, buf}};
    for (Edit op : kAll) {
        EXPECT_EQ(op(nullptr), DSTR_ERR);
        for (DStr b : bad) {
            DStr keep = b;
            EXPECT_EQ(op(&b), DSTR_ERR);
            EXPECT_EQ(b.length, keep.length);
            EXPECT_EQ(b.capacity, keep.capacity);
            EXPECT_EQ(b.data, keep.data);
        }
    }
    // Leading and trailing spaces and mixed case make either kind of edit visible.
    EXPECT_STREQ(reinterpret_cast<char *>(buf), " aB ");
}

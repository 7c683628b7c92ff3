#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::make;
using dovo_test::view;

namespace {

// The search loops written out plainly: every position in turn.
bool match_at(const std::string &s, int32_t p, const std::string &n)
{
    return s.compare(static_cast<size_t>(p), n.size(), n) == 0;
}

int32_t ref_find(const std::string &s, int32_t pos, const std::string &n)
{
    int32_t len = (int32_t)s.size(), m = (int32_t)n.size();
    if (pos == len)
        return m == 0 ? pos : -1;
    if (pos > len || pos < 0)
        return -1;
    if (m == 0)
        return pos;
    for (int32_t p = pos; p <= len - m; p++)
        if (match_at(s, p, n))
            return p;
    return -1;
}

int32_t ref_find_last(const std::string &s, int32_t pos, const std::string &n)
{
    int32_t len = (int32_t)s.size(), m = (int32_t)n.size();
    if (pos == len && m == 0)
        return pos;
    if (pos > len || pos < 0)
        return -1;
    if (m == 0)
        return pos;
    for (int32_t p = std::min(pos, len - m); p >= 0; p--)
        if (match_at(s, p, n))
            return p;
    return -1;
}

// Every string over {a, b, NUL} of up to max_len bytes.
std::vector<std::string> all_strings(size_t max_len)
{
    std::vector<std::string> out{""};
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i].size() == max_len)
            continue;
        for (char c : {'a', 'b', '\0'})
            out.push_back(out[i] + c);
    }
    return out;
}

}  // namespace

TEST(Find, Table)
{
    struct { std::string s; int32_t pos; std::string needle; int32_t fwd, back; } cases[] = {
        {"abab", 0, "ab", 0, 0},
        {"abab", 1, "ab", 2, 0},
        {"abab", 3, "ab", -1, 2},
        {"abab", 4, "ab", -1, 2},  // pos = length searches the whole string backwards
        {"abab", 5, "ab", -1, -1},
        {"abab", 3, "b", 3, 3},
        {"abab", 2, "", 2, 2},
        {"abab", 4, "", 4, 4},
        {"abab", 5, "", -1, -1},
        {"abab", -1, "", -1, -1},
        {"abab", -1, "a", -1, -1},
        {"abab", 5, "a", -1, -1},
        {"", 0, "", 0, 0},
        {"", 0, "a", -1, -1},
        {"ab", 2, "abc", -1, -1},
        {"ab", 0, "abc", -1, -1},
        {std::string("a\0b\0", 4), 2, std::string(1, '\0'), 3, 1},
        {"aaab", 0, "aab", 1, -1},
        {"aaab", 3, "aab", -1, 1},
        {"xabcabd", 0, "abd", 4, -1},
        {"xabcabd", 6, "ab", -1, 4},
        {"abc", INT32_MAX, "a", -1, -1},
        {"abc", INT32_MIN, "a", -1, -1},
    };
    for (auto &c : cases) {
        auto s = make(c.s);
        DStr n = view(c.needle);
        EXPECT_EQ(dstr_find(s.get(), c.pos, &n), c.fwd) << c.s << " " << c.pos << " " << c.needle;
        EXPECT_EQ(dstr_find_last(s.get(), c.pos, &n), c.back) << c.s << " " << c.pos << " " << c.needle;
    }
}

TEST(Find, SameRecordAsNeedle)
{
    auto s = make("abcab");
    EXPECT_EQ(dstr_find(s.get(), 0, s.get()), 0);
    EXPECT_EQ(dstr_find(s.get(), 1, s.get()), -1);
    EXPECT_EQ(dstr_find_last(s.get(), 0, s.get()), 0);
    EXPECT_EQ(dstr_find_last(s.get(), 5, s.get()), 0);
    // A shorter record over the same buffer.
    DStr head{-1, 2, s->data};
    EXPECT_EQ(dstr_find(s.get(), 0, &head), 0);
    EXPECT_EQ(dstr_find(s.get(), 1, &head), 3);
    EXPECT_EQ(dstr_find_last(s.get(), 5, &head), 3);
    EXPECT_EQ(dstr_find_last(&head, 0, s.get()), -1);  // the needle does not fit
}

TEST(Find, AgreesWithPlainLoopOnEveryShortString)
{
    auto hay = all_strings(5);
    auto needles = all_strings(3);
    for (const std::string &h : hay) {
        DStr s = view(h);
        for (const std::string &n : needles) {
            DStr v = view(n);
            for (int32_t pos = -1; pos <= (int32_t)h.size() + 1; pos++) {
                ASSERT_EQ(dstr_find(&s, pos, &v), ref_find(h, pos, n)) << pos;
                ASSERT_EQ(dstr_find_last(&s, pos, &v), ref_find_last(h, pos, n)) << pos;
            }
        }
    }
}

TEST(FindChar, Table)
{
    auto s = make("xaxbxa");
    EXPECT_EQ(dstr_find_char(s.get(), 'a'), 1);
    EXPECT_EQ(dstr_find_last_char(s.get(), 'a'), 5);
    EXPECT_EQ(dstr_find_char(s.get(), 256 + 'a'), 1);
    EXPECT_EQ(dstr_find_last_char(s.get(), 256 + 'a'), 5);
    EXPECT_EQ(dstr_find_char(s.get(), 'x'), 0);
    EXPECT_EQ(dstr_find_last_char(s.get(), 'x'), 4);
    EXPECT_EQ(dstr_find_char(s.get(), 'q'), -1);
    EXPECT_EQ(dstr_find_last_char(s.get(), 'q'), -1);
    EXPECT_EQ(dstr_find_char(s.get(), 0), -1);  // the terminator is not content

    auto z = make(std::string("a\0b\0", 4));
    EXPECT_EQ(dstr_find_char(z.get(), 0), 1);
    EXPECT_EQ(dstr_find_last_char(z.get(), 0), 3);
    auto hi = make("a\xe9");
    EXPECT_EQ(dstr_find_char(hi.get(), 0xe9), 1);
    EXPECT_EQ(dstr_find_char(hi.get(), -23), 1);  // low 8 bits of -23 are 0xe9

    auto e = make("");
    EXPECT_EQ(dstr_find_char(e.get(), 0), -1);
    EXPECT_EQ(dstr_find_last_char(e.get(), 0), -1);
}

TEST(Find, BadArgumentsGiveMinusOne)
{
    std::string ab = "ab";
    DStr good = view(ab);
    DStr nobuf{8, 2, nullptr};
    DStr neglen{8, -1, good.data};
    for (const DStr *bad : {(const DStr *)nullptr, (const DStr *)&nobuf, (const DStr *)&neglen}) {
        for (int32_t pos : {0, 1, 2}) {
            EXPECT_EQ(dstr_find(bad, pos, &good), -1);
            EXPECT_EQ(dstr_find(&good, pos, bad), -1);
            EXPECT_EQ(dstr_find_last(bad, pos, &good), -1);
            EXPECT_EQ(dstr_find_last(&good, pos, bad), -1);
        }
        EXPECT_EQ(dstr_find_char(bad, 'a'), -1);
        EXPECT_EQ(dstr_find_last_char(bad, 'a'), -1);
    }
}

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_internal.h"
#include "dstr_model.h"
#include "dstr_testing.h"

using dovo_test::AllocCount;
using dovo_test::EditCase;
using dovo_test::Failing;
using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::model_replace_all;
using dovo_test::Points;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::sweep_edit;
using dovo_test::valid;
using dovo_test::view;

namespace {

// A view over count bytes of s's own buffer, from offset on.
DStr inner(const DStr *s, int32_t offset, int32_t count)
{
    return dstr_view(s->data + offset, count);
}

int replace_all(DStr *s, const std::string &find, const std::string &repl, int32_t pos)
{
    DStr f = view(find), r = view(repl);
    return dstr_replace_all(s, &f, &r, pos);
}

}  // namespace

TEST(ReplaceAll, ReplacesEveryOccurrence)
{
    struct { const char *init, *find, *repl; int32_t pos; const char *want; } cases[] = {
        {"aXbXc", "X", "YY", 0, "aYYbYYc"},
        {"abcabc", "bc", "XY", 0, "aXYaXY"},
        {"aaaa", "aa", "b", 0, "bb"},
        {"aaa", "aa", "b", 0, "ba"},
        {"xabyabz", "ab", "", 0, "xyz"},
        {"aXa", "a", "", 0, "X"},
        {"abab", "ab", "X", 1, "abX"},
        {"abab", "ab", "X", 2, "abX"},
        {"abab", "ab", "X", 3, "abab"},
        {"abab", "ab", "X", 99, "abab"},
        {"a", "a", "aa", 0, "aa"},
        {"aaa", "a", "aa", 1, "aaaaa"},
        {"ab", "abc", "X", 0, "ab"},
        {"", "a", "b", 0, ""},
        {"abc", "z", "ZZZ", 0, "abc"},
        {"abc", "z", "", 0, "abc"},
        {"abcabc", "abc", "", 0, ""},
        {"xx", "x", "abc", 0, "abcabc"},
    };
    for (auto c : cases) {
        auto s = make(c.init);
        EXPECT_EQ(replace_all(s.get(), c.find, c.repl, c.pos), DSTR_OK) << c.init;
        EXPECT_EQ(str(s.get()), c.want) << c.init << " " << c.find << " " << c.repl << " " << c.pos;
        EXPECT_TRUE(valid(s.get()));
    }

    // Zero bytes are ordinary bytes in all three operands.
    auto z = make(std::string("a\0b\0", 4));
    ASSERT_EQ(replace_all(z.get(), std::string("\0", 1), std::string("\0\0", 2), 0), DSTR_OK);
    EXPECT_EQ(str(z.get()), std::string("a\0\0b\0\0", 6));
}

TEST(ReplaceAll, DestinationAsFindOrReplacement)
{
    auto s = make("abc");
    std::string x = "X";
    DStr xv = view(x);
    ASSERT_EQ(dstr_replace_all(s.get(), s.get(), &xv, 0), DSTR_OK);
    EXPECT_EQ(str(s.get()), "X");

    s = make("ab");
    std::string b = "b";
    DStr bv = view(b);
    ASSERT_EQ(dstr_replace_all(s.get(), &bv, s.get(), 0), DSTR_OK);
    EXPECT_EQ(str(s.get()), "aab");

    s = make("ab");
    ASSERT_EQ(dstr_replace_all(s.get(), s.get(), s.get(), 0), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ab");

    s = make_cap("abcdef", 8);
    ASSERT_EQ(dstr_replace_all(s.get(), s.get(), s.get(), 0), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abcdef");
}

// Views over the destination's own bytes that lie before pos or past the
// terminator: growth would move them and the spreading pass could overwrite
// them before they are read. The sanitizer reports a missed duplicate.
TEST(ReplaceAll, ViewsIntoDestination)
{
    auto s = make_cap("abXabX", 8);
    std::string xs = "X";
    DStr find = view(xs);
    DStr before = inner(s.get(), 0, 2);  // ab, wholly before pos
    ASSERT_EQ(dstr_replace_all(s.get(), &find, &before, 3), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abXabab");
    EXPECT_EQ(s->capacity, 16);

    s = make_cap("aXbX", 8);
    memcpy(s->data + 5, "yz", 2);
    DStr past = inner(s.get(), 5, 2);  // yz, past the terminator; no growth
    ASSERT_EQ(dstr_replace_all(s.get(), &find, &past, 0), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ayzbyz");

    s = make_cap("abXabXab", 16);
    DStr find_before = inner(s.get(), 0, 2);  // ab as find, before pos
    std::string repl = "<ab>";
    DStr rv = view(repl);
    ASSERT_EQ(dstr_replace_all(s.get(), &find_before, &rv, 3), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abX<ab>X<ab>");
}

// Against the model on random inputs, for all three strategies, with find
// and replacement sometimes taken from the destination's own buffer.
TEST(ReplaceAll, MatchesModel)
{
    std::mt19937 rng(20240601);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto text = [&](int n, int letters) {
        std::string t;
        for (int i = 0; i < n; i++)
            t += static_cast<char>('a' + pick(0, letters - 1));
        return t;
    };
    int by_strategy[3] = {0, 0, 0};  // equal, shorter, longer
    for (int iter = 0; iter < 6000; iter++) {
        int letters = pick(1, 3);
        std::string init = text(pick(0, 40), letters);
        int32_t len = static_cast<int32_t>(init.size());
        auto s = make_cap(init, len + 1 + pick(0, 12));
        int32_t cap = s->capacity;

        int strategy = iter % 3;
        int32_t flen = pick(1, 3);
        int32_t rlen = strategy == 0 ? flen : strategy == 1 ? pick(0, flen - 1) : pick(flen + 1, flen + 3);
        std::string find = text(flen, letters), repl = text(rlen, letters);
        DStr fv = view(find), rv = view(repl);
        const DStr *f = &fv, *r = &rv;
        // Sometimes the operands are views into s, or s itself.
        int alias = pick(0, 5);
        if ((alias == 1 || alias == 2) && flen <= len) {
            int32_t off = pick(0, len - flen);
            find = init.substr(off, flen);
            fv = inner(s.get(), off, flen);
        }
        if ((alias == 2 || alias == 3) && rlen <= len) {
            int32_t off = pick(0, len - rlen);
            repl = init.substr(off, rlen);
            rv = inner(s.get(), off, rlen);
        }
        if (alias == 4 && len > 0) {
            find = init;
            f = s.get();
        }
        if (alias == 5) {
            repl = init;
            r = s.get();
        }
        int32_t pos = pick(0, len + 2);
        int64_t matches;
        std::string want = model_replace_all(init, find, repl, pos, &matches);
        if (matches > 1)
            by_strategy[repl.size() == find.size() ? 0 : repl.size() < find.size() ? 1 : 2]++;

        ASSERT_EQ(dstr_replace_all(s.get(), f, r, pos), DSTR_OK) << iter;
        ASSERT_EQ(str(s.get()), want) << iter << ": " << init << " / " << find << " / " << repl << " @" << pos;
        ASSERT_TRUE(valid(s.get())) << iter;
        // Only a longer replacement reserves, once, for the new length plus
        // one, even when nothing matched.
        int32_t want_cap = cap;
        int32_t need = static_cast<int32_t>(want.size()) + 1;
        if (repl.size() > find.size() && pos + find.size() <= init.size() && need >= cap)
            want_cap = dstr_snap_size(need);
        ASSERT_EQ(s->capacity, want_cap) << iter;
    }
    for (int n : by_strategy)
        EXPECT_GT(n, 400);  // each strategy ran often, with several matches
}

// The match table starts at 8 entries and doubles, one entry kept free for
// the closing one: 7 matches fit, the 8th, 16th, 32nd... enlarge it.
TEST(ReplaceAll, MatchTableDoubles)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    struct { int matches; long allocs; } cases[] = {
        {1, 1}, {7, 1}, {8, 2}, {15, 2}, {16, 3}, {31, 3}, {32, 4}, {63, 4}, {64, 5}, {100, 5},
    };
    for (auto c : cases) {
        auto s = make_cap(std::string(c.matches, 'a'), 256);  // no growth needed
        AllocCount count;
        int rc = replace_all(s.get(), "a", "bb", 0);
        long allocs = count.count();
        EXPECT_EQ(rc, DSTR_OK);
        EXPECT_EQ(allocs, c.allocs) << c.matches;
        EXPECT_EQ(str(s.get()), std::string(2 * c.matches, 'b'));
    }
}

TEST(ReplaceAll, GrowsOnlyForLongerReplacement)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    struct { const char *repl; int32_t pos; int32_t cap; long allocs; } cases[] = {
        {"zz", 0, 16, 2},  // table and reservation, though nothing matched
        {"z", 0, 8, 0},
        {"", 0, 8, 0},
        {"zz", 7, 8, 0},   // beyond L - F: nothing at all
    };
    for (auto c : cases) {
        auto s = make_cap("abcdefg", 8);
        AllocCount count;
        int rc = replace_all(s.get(), "z", c.repl, c.pos);
        long allocs = count.count();
        EXPECT_EQ(rc, DSTR_OK);
        EXPECT_EQ(str(s.get()), "abcdefg");
        EXPECT_EQ(s->capacity, c.cap) << c.repl;
        EXPECT_EQ(allocs, c.allocs) << c.repl;
    }
}

TEST(ReplaceAll, RefusesBadArgumentsUnchanged)
{
    std::string a = "a", empty;
    DStr av = view(a), ev = view(empty);
    DStr nobuf = {8, 1, nullptr};
    DStr neglen = {-1, -1, av.data};
    struct { const char *what; std::function<int(DStr *)> op; } cases[] = {
        {"empty find", [&](DStr *s) { return dstr_replace_all(s, &ev, &av, 0); }},
        {"pos < 0", [&](DStr *s) { return dstr_replace_all(s, &av, &av, -1); }},
        {"null find", [&](DStr *s) { return dstr_replace_all(s, nullptr, &av, 0); }},
        {"null repl", [&](DStr *s) { return dstr_replace_all(s, &av, nullptr, 0); }},
        {"find without buffer", [&](DStr *s) { return dstr_replace_all(s, &nobuf, &av, 0); }},
        {"repl without buffer", [&](DStr *s) { return dstr_replace_all(s, &av, &nobuf, 0); }},
        {"find length < 0", [&](DStr *s) { return dstr_replace_all(s, &neglen, &av, 0); }},
        {"repl length < 0", [&](DStr *s) { return dstr_replace_all(s, &av, &neglen, 0); }},
    };
    for (auto &c : cases) {
        auto s = make("banana");
        Snapshot before(s.get());
        EXPECT_EQ(c.op(s.get()), DSTR_ERR) << c.what;
        EXPECT_EQ(Snapshot(s.get()), before) << c.what;
    }
    unsigned char buf[8] = "aaa";
    DStr bad[] = {{8, 3, nullptr}, {-1, 3, buf}, {2, 3, buf}, {8, -1, buf}};
    for (DStr &d : bad) {
        DStr keep = d;
        EXPECT_EQ(dstr_replace_all(&d, &av, &av, 0), DSTR_ERR);
        EXPECT_EQ(memcmp(&d, &keep, sizeof d), 0);
    }
    EXPECT_EQ(dstr_replace_all(nullptr, &av, &av, 0), DSTR_ERR);
}

// Each allocation (duplicates, the table and its enlargements, the
// reservation) may fail: the destination is then exactly as it was.
TEST(ReplaceAll, AllocationFailureChangesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string a = "a", bb = "bb", b = "b", x = "X";
    DStr av = view(a), bbv = view(bb), bv = view(b), xv = view(x);
    const EditCase cases[] = {
        // table, its enlargements at the 8th and 16th match, the reservation
        {"a by bb, 20 times", std::string(20, 'a'), 0,
         [&](DStr *s) { return dstr_replace_all(s, &av, &bbv, 0); }, std::string(40, 'b'), 4},
        // the duplicate of the replacement (record, buffer), then the table
        {"b by the destination", "ab", 0, [&](DStr *s) { return dstr_replace_all(s, &bv, s, 0); },
         "aab", 3},
        // the duplicate of find only
        {"the destination by X", "abc", 0, [&](DStr *s) { return dstr_replace_all(s, s, &xv, 0); },
         "X", 2},
        // both duplicates, in place
        {"views of the destination", "abcd", 0,
         [&](DStr *s) { DStr f = inner(s, 2, 2); DStr r = inner(s, 0, 2);
                        return dstr_replace_all(s, &f, &r, 0); }, "abab", 4},
    };
    for (Failing failing : {Failing::Nth, Failing::FromNth})
        for (auto &c : cases)
            sweep_edit(c, failing, Points::Exactly);
}

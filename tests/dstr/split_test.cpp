/*
 * Checks the in-memory splitters in both forms: the visiting ones, which report each piece as an
 * offset and a length, and the list ones, which return a DStrList of copies. Small helpers run a
 * splitter with a recording visitor and hand back plain vectors, so that most checks are a single
 * comparison. Tables fix the edge cases, a deliberately simple model supplies the expected pieces
 * for random strings, and the allocation tests count what a list costs and make each allocation
 * fail in turn. A list returned by a split belongs to the test, which destroys it after its
 * entries have been read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_testing.h"
#include "literal_view.h"
#include "dstrlist.h"

using dovo_test::AllocCount;
using dovo_test::AllocFail;
using dovo_test::DStrPtr;
using dovo_test::for_each_alloc_failure;
using dovo_test::lit;
using dovo_test::make;
using dovo_test::str;
using dovo_test::valid;
using dovo_test::view;

namespace {

using Piece = std::pair<int32_t, int32_t>;  // offset, length
using Pieces = std::vector<Piece>;

// Records every visit; answers with `answers` in turn (0 once they run out).
struct Visits {
    Pieces seen;
    std::vector<int> answers;

    static int visit(void *parm, int32_t offset, int32_t length)
    {
        auto *v = static_cast<Visits *>(parm);
        // The index is taken before the push, so the first piece is answered by answers[0] and the
        // second by answers[1].
        size_t n = v->seen.size();
        v->seen.emplace_back(offset, length);
        return n < v->answers.size() ? v->answers[n] : 0;
    }
};

// The pieces as the rules say them, written plainly: every separator ends a
// piece; the rest after the last separator is a piece only when it is not
// empty, or when nothing else was found.
Pieces model_pieces(const std::string &s, const std::string &seps, int32_t start)
{
    // For "a//b" from 0: the slash at 1 gives (0,1), the slash at 2 gives (2,0), and the loop ends
    // with begin at 3, which is below 4, so (3,1) follows.
    Pieces out;
    int32_t begin = start;
    for (int32_t i = start; i < static_cast<int32_t>(s.size()); i++) {
        if (seps.find(s[static_cast<size_t>(i)]) != std::string::npos) {
            out.emplace_back(begin, i - begin);
            begin = i + 1;
        }
    }
    // "a/" ends with begin equal to the size and one piece found, so nothing is added. "", or a
    // start at the end of the string, finds no piece in the loop and gets one of length 0 here.
    if (begin < static_cast<int32_t>(s.size()) || out.empty())
        out.emplace_back(begin, static_cast<int32_t>(s.size()) - begin);
    return out;
}

// Turns the model's offsets into substrings from start 0, the form in which entries() reads a list
// back, so the two can be compared directly.
std::vector<std::string> model_split(const std::string &s, const std::string &seps)
{
    std::vector<std::string> out;
    for (const Piece &p : model_pieces(s, seps, 0))
        out.push_back(s.substr(static_cast<size_t>(p.first), static_cast<size_t>(p.second)));
    return out;
}

// Copies the entries out, so the result outlives the list. A null entry is skipped rather than
// read, which also leaves the result shorter than count and makes the caller's comparison fail.
std::vector<std::string> entries(const DStrList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->count; i++) {
        EXPECT_TRUE(valid(list->items[i])) << "entry " << i;
        if (list->items[i] != nullptr)
            out.push_back(str(list->items[i]));
    }
    return out;
}

// The recorder travels through the splitter's parm pointer and comes back filled. A wrong result
// code is reported but does not stop the test, so the pieces are still compared.
Pieces each(const std::string &s, unsigned char sep, int32_t start = 0)
{
    DStr v = view(s);
    Visits visits;
    EXPECT_EQ(dstr_split_each(&v, sep, start, Visits::visit, &visits), DSTR_OK);
    return visits.seen;
}

// The same as each() for the set form, so that one expected value can be checked against both
// splitters.
Pieces set_each(const std::string &s, const std::string &set, int32_t start = 0)
{
    DStr v = view(s);
    DStr sv = view(set);
    Visits visits;
    EXPECT_EQ(dstr_split_set_each(&v, &sv, start, Visits::visit, &visits), DSTR_OK);
    return visits.seen;
}

}  // namespace

TEST(SplitEach, PiecesAsTheRulesSay)
{
    // Offsets count from the beginning of the string, not from start: "ab/cd/e" from 3 gives (3,2)
    // for "cd" and (6,1) for "e".
    struct Case {
        std::string s;
        int32_t start;
        Pieces want;
    } cases[] = {
        {"", 0, {{0, 0}}},
        {"a", 0, {{0, 1}}},
        {"/", 0, {{0, 0}}},
        {"a/", 0, {{0, 1}}},
        {"/a", 0, {{0, 0}, {1, 1}}},
        {"a/b", 0, {{0, 1}, {2, 1}}},
        {"a//b", 0, {{0, 1}, {2, 0}, {3, 1}}},
        {"a//", 0, {{0, 1}, {2, 0}}},
        {"ab", 2, {{2, 0}}},
        {"ab/cd/e", 3, {{3, 2}, {6, 1}}},
        {"ab/cd", 2, {{2, 0}, {3, 2}}},
        {std::string("a\0/b", 4), 0, {{0, 2}, {3, 1}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(each(c.s, '/', c.start), c.want) << c.s << " from " << c.start;
        // A set of the slash and a byte that does not occur splits alike, in
        // either order, and so does a one-byte set.
        EXPECT_EQ(set_each(c.s, "/q", c.start), c.want) << c.s;
        EXPECT_EQ(set_each(c.s, "q/", c.start), c.want) << c.s;
        EXPECT_EQ(set_each(c.s, "/", c.start), c.want) << c.s;
    }
    EXPECT_EQ(set_each("a,b/c", "/,"), Pieces({{0, 1}, {2, 1}, {4, 1}}));
    // Zero is a separator like any other byte. The strings are built with an explicit length,
    // since a bare literal would end at the zero.
    EXPECT_EQ(each(std::string("a\0b", 3), 0), Pieces({{0, 1}, {2, 1}}));
    // Bytes above 0x7f must match whatever the signedness of char. The literal is broken up
    // because b and c are hex digits and would otherwise be read as part of the escapes.
    EXPECT_EQ(set_each("a\xff" "b\x80" "c", "\x80\xff"), Pieces({{0, 1}, {2, 1}, {4, 1}}));
}

TEST(SplitEach, StartAndEmptySet)
{
    // A start equal to the length is still in range and gives one empty piece at that offset; one
    // more is an error, as the loop below shows.
    EXPECT_EQ(each("abcde", '/', 5), Pieces({{5, 0}}));
    EXPECT_EQ(set_each("abcde", ",/", 5), Pieces({{5, 0}}));
    // An empty set: the whole string once, at offset 0 whatever start is.
    EXPECT_EQ(set_each("ab/de", "", 2), Pieces({{0, 5}}));
    EXPECT_EQ(set_each("", "", 0), Pieces({{0, 0}}));

    DStr s = lit("abcde");
    DStr set = lit("/,");
    // With length 5, 6 is the first start past the range. Both calls share one recorder, so the
    // empty check afterwards covers both.
    for (int32_t start : {6, -1, INT32_MAX, INT32_MIN}) {
        Visits v;
        EXPECT_EQ(dstr_split_each(&s, '/', start, Visits::visit, &v), DSTR_ERR) << start;
        EXPECT_EQ(dstr_split_set_each(&s, &set, start, Visits::visit, &v), DSTR_ERR) << start;
        EXPECT_TRUE(v.seen.empty());
    }
}

TEST(SplitEach, VisitorResults)
{
    DStr s = lit("a/b/c");
    DStr set = lit("/,");
    DStr empty = lit("");
    // Positive and zero answers let the split go on, and a negative one ends it at once and
    // becomes the result: {0, -7} stops at the second of three pieces.
    struct Case {
        std::vector<int> answers;
        int result;
        size_t visits;
    } cases[] = {
        {{5, 5, 5}, DSTR_OK, 3},
        {{0, -7}, -7, 2},
        {{-1}, -1, 1},
        {{0, 0, -2}, -2, 3},
    };
    for (const Case &c : cases) {
        // Each splitter needs its own recorder, because the next answer is chosen by how many
        // pieces have been seen.
        Visits v1, v2;
        v1.answers = v2.answers = c.answers;
        EXPECT_EQ(dstr_split_each(&s, '/', 0, Visits::visit, &v1), c.result);
        EXPECT_EQ(v1.seen.size(), c.visits);
        EXPECT_EQ(dstr_split_set_each(&s, &set, 0, Visits::visit, &v2), c.result);
        EXPECT_EQ(v2.seen.size(), c.visits);
    }
    // With an empty set the one visit's result is the split's, positives
    // turned into DSTR_OK.
    for (int answer : {9, 0, -3}) {
        Visits v;
        v.answers = {answer};
        EXPECT_EQ(dstr_split_set_each(&s, &empty, 0, Visits::visit, &v), answer > 0 ? DSTR_OK : answer);
        EXPECT_EQ(v.seen, Pieces({{0, 5}}));
    }
}

TEST(SplitEach, InvalidArgumentsVisitNothing)
{
    DStr s = lit("a/b");
    DStr set = lit("/,");
    // Length 2 with no bytes behind it, unlike empty_nodata below, whose length of 0 leaves
    // nothing to read.
    DStr nodata = lit("ab");
    nodata.data = nullptr;
    DStr negative = lit("");
    negative.length = -1;
    DStr empty_nodata = lit("");
    empty_nodata.data = nullptr;
    // One recorder serves all the refused calls, so a visit made by any of them shows up in the
    // single check at the end.
    Visits v;
    EXPECT_EQ(dstr_split_each(&s, '/', 0, nullptr, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_each(nullptr, '/', 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_each(&nodata, '/', 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_each(&negative, '/', 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_set_each(&s, &set, 0, nullptr, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_set_each(nullptr, &set, 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_set_each(&nodata, &set, 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_set_each(&s, nullptr, 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_set_each(&s, &nodata, 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_EQ(dstr_split_set_each(&s, &negative, 0, Visits::visit, &v), DSTR_ERR);
    EXPECT_TRUE(v.seen.empty());
    // An empty set needs no bytes.
    EXPECT_EQ(dstr_split_set_each(&s, &empty_nodata, 0, Visits::visit, &v), DSTR_OK);
    EXPECT_EQ(v.seen, Pieces({{0, 3}}));

    EXPECT_EQ(dstr_split(nullptr, '/'), nullptr);
    EXPECT_EQ(dstr_split(&nodata, '/'), nullptr);
    EXPECT_EQ(dstr_split(&negative, '/'), nullptr);
    EXPECT_EQ(dstr_split_set(nullptr, &set), nullptr);
    EXPECT_EQ(dstr_split_set(&s, nullptr), nullptr);
    EXPECT_EQ(dstr_split_set(&s, &negative), nullptr);
    // The list form is stricter than the visiting form: a set of length 0 with null data is
    // refused here, though the visiting form accepted it above.
    EXPECT_EQ(dstr_split_set(&s, &empty_nodata), nullptr);
}

TEST(Split, ListsOfCopies)
{
    struct Case {
        std::string s;
        std::vector<std::string> want;
    } cases[] = {
        {"a/b", {"a", "b"}},
        {"", {""}},
        {"/", {""}},
        {"a//b/", {"a", "", "b"}},
        {std::string("x\0/", 3), {std::string("x\0", 2)}},
    };
    for (const Case &c : cases) {
        DStr v = view(c.s);
        DStrList *list = dstr_split(&v, '/');
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(entries(list), c.want) << c.s;
        EXPECT_EQ(dstrlist_destroy(list), DSTR_OK);
    }

    DStr s = lit("a,b;c");
    DStr set = lit(";,");
    DStrList *list = dstr_split_set(&s, &set);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list), std::vector<std::string>({"a", "b", "c"}));
    dstrlist_destroy(list);

    // An empty set made by lit has no separators to offer, so the whole string becomes the one
    // entry, commas and semicolons included.
    DStr empty = lit("");
    list = dstr_split_set(&s, &empty);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(entries(list), std::vector<std::string>({"a,b;c"}));
    dstrlist_destroy(list);
}

TEST(Split, BlockStartsAtFourEntriesAndDoubles)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // Each piece costs its record and its buffer; the rest are the block and
    // its enlargements: the fifth entry grows it to 8, the ninth to 16, the
    // seventeenth to 32.
    struct Case {
        int pieces;
        // The counts sit on both sides of each doubling: 4 and 5, 8 and 9, 16 and 17. 33 entries
        // need a fourth growth, to 64.
        long growths;
    } cases[] = {{1, 0}, {4, 0}, {5, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {33, 4}};
    for (const Case &c : cases) {
        // Single letters joined by slashes, with none at the end, so the number of pieces is
        // exactly c.pieces.
        std::string s;
        for (int i = 0; i < c.pieces; i++)
            s += i == 0 ? "p" : "/p";
        DStr v = view(s);
        DStrList *list;
        long allocations;
        {
            // The counter is confined to this scope and read right after the split, so the checks
            // and the destroy below are not counted.
            AllocCount count;
            list = dstr_split(&v, '/');
            allocations = count.count();
        }
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.pieces);
        // Five pieces cost 1 block, 1 growth and 10 for the entries, 12 in all; seventeen cost 1 +
        // 3 + 34 = 38.
        EXPECT_EQ(allocations, 1 + c.growths + 2 * c.pieces) << c.pieces << " pieces";
        dstrlist_destroy(list);
    }
}

TEST(Split, NoMemoryGivesNullNeverAListWithHoles)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // Ten pieces, one of them empty; the slash at the end adds none.
    const std::string text = "a/bb//ccc/d/e/f/g/hh/i/";
    // Form 0 splits on one byte, form 1 on a set whose comma does not occur in the text, so both
    // must give the same list.
    for (int form = 0; form < 2; form++) {
        long points = for_each_alloc_failure([&](long nth) {
            DStr v = view(text);
            DStr set = lit("/,");
            AllocFail fail(nth);
            DStrList *list = form == 0 ? dstr_split(&v, '/') : dstr_split_set(&v, &set);
            // Stopped before the checks, whose own strings and messages may allocate.
            fail.stop();
            if (fail.fired()) {
                EXPECT_EQ(list, nullptr) << "failure at allocation " << nth;
            } else {
                EXPECT_NE(list, nullptr);
            }
            if (list != nullptr) {
                EXPECT_EQ(entries(list), model_split(text, "/")) << nth;
                dstrlist_destroy(list);
            }
            return fail.fired();
        });
        // The fifth and ninth entries cause the two growths, so the sweep must find 23 allocations
        // in either form.
        EXPECT_EQ(points, 1 + 2 + 2 * 10) << form;  // block, two growths, ten pieces
    }
}

TEST(Split, RandomStringsAgreeWithThePlainModel)
{
    // The seed is fixed, so a failing round comes up again on the next run.
    std::mt19937 rng(20261222);
    // The length is given because the alphabet holds a zero byte.
    const std::string alphabet("ab/,;\0\xff", 7);
    for (int round = 0; round < 600; round++) {
        std::string s;
        size_t len = rng() % 40;
        for (size_t i = 0; i < len; i++)
            s += alphabet[rng() % alphabet.size()];
        // The + 1 lets start equal the length and keeps the divisor above zero for an empty
        // string.
        int32_t start = static_cast<int32_t>(rng() % (s.size() + 1));
        DStr v = view(s);

        EXPECT_EQ(each(s, '/', start), model_pieces(s, "/", start)) << s;
        EXPECT_EQ(set_each(s, ",/", start), model_pieces(s, ",/", start)) << s;
        EXPECT_EQ(set_each(s, std::string("\0;", 2), start), model_pieces(s, std::string("\0;", 2), start));

        DStrList *list = dstr_split(&v, '/');
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(entries(list), model_split(s, "/")) << s;

        // Joining gives the string back, less a separator in its last byte.
        DStr sep = lit("/");
        DStrPtr joined(dstrlist_join(list, &sep));
        ASSERT_NE(joined, nullptr);
        // "a//" splits into "a" and "", which join to "a/", one slash short; "/" gives one empty
        // entry and joins to "". A string that ends in another byte comes back whole.
        std::string back = !s.empty() && s.back() == '/' ? s.substr(0, s.size() - 1) : s;
        EXPECT_EQ(str(joined.get()), back);
        dstrlist_destroy(list);

        DStr set = lit(";,");
        list = dstr_split_set(&v, &set);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(entries(list), model_split(s, ";,")) << s;
        dstrlist_destroy(list);
    }
}

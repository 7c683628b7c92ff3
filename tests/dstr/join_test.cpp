/*
 * Checks joining a list of byte strings into one string, and releasing such lists. Lists are laid
 * out by hand so that a test can plant null entries, false lengths or false counts that the join
 * has to refuse. Good joins are compared with literal results, with a plain model and with the
 * list that a split gives back. Allocation counts and a watch on the freed block cover what the
 * result alone cannot show. A test that spoils a list under a ListPtr must mend it before the
 * scope ends, or its release is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_model.h"
#include "dstr_testing.h"
#include "literal_view.h"
#include "dstrlist.h"

using dovo_test::AllocCount;
using dovo_test::Failing;
using dovo_test::DStrPtr;
using dovo_test::lit;
using dovo_test::model_join;
using dovo_test::Points;
using dovo_test::str;
using dovo_test::sweep_make;
using dovo_test::valid;
using dovo_test::view;

namespace {

// A list made by hand, as a caller may make one: entries copied from the
// given strings; `holes` lists entries left null.
DStrList *list_of(const std::vector<std::string> &items, const std::vector<int> &holes = {})
{
    // The record and its entry pointers share one malloc block, because dstrlist_destroy gives
    // that block to free.
    auto *list = static_cast<DStrList *>(
        malloc(sizeof(DStrList) + (items.size() + 1) * sizeof(DStr *)));
    if (list == nullptr)
        return nullptr;
    list->count = static_cast<int32_t>(items.size());
    for (size_t i = 0; i < items.size(); i++)
        list->items[i] = dstr_from_block(items[i].data(), static_cast<int32_t>(items[i].size()));
    // Each hole must be a valid index into items. The copy is destroyed before its pointer is
    // cleared, or it would leak; count still includes the hole.
    for (int h : holes) {
        dstr_destroy(list->items[h]);
        list->items[h] = nullptr;
    }
    return list;
}

// Drops the result of dstrlist_destroy, so a refused release passes silently and leaks the list.
struct ListDeleter {
    void operator()(DStrList *l) const { dstrlist_destroy(l); }
};
using ListPtr = std::unique_ptr<DStrList, ListDeleter>;

}  // namespace

// Separators go between entries even when an entry is empty: "ab", "" and "cd" with "/" give
// "ab//cd", and two empty entries give "/". Capacity is the length plus one, so that six-byte
// result has capacity 7 and an empty one has 1. The strings holding 0 bytes are built with
// explicit lengths, since a plain literal would stop at the first 0.
TEST(Join, ExactlySizedResults)
{
    const std::string slash = "/";
    struct Case {
        std::vector<std::string> items;
        const std::string *sep;
        std::string want;
    } cases[] = {
        {{"ab", "", "cd"}, &slash, "ab//cd"},
        {{"ab", "", "cd"}, nullptr, "abcd"},
        {{"one"}, &slash, "one"},
        {{}, &slash, ""},
        {{}, nullptr, ""},
        {{"", ""}, &slash, "/"},
        {{std::string("a\0", 2), std::string("\0b", 2)}, nullptr, std::string("a\0\0b", 4)},
    };
    for (const Case &c : cases) {
        ListPtr list(list_of(c.items));
        ASSERT_NE(list, nullptr);
        // The empty record only fills the variable when there is no separator; the join is then
        // given a null pointer.
        DStr sep = c.sep ? view(*c.sep) : DStr{};
        DStrPtr joined(dstrlist_join(list.get(), c.sep ? &sep : nullptr));
        ASSERT_NE(joined, nullptr);
        EXPECT_TRUE(valid(joined.get()));
        EXPECT_EQ(str(joined.get()), c.want);
        EXPECT_EQ(joined->capacity, static_cast<int32_t>(c.want.size()) + 1);
    }

    // A separator of several bytes, 0 bytes among them.
    ListPtr list(list_of({"x", "y", "z"}));
    const std::string sep_bytes(", \0", 3);
    DStr sep = view(sep_bytes);
    DStrPtr joined(dstrlist_join(list.get(), &sep));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(str(joined.get()), "x" + sep_bytes + "y" + sep_bytes + "z");
}

TEST(Join, RefusesWhatItCannotJoin)
{
    EXPECT_EQ(dstrlist_join(nullptr, nullptr), nullptr);
    ListPtr list(list_of({"ab", "cd"}));
    DStr bad_sep = lit("/");
    bad_sep.length = -1;
    EXPECT_EQ(dstrlist_join(list.get(), &bad_sep), nullptr);
    // Starts again from a good separator, so that the null data is the only fault.
    bad_sep = lit("/");
    bad_sep.data = nullptr;
    EXPECT_EQ(dstrlist_join(list.get(), &bad_sep), nullptr);

    ListPtr holed(list_of({"ab", "cd", "ef"}, {1}));
    EXPECT_EQ(dstrlist_join(holed.get(), nullptr), nullptr);

    DStr *second = list->items[1];
    int32_t length = second->length;
    second->length = -1;
    EXPECT_EQ(dstrlist_join(list.get(), nullptr), nullptr);
    // The true length goes back so that the count below is the only thing wrong.
    second->length = length;

    int32_t count = list->count;
    list->count = -1;
    EXPECT_EQ(dstrlist_join(list.get(), nullptr), nullptr);
    // Needed for cleanup: dstrlist_destroy refuses a negative count, and the ListPtr would then
    // leak the list.
    list->count = count;
}

TEST(Join, SizesOutsideThe32BitRangeAreRefusedBeforeAllocating)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // Records claiming huge lengths: only their lengths are read before the
    // refusal.
    unsigned char byte = 0;
    // Every case totals 2^31, one more than an int32_t holds: two entries of 2^30, two separators
    // of 2^30 between three empty entries, or one of each. Copying would run far past the single
    // byte behind each record.
    DStr big = {-1, 1 << 30, &byte};
    DStr small = {-1, 0, &byte};
    DStr huge_sep = {-1, 1 << 30, &byte};
    struct Case {
        std::vector<DStr *> items;
        DStr *sep;
    } cases[] = {
        {{&big, &big}, nullptr},
        {{&small, &small, &small}, &huge_sep},
        {{&big, &small}, &huge_sep},
    };
    for (Case &c : cases) {
        auto *list = static_cast<DStrList *>(malloc(sizeof(DStrList) + c.items.size() * sizeof(DStr *)));
        ASSERT_NE(list, nullptr);
        list->count = static_cast<int32_t>(c.items.size());
        for (size_t i = 0; i < c.items.size(); i++)
            list->items[i] = c.items[i];
        // Counting starts after the list's own malloc, so just the join is measured.
        AllocCount count;
        EXPECT_EQ(dstrlist_join(list, c.sep), nullptr);
        EXPECT_EQ(count.count(), 0);
        // Plain free, since the entries are local records that dstrlist_destroy must not release.
        free(list);
    }
}

TEST(Join, AllocatesTheRecordAndTheBufferOnce)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    ListPtr list(list_of({"alpha", "beta", "", "gamma", "delta", "epsilon"}));
    DStr sep = lit(" - ");
    {
        AllocCount count;
        DStrPtr joined(dstrlist_join(list.get(), &sep));
        EXPECT_EQ(count.count(), 2);
        ASSERT_NE(joined, nullptr);
    }
    // Fails each of the two allocations in turn.
    sweep_make({"join", [&] { return dstrlist_join(list.get(), &sep); },
                "alpha - beta -  - gamma - delta - epsilon", 2},
               Failing::Nth, Points::Exactly);
}

TEST(Join, RandomListsAgreeWithThePlainModelAndSplitBack)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7031);
    const std::string alphabet("abc;\0\xfe", 6);
    for (int round = 0; round < 500; round++) {
        std::vector<std::string> items(rng() % 7);
        for (std::string &item : items) {
            size_t len = rng() % 6;
            for (size_t i = 0; i < len; i++)
                item += alphabet[rng() % alphabet.size()];
        }
        std::string sep_bytes;
        for (size_t i = rng() % 3; i > 0; i--)
            sep_bytes += alphabet[rng() % alphabet.size()];
        // About one round in four passes no separator; in the others it may still be empty, which
        // must join the same way.
        bool with_sep = rng() % 4 != 0;

        ListPtr list(list_of(items));
        ASSERT_NE(list, nullptr);
        DStr sep = view(sep_bytes);
        DStrPtr joined(dstrlist_join(list.get(), with_sep ? &sep : nullptr));
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(str(joined.get()), model_join(items, with_sep ? &sep_bytes : nullptr));
        EXPECT_EQ(joined->capacity, joined->length + 1);
        EXPECT_EQ(joined->data[joined->length], 0);

        // Joined at '/', a byte no entry holds, and split there again, the
        // list comes back whenever the split can tell its pieces apart: not
        // for an empty list, nor for an empty last entry after a separator.
        if (items.empty() || (items.size() > 1 && items.back().empty()))
            continue;
        // A lone empty entry is still tested: it joins to an empty line, which must split into one
        // empty entry. An empty list joins to the same line, hence its exclusion above.
        DStr slash = lit("/");
        DStrPtr line(dstrlist_join(list.get(), &slash));
        ASSERT_NE(line, nullptr);
        ListPtr back(dstr_split(line.get(), '/'));
        ASSERT_NE(back, nullptr);
        std::vector<std::string> got;
        for (int32_t i = 0; i < back->count; i++)
            got.push_back(str(back->items[i]));
        EXPECT_EQ(got, items);
    }
}

TEST(ListDestroy, EntriesAndRefusals)
{
    EXPECT_EQ(dstrlist_destroy(nullptr), DSTR_ERR);
    DStrList *list = list_of({"a", "b", "c"}, {0, 2});  // null entries are skipped
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dstrlist_destroy(list), DSTR_OK);

    DStrList *negative = list_of({"a"});
    ASSERT_NE(negative, nullptr);
    negative->count = -1;
    EXPECT_EQ(dstrlist_destroy(negative), DSTR_ERR);
    // The refusal must have left the list whole, as it is now mended and released properly.
    negative->count = 1;
    EXPECT_EQ(dstrlist_destroy(negative), DSTR_OK);
}

// The count reaches free already overwritten, in an optimised build too.
TEST(ListDestroy, OverwritesTheCountBeforeReleasingTheList)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    DStrList *list = list_of({"a", "b"});
    ASSERT_NE(list, nullptr);
    // Watches the first bytes of the block, where count lies.
    dovo_test::FreeWatch watch(list, sizeof list->count);
    EXPECT_EQ(dstrlist_destroy(list), DSTR_OK);
    ASSERT_TRUE(watch.freed());
    int32_t count;
    // Reads the bytes kept by the watch, because the list itself is gone by now.
    memcpy(&count, watch.bytes(), sizeof count);
    EXPECT_EQ(count, -1);
}

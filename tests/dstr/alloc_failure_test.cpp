// Memory running out at every allocation the growing edits make: the
// destination is left exactly as it was, or the edit succeeds whole.
#include <gtest/gtest.h>

#include <string>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::AllocFail;
using dovo_test::EditCase;
using dovo_test::Failing;
using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::Points;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::sweep_edit;
using dovo_test::sweep_make;
using dovo_test::view;

TEST(Growth, AllocationFailureChangesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string xyz = "xyz", ten = "0123456789";
    DStr v = view(xyz), vten = view(ten);
    // points: the allocations made when memory stays exhausted from the
    // first failure on (a duplicate costs two, the growth one).
    const EditCase cases[] = {
        {"append", "abcdefg", 8, [&](DStr *s) { return dstr_append(s, &v); }, "abcdefgxyz", 1},
        {"append self", "abcdefg", 8, [](DStr *s) { return dstr_append(s, s); }, "abcdefgabcdefg", 3},
        {"append inner", "abcdefg", 8, [](DStr *s) { DStr w{-1, 2, s->data + 5}; return dstr_append(s, &w); },
         "abcdefgfg", 3},
        {"char", "abcdefg", 8, [](DStr *s) { return dstr_append_char(s, 'x'); }, "abcdefgx", 1},
        {"block", "abcdefg", 8, [](DStr *s) { return dstr_append_block(s, "x\0z", 3); },
         std::string("abcdefgx\0z", 10), 1},
        {"text", "abcdefg", 8, [](DStr *s) { return dstr_append_text(s, "xyz"); }, "abcdefgxyz", 1},
        {"own text", "abcdefg", 8, [](DStr *s) { return dstr_append_text(s, (char *)s->data + 4); },
         "abcdefgefg", 3},
        {"assign", "abcdefg", 8, [&](DStr *s) { return dstr_assign(s, &vten); }, "0123456789", 1},
        {"assign mid", "abcdefg", 8, [&](DStr *s) { return dstr_assign_mid(s, &vten, -1, 10); }, "012345678", 1},
        {"assign whole buffer", "abcdefg", 8, [](DStr *s) { DStr w{-1, 8, s->data}; return dstr_assign(s, &w); },
         std::string("abcdefg\0", 8), 3},
    };
    for (auto &c : cases) {
        // A single failure may be met by a fallback (realloc after a
        // fresh buffer, the exact-size copy) and so reach more points.
        sweep_edit(c, Failing::Nth, Points::AtLeast);
        sweep_edit(c, Failing::FromNth, Points::Exactly);
    }
}

TEST(Growth, FailedTextFallbackRestoresOldContent)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // The fast copy fills the free bytes before the growth fails.
    auto s = make_cap("abc", 8);
    Snapshot before(s.get());
    {
        AllocFail fail(1, true);
        EXPECT_EQ(dstr_append_text(s.get(), "0123456789"), DSTR_ERR);
    }
    EXPECT_EQ(Snapshot(s.get()), before);
    EXPECT_STREQ((char *)s->data, "abc");
    ASSERT_EQ(dstr_append_text(s.get(), "0123456789"), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abc0123456789");
}

TEST(Growth, MidGivesNullWhenMemoryRunsOut)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    auto src = make("abcdef");
    struct { int32_t pos, len; const char *want; } ranges[] = {{-2, 5, "abc"}, {6, 3, ""}};
    for (auto &r : ranges) {
        // The record, then its buffer.
        sweep_make({"mid", [&] { return dstr_mid(src.get(), r.pos, r.len); }, r.want, 2},
                   Failing::Nth, Points::Exactly);
    }
}

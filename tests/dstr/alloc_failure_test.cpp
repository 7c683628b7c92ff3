// Memory running out at every allocation the growing edits make: the
// destination is left exactly as it was, or the edit succeeds whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::AllocFail;
using dovo_test::for_each_alloc_failure;
using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::valid;
using dovo_test::view;

TEST(Growth, AllocationFailureChangesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string xyz = "xyz", ten = "0123456789";
    DStr v = view(xyz), vten = view(ten);
    // points: the allocations made when memory stays exhausted from the
    // first failure on (a duplicate costs two, the growth one).
    struct { const char *what; std::function<int(DStr *)> op; std::string want; long points; } cases[] = {
        {"append", [&](DStr *s) { return dstr_append(s, &v); }, "abcdefgxyz", 1},
        {"append self", [](DStr *s) { return dstr_append(s, s); }, "abcdefgabcdefg", 3},
        {"append inner", [](DStr *s) { DStr w{-1, 2, s->data + 5}; return dstr_append(s, &w); }, "abcdefgfg", 3},
        {"char", [](DStr *s) { return dstr_append_char(s, 'x'); }, "abcdefgx", 1},
        {"block", [](DStr *s) { return dstr_append_block(s, "x\0z", 3); }, std::string("abcdefgx\0z", 10), 1},
        {"text", [](DStr *s) { return dstr_append_text(s, "xyz"); }, "abcdefgxyz", 1},
        {"own text", [](DStr *s) { return dstr_append_text(s, (char *)s->data + 4); }, "abcdefgefg", 3},
        {"assign", [&](DStr *s) { return dstr_assign(s, &vten); }, "0123456789", 1},
        {"assign mid", [&](DStr *s) { return dstr_assign_mid(s, &vten, -1, 10); }, "012345678", 1},
        {"assign whole buffer", [](DStr *s) { DStr w{-1, 8, s->data}; return dstr_assign(s, &w); },
         std::string("abcdefg\0", 8), 3},
    };
    for (auto &c : cases) {
        for (bool and_after : {false, true}) {
            long points = for_each_alloc_failure([&](long nth) {
                auto s = make_cap("abcdefg", 8);
                Snapshot before(s.get());
                AllocFail fail(nth, and_after);
                int rc = c.op(s.get());
                fail.stop();
                if (fail.fired() && and_after) {
                    EXPECT_EQ(rc, DSTR_ERR) << c.what << " at " << nth;
                }
                if (rc != DSTR_OK) {
                    EXPECT_EQ(Snapshot(s.get()), before) << c.what << " at " << nth;
                } else {
                    EXPECT_EQ(str(s.get()), c.want) << c.what << " at " << nth;
                    EXPECT_TRUE(valid(s.get()));
                }
                return fail.fired();
            });
            // A single failure may be met by a fallback (realloc after a
            // fresh buffer, the exact-size copy) and so reach more points.
            if (and_after)
                EXPECT_EQ(points, c.points) << c.what;
            else
                EXPECT_GE(points, c.points) << c.what;
        }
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
        long points = for_each_alloc_failure([&](long nth) {
            AllocFail fail(nth);
            DStr *m = dstr_mid(src.get(), r.pos, r.len);
            fail.stop();
            if (fail.fired())
                EXPECT_EQ(m, nullptr);
            else
                EXPECT_EQ(str(m), r.want);
            dstr_destroy(m);
            return fail.fired();
        });
        EXPECT_EQ(points, 2) << r.want;
    }
}

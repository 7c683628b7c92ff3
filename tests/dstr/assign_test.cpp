/*
 * Checks how a string takes on new content by assignment, gives out a part of itself, and loses a
 * range by deletion. Most tests run a table of cases, building a new destination per case so that
 * growth or damage in one cannot hide in the next, then compare content, capacity and validity.
 * Sources that alias the destination get cases of their own, because growth may move the buffer
 * they point into. Refusals are compared with a copy of the record taken before the call.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::valid;
using dovo_test::view;

namespace {

using Op = std::function<int(DStr *)>;

// Ranges of "abcdef" and what the clamping leaves of them.
struct Range { int32_t pos, len; const char *want; };
// Positions before the start use up part of the length: {-2, 5} spends two on -2 and -1 and keeps
// bytes 0 to 2, "abc". {-3, 3} ends at 0 and so is empty. The INT32 rows hold sums that do not fit
// in 32 bits, such as INT32_MAX + INT32_MAX, and must still clamp.
const Range kRanges[] = {
    {-2, 5, "abc"}, {0, 6, "abcdef"}, {1, 100, "bcdef"}, {2, 3, "cde"}, {5, 1, "f"},
    {6, 3, ""}, {7, 1, ""}, {2, 0, ""}, {2, -1, ""}, {-3, 3, ""}, {-10, 2, ""},
    {-5, INT32_MAX, "abcdef"}, {INT32_MAX, INT32_MAX, ""}, {INT32_MIN, INT32_MIN, ""},
    {INT32_MIN, INT32_MAX, ""}, {3, INT32_MAX, "def"},
};

}  // namespace

TEST(Assign, ReplacesContentNeverShrinks)
{
    std::string xyz = "xyz", empty, ten = "0123456789";
    DStr vxyz = view(xyz), vempty = view(empty), vten = view(ten);
    // cap is the capacity expected afterwards. Ten bytes and a terminator need 11, so 8 becomes
    // 16; the eight bytes of "12345678" need 9 and grow it too. Shorter and empty results keep 8.
    struct { const char *what; Op op; std::string want; int32_t cap; } cases[] = {
        {"shorter", [&](DStr *s) { return dstr_assign(s, &vxyz); }, "xyz", 8},
        {"empty", [&](DStr *s) { return dstr_assign(s, &vempty); }, "", 8},
        {"longer grows", [&](DStr *s) { return dstr_assign(s, &vten); }, "0123456789", 16},
        {"self", [](DStr *s) { return dstr_assign(s, s); }, "abcdef", 8},
        {"inner view", [](DStr *s) { DStr v{-1, 3, s->data + 2}; return dstr_assign(s, &v); }, "cde", 8},
        {"mid of self", [](DStr *s) { return dstr_assign_mid(s, s, 2, 3); }, "cde", 8},
        {"mid longer grows", [&](DStr *s) { return dstr_assign_mid(s, &vten, 1, 8); }, "12345678", 16},
        {"mid empty range", [&](DStr *s) { return dstr_assign_mid(s, &vten, 10, 1); }, "", 8},
    };
    for (auto &c : cases) {
        auto s = make_cap("abcdef", 8);
        ASSERT_EQ(c.op(s.get()), DSTR_OK) << c.what;
        EXPECT_EQ(str(s.get()), c.want) << c.what;
        EXPECT_EQ(s->capacity, c.cap) << c.what;
        EXPECT_TRUE(valid(s.get())) << c.what;
    }
}

TEST(Assign, ViewOverWholeBufferSurvivesGrowth)
{
    // Every byte of the buffer, terminator included: the assignment must
    // grow it, which would leave the view pointing at freed memory.
    auto s = make_cap("abcdefg", 8);
    // Capacity -1 marks a view, here one that shares the destination's own buffer. Its 8 bytes
    // plus a new terminator need 9, one more than the buffer holds.
    DStr v{-1, 8, s->data};
    ASSERT_EQ(dstr_assign(s.get(), &v), DSTR_OK);
    EXPECT_EQ(str(s.get()), std::string("abcdefg\0", 8));
    EXPECT_EQ(s->capacity, 16);
    EXPECT_TRUE(valid(s.get()));

    auto t = make_cap("abcdefg", 8);
    DStr w{-1, 8, t->data};
    // From -1, a length of 9 ends at 8, so the clamped range is again the whole view and forces
    // the same growth through the mid form.
    ASSERT_EQ(dstr_assign_mid(t.get(), &w, -1, 9), DSTR_OK);
    EXPECT_EQ(str(t.get()), std::string("abcdefg\0", 8));
}

TEST(Assign, CapacityZeroDestination)
{
    std::string ab = "ab", empty;
    DStr vab = view(ab), vempty = view(empty);
    // The one-byte allocation gives the record a real pointer, so a refusal must come from the
    // capacity and not from a missing buffer.
    DStr r = {0, 0, (unsigned char *)malloc(1)};
    unsigned char *old = r.data;
    EXPECT_EQ(dstr_assign(&r, &vempty), DSTR_ERR);
    // The mid form refuses capacity 0 even for two real bytes, which the plain assignment below
    // accepts by growing to 8.
    EXPECT_EQ(dstr_assign_mid(&r, &vab, 0, 2), DSTR_ERR);
    EXPECT_EQ(dstr_assign_mid(&r, &vab, 5, 2), DSTR_ERR);
    EXPECT_EQ(r.capacity, 0);
    EXPECT_EQ(r.data, old);
    ASSERT_EQ(dstr_assign(&r, &vab), DSTR_OK);
    EXPECT_EQ(r.capacity, 8);
    EXPECT_EQ(str(&r), "ab");
    EXPECT_TRUE(valid(&r));
    // Growth may have replaced the buffer, so r.data is freed and not old. The record itself is on
    // the stack, so dstr_destroy, which releases the record too, cannot be used.
    free(r.data);
}

TEST(Assign, MidClampsTheRange)
{
    auto src = make("abcdef");
    for (const Range &r : kRanges) {
        auto s = make("xy");
        ASSERT_EQ(dstr_assign_mid(s.get(), src.get(), r.pos, r.len), DSTR_OK) << r.pos << "," << r.len;
        EXPECT_EQ(str(s.get()), r.want) << r.pos << "," << r.len;
        EXPECT_TRUE(valid(s.get()));

        // The same row goes through dstr_mid, so the two functions cannot come to clamp
        // differently. Its result is a separate record, sized for its length plus the terminator,
        // which the caller must destroy.
        DStr *m = dstr_mid(src.get(), r.pos, r.len);
        ASSERT_NE(m, nullptr) << r.pos << "," << r.len;
        EXPECT_EQ(str(m), r.want) << r.pos << "," << r.len;
        EXPECT_EQ(m->capacity, dstr_snap_size(m->length + 1));
        EXPECT_TRUE(valid(m));
        dstr_destroy(m);
    }
    EXPECT_EQ(str(src.get()), "abcdef");
}

TEST(Assign, MidKeepsZeroBytes)
{
    // The explicit length 5 is needed: built from the bare literal, the string would end at the
    // first zero byte and hold only "a".
    auto src = make(std::string("a\0b\0c", 5));
    DStr *m = dstr_mid(src.get(), 1, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(str(m), std::string("\0b\0", 3));
    dstr_destroy(m);
}

TEST(Assign, RefusesBadArgumentsUnchanged)
{
    std::string xy = "xy", empty;
    DStr v = view(xy), ve = view(empty);
    DStr nobuf = {8, 2, nullptr};
    // The pointer is good here, so only the negative length can be the reason for refusal.
    DStr neglen = {8, -1, v.data};
    struct { const char *what; Op op; } cases[] = {
        {"assign null src", [](DStr *s) { return dstr_assign(s, nullptr); }},
        {"assign src no buffer", [&](DStr *s) { return dstr_assign(s, &nobuf); }},
        {"assign src length<0", [&](DStr *s) { return dstr_assign(s, &neglen); }},
        {"mid null src", [](DStr *s) { return dstr_assign_mid(s, nullptr, 0, 1); }},
        {"mid src no buffer", [&](DStr *s) { return dstr_assign_mid(s, &nobuf, 0, 1); }},
        {"mid src length<0", [&](DStr *s) { return dstr_assign_mid(s, &neglen, 0, 1); }},
        {"assign too large", [&](DStr *s) {
             DStr huge = {-1, 1 << 30, v.data};  // refused before its bytes are read
             return dstr_assign(s, &huge);
         }},
    };
    for (auto &c : cases) {
        auto s = make("abc");
        Snapshot before(s.get());
        EXPECT_EQ(c.op(s.get()), DSTR_ERR) << c.what;
        EXPECT_EQ(Snapshot(s.get()), before) << c.what;
    }

    // The last form starts past the end of "xy" and copies nothing; a bad destination must be
    // refused even then.
    Op forms[] = {
        [&](DStr *s) { return dstr_assign(s, &v); },
        [&](DStr *s) { return dstr_assign(s, &ve); },
        [&](DStr *s) { return dstr_assign_mid(s, &v, 0, 2); },
        [&](DStr *s) { return dstr_assign_mid(s, &v, 4, 2); },
    };
    for (auto &op : forms) {
        EXPECT_EQ(op(nullptr), DSTR_ERR);
        unsigned char buf[8] = "abc";
        // In order: no buffer, negative length, length over capacity, and a view, which owns
        // nothing that could be written to.
        DStr bad[] = {{8, 3, nullptr}, {8, -1, buf}, {2, 3, buf}, {-1, 3, buf}};
        for (DStr b : bad) {
            DStr keep = b;
            EXPECT_EQ(op(&b), DSTR_ERR);
            EXPECT_EQ(b.capacity, keep.capacity);
            EXPECT_EQ(b.length, keep.length);
            EXPECT_EQ(b.data, keep.data);
        }
        EXPECT_STREQ((char *)buf, "abc");
    }

    EXPECT_EQ(dstr_mid(nullptr, 0, 1), nullptr);
    EXPECT_EQ(dstr_mid(&nobuf, 0, 1), nullptr);
    EXPECT_EQ(dstr_mid(&neglen, 0, 1), nullptr);
}

// Unlike the mid forms, deletion reports some ranges as errors. {-3, 2} ends at -1 and fails, {-3,
// 3} ends at 0 and succeeds without removing anything, and {-3, 5} removes bytes 0 and 1. A
// negative length fails even where the end would be positive, as in {3, -1}.
TEST(Delete, RemovesTheClampedRangeInPlaceAndRefusesANegativeEnd)
{
    struct { int32_t pos, len; int rc; const char *want; } cases[] = {
        {-3, 2, DSTR_ERR, "abcdef"}, {-3, 3, DSTR_OK, "abcdef"}, {-3, 5, DSTR_OK, "cdef"},
        {6, 5, DSTR_OK, "abcdef"}, {9, 1, DSTR_OK, "abcdef"}, {2, 0, DSTR_OK, "abcdef"},
        {2, INT32_MAX, DSTR_OK, "ab"}, {1, 2, DSTR_OK, "adef"}, {0, 6, DSTR_OK, ""},
        {5, 1, DSTR_OK, "abcde"}, {4, 1, DSTR_OK, "abcdf"}, {3, -1, DSTR_ERR, "abcdef"},
        {INT32_MIN, INT32_MAX, DSTR_ERR, "abcdef"}, {-1, INT32_MIN, DSTR_ERR, "abcdef"},
        {INT32_MAX, INT32_MAX, DSTR_OK, "abcdef"},
    };
    for (auto c : cases) {
        auto s = make("abcdef");
        Snapshot before(s.get());
        EXPECT_EQ(dstr_delete(s.get(), c.pos, c.len), c.rc) << c.pos << "," << c.len;
        EXPECT_EQ(str(s.get()), c.want) << c.pos << "," << c.len;
        EXPECT_EQ(s->capacity, 8);
        // Deletion moves bytes within the buffer, so the pointer must be the one held before the
        // call.
        EXPECT_EQ(s->data, before.fields.data);
        EXPECT_TRUE(valid(s.get()));
    }
}

TEST(Delete, FullRecordAndBadArguments)
{
    // length == capacity is accepted; an empty deletion writes nothing at all.
    unsigned char *buf = (unsigned char *)malloc(6);
    memcpy(buf, "abcdef", 6);
    // All six bytes are content, with no room for a terminator. Removing two leaves length 4, and
    // a terminator fits again.
    DStr full = {6, 6, buf};
    EXPECT_EQ(dstr_delete(&full, 2, 0), DSTR_OK);
    EXPECT_EQ(dstr_delete(&full, 6, 1), DSTR_OK);
    EXPECT_EQ(full.length, 6);
    EXPECT_EQ(dstr_delete(&full, 1, 2), DSTR_OK);
    EXPECT_EQ(str(&full), "adef");
    EXPECT_TRUE(valid(&full));
    free(buf);

    EXPECT_EQ(dstr_delete(nullptr, 0, 1), DSTR_ERR);
    unsigned char b2[8] = "abc";
    DStr bad[] = {{8, 3, nullptr}, {8, -1, b2}, {2, 3, b2}};
    for (DStr b : bad) {
        DStr keep = b;
        EXPECT_EQ(dstr_delete(&b, 0, 1), DSTR_ERR);
        EXPECT_EQ(b.length, keep.length);
    }
    EXPECT_STREQ((char *)b2, "abc");
}

/*
 * Fixes how a DStr gets, grows, copies and gives up its buffer, reading the capacity, length and
 * data fields of the record directly. The sizing rule tested first explains the capacities
 * expected later on. Allocation failures are set up either by hand, with AllocFail armed around
 * one call, or by sweeps that run a described case at each failure point; the result must then be
 * null or an unharmed record. The rest covers views, which have capacity -1 and can be read and
 * copied but not grown or destroyed, and conversion to plain text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_testing.h"

using dovo_test::AllocFail;
using dovo_test::EditCase;
using dovo_test::Failing;
using dovo_test::make;
using dovo_test::MakeCase;
using dovo_test::Points;
using dovo_test::sweep_edit;
using dovo_test::sweep_make;

TEST(SnapSize, PowerOfTwoAboveNFromEightAndInt32MinPastTheRange)
{
    // The power is strictly above n, so 7 gives 8 but 8 gives 16. From 2^30 on the answer would be
    // 2^31, which int32_t cannot hold, hence INT32_MIN. That value has to be tested for and not
    // snapped again, since snapping it gives 8.
    struct { int32_t n, want; } cases[] = {
        {-5, 8}, {0, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 32}, {1023, 1024}, {1024, 2048},
        {(1 << 30) - 1, 1 << 30}, {1 << 30, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MIN, 8},
    };
    for (auto c : cases)
        EXPECT_EQ(dstr_snap_size(c.n), c.want) << "n=" << c.n;
}

TEST(FromText, CapacitiesAreSnapped)
{
    // What gets snapped is the length plus the terminator: six letters make 7 and fit in 8, while
    // seven make 8 and, the rule being strict, move up to 16.
    struct { const char *text; int32_t cap; } cases[] = {
        {"", 8}, {"abcdef", 8}, {"abcdefg", 16}, {"abcdefghijklmn", 16}, {"abcdefghijklmno", 32},
    };
    for (auto c : cases) {
        DStr *s = dstr_from_text(c.text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->capacity, c.cap) << c.text;
        EXPECT_EQ(s->length, (int32_t)strlen(c.text));
        EXPECT_EQ(std::string((char *)s->data), c.text);
        dstr_destroy(s);
    }
    EXPECT_EQ(dstr_from_text(nullptr), nullptr);
}

TEST(FromTextMin, MinimumIsUsedUnsnapped)
{
    // The minimum counts only when it exceeds what the text itself needs, which is 8 for "abc"; 9
    // is then taken as it is and not rounded to 16.
    struct { int32_t min; int32_t cap; } cases[] = {{100, 100}, {4, 8}, {8, 8}, {9, 9}, {0, 8}, {-3, 8}};
    for (auto c : cases) {
        DStr *s = dstr_from_text_min(c.min, "abc");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->capacity, c.cap) << c.min;
        EXPECT_EQ(s->length, 3);
        EXPECT_STREQ((char *)s->data, "abc");
        dstr_destroy(s);
    }
    EXPECT_EQ(dstr_from_text_min(100, nullptr), nullptr);
}

TEST(FromBlock, KeepsZeroBytes)
{
    // A block of no bytes is valid as long as its pointer is not null; a null pointer is refused
    // below even with size 0.
    DStr *e = dstr_from_block("", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(e->capacity, 8);
    EXPECT_EQ(e->data[0], 0);
    dstr_destroy(e);

    DStr *s = dstr_from_block("a\0b\0c", 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 5);
    // Six bytes are compared: the five of the content and the terminator added after them, matched
    // by the literal's own.
    EXPECT_EQ(0, memcmp(s->data, "a\0b\0c", 6));
    dstr_destroy(s);

    EXPECT_EQ(dstr_from_block(nullptr, 0), nullptr);
    EXPECT_EQ(dstr_from_block("x", -1), nullptr);
    // The snapped size of 2^30 bytes cannot be described: refused before allocating.
    EXPECT_EQ(dstr_from_block("x", (1 << 30) - 1), nullptr);
}

TEST(Reserve, GrowthPathsKeepContent)
{
    // length 14 of 16 takes the fresh-buffer path, 15 of 16 the realloc path.
    for (int32_t len : {14, 15}) {
        // The minimum gives an empty string exactly 16 bytes. Creating it from 15 letters would
        // have snapped to 32, so the content is written by hand instead.
        DStr *s = dstr_from_text_min(16, "");
        ASSERT_EQ(s->capacity, 16);
        memset(s->data, 'x', len);
        s->length = len;
        s->data[len] = 0;
        // Snapping 20 gives 32, so both lengths have to grow.
        ASSERT_EQ(dstr_reserve(s, 20), DSTR_OK);
        EXPECT_EQ(s->capacity, 32);
        EXPECT_EQ(s->length, len);
        EXPECT_EQ(std::string((char *)s->data), std::string(len, 'x'));
        dstr_destroy(s);
    }
}

TEST(Reserve, ThresholdsAndRefusals)
{
    DStr *s = dstr_from_text_min(16, "ab");
    unsigned char *before = s->data;
    s->data[5] = 'q';  // beyond the terminator: untouched when no growth is needed
    s->length = 1;     // and so is data[length], here the content byte b
    // Snapping 15 gives 16, the capacity already there, so nothing moves. Asking for 16 further
    // down snaps to 32 and does grow.
    EXPECT_EQ(dstr_reserve(s, 15), DSTR_OK);
    EXPECT_EQ(s->capacity, 16);
    EXPECT_EQ(s->data, before);
    EXPECT_EQ(s->data[5], 'q');
    EXPECT_EQ(s->data[1], 'b');
    // Put back so that the growing call below has to carry both letters over.
    s->length = 2;
    EXPECT_EQ(dstr_reserve(s, 0), DSTR_ERR);
    EXPECT_EQ(dstr_reserve(s, -1), DSTR_ERR);
    EXPECT_EQ(dstr_reserve(s, 1 << 30), DSTR_ERR);  // would snap to 2^31
    EXPECT_EQ(s->capacity, 16);
    EXPECT_EQ(dstr_reserve(s, 16), DSTR_OK);
    EXPECT_EQ(s->capacity, 32);
    EXPECT_STREQ((char *)s->data, "ab");
    EXPECT_EQ(dstr_reserve(nullptr, 4), DSTR_ERR);

    // A copy of the record that shares the buffer of s. Each call on it must be refused, and only
    // s is destroyed at the end.
    DStr bad = *s;
    bad.length = 40;  // capacity below length
    EXPECT_EQ(dstr_reserve(&bad, 50), DSTR_ERR);
    bad = *s;
    bad.capacity = -1;
    EXPECT_EQ(dstr_reserve(&bad, 50), DSTR_ERR);
    bad = *s;
    bad.data = nullptr;
    EXPECT_EQ(dstr_reserve(&bad, 50), DSTR_ERR);
    dstr_destroy(s);
}

TEST(Reserve, StrategyFollowsHowFullTheBuffer)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // At most seven-eighths full: a fresh buffer, with realloc to fall back
    // on, so one failed allocation is survived. Fuller: realloc alone.
    struct { int32_t len; int rc; } cases[] = {{0, DSTR_OK}, {14, DSTR_OK}, {15, DSTR_ERR}, {16, DSTR_ERR}};
    for (auto c : cases) {
        DStr *s = dstr_from_text_min(16, "");
        // All 16 bytes are filled so that each length in the table, 16 included, has real content
        // under it.
        memset(s->data, 'x', 16);
        s->length = c.len;
        // Armed after the string is built, so the first allocation it meets is the one made by
        // reserve.
        AllocFail fail(1);
        int rc = dstr_reserve(s, 20);
        fail.stop();
        // At length 16 the content leaves no room for a terminator. That the failure fired shows
        // such a record is accepted and an allocation tried, not turned away as invalid.
        EXPECT_TRUE(fail.fired()) << c.len;
        EXPECT_EQ(rc, c.rc) << c.len;
        EXPECT_EQ(s->capacity, rc == DSTR_OK ? 32 : 16) << c.len;
        // Compared by length, because after a failed reserve there may be no terminator to stop
        // at.
        EXPECT_EQ(std::string((char *)s->data, c.len), std::string(c.len, 'x')) << c.len;
        dstr_destroy(s);
    }
}

TEST(Reserve, CapacityZeroRecordGrows)
{
    // The one-byte buffer keeps data from being null, which reserve refuses. The record itself is
    // on the stack, so the buffer is freed directly and not through dstr_destroy.
    DStr r = {0, 0, (unsigned char *)malloc(1)};
    ASSERT_EQ(dstr_reserve(&r, 5), DSTR_OK);
    EXPECT_EQ(r.capacity, 8);
    EXPECT_EQ(r.data[0], 0);
    free(r.data);
}

TEST(Reserve, FailureLeavesRecordIntact)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // Both strategies, each failing at every allocation it makes: one
    // allocation is tried first on either path, and with memory exhausted
    // the fresh-buffer path's realloc fallback fails too.
    for (int32_t len : {3, 15}) {
        // 3 and 15 lie on either side of the seven-eighths mark of 16, which is 14. The target 100
        // snaps to 128.
        std::string ys(len, 'y');
        EditCase c{"reserve 100 at length " + std::to_string(len), ys, 16,
                   [](DStr *s) { return dstr_reserve(s, 100); }, ys, 1, 128};
        sweep_edit(c, Failing::Nth, Points::Exactly);
        sweep_edit(c, Failing::FromNth, Points::Exactly);
    }
}

TEST(Copy, SnappedOrExactAndViews)
{
    const char bytes[] = "view\0bytes";
    // Ten bytes including the zero in the middle; with a terminator that is 11, which snaps to 16.
    DStr v = {-1, 10, (unsigned char *)bytes};
    DStr *c = dstr_copy(&v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->capacity, 16);
    EXPECT_EQ(c->length, 10);
    EXPECT_EQ(0, memcmp(c->data, bytes, 11));
    dstr_destroy(c);

    EXPECT_EQ(dstr_copy(nullptr), nullptr);
    DStr neg = {8, -1, (unsigned char *)bytes};
    EXPECT_EQ(dstr_copy(&neg), nullptr);
    DStr nobuf = {8, 0, nullptr};
    EXPECT_EQ(dstr_copy(&nobuf), nullptr);
}

TEST(Copy, FallsBackToExactSize)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    DStr *s = dstr_from_text("hello, world");  // capacity 16
    {
        AllocFail fail(2);  // the record succeeds, the snapped buffer fails
        DStr *c = dstr_copy(s);
        fail.stop();
        ASSERT_NE(c, nullptr);
        // Twelve letters and a terminator. The snapped size would have been 16, so 13 shows that
        // the second, exact buffer was used.
        EXPECT_EQ(c->capacity, 13);
        EXPECT_STREQ((char *)c->data, "hello, world");
        dstr_destroy(c);
    }
    // A failure of the snapped buffer is met by the exact-size one.
    sweep_make({"copy", [&] { return dstr_copy(s); }, "hello, world", 2}, Failing::Nth,
               Points::Exactly, true);
    {
        AllocFail fail(2, true);  // neither buffer can be had: the record is released
        EXPECT_EQ(dstr_copy(s), nullptr);
    }
    dstr_destroy(s);
}

TEST(Create, LengthsAtInt32MaxAreRefused)
{
    // length + 1 bytes cannot be described as a capacity; refused before a
    // byte of the source is read.
    unsigned char buf[4] = "abc";
    EXPECT_EQ(dstr_from_block(buf, INT32_MAX), nullptr);
    // The record claims far more bytes than buf holds, so the refusal must come from the length
    // alone.
    DStr huge = {-1, INT32_MAX, buf};
    EXPECT_EQ(dstr_copy(&huge), nullptr);
    // Asking for the whole range needs a result as long as the source and meets the same limit.
    EXPECT_EQ(dstr_mid(&huge, 0, INT32_MAX), nullptr);
}

TEST(Create, EveryAllocationFailureGivesNull)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    // The record, then its buffer.
    const MakeCase cases[] = {
        {"from_text", [] { return dstr_from_text("abc"); }, "abc", 2},
        {"from_text_min", [] { return dstr_from_text_min(50, "abc"); }, "abc", 2},
        {"from_block", [] { return dstr_from_block("a\0c", 3); }, std::string("a\0c", 3), 2},
    };
    for (auto &c : cases)
        sweep_make(c, Failing::Nth, Points::Exactly);
}

TEST(Destroy, RefusesWhatItDoesNotOwn)
{
    EXPECT_EQ(dstr_destroy(nullptr), DSTR_ERR);
    char text[] = "abc";
    // The bytes are on the stack and were never allocated; capacity -1 is what tells destroy to
    // leave them alone.
    DStr view = {-1, 3, (unsigned char *)text};
    EXPECT_EQ(dstr_destroy(&view), DSTR_ERR);
    DStr nobuf = {8, 0, nullptr};
    EXPECT_EQ(dstr_destroy(&nobuf), DSTR_ERR);
    DStr neg = {8, -1, (unsigned char *)text};
    EXPECT_EQ(dstr_destroy(&neg), DSTR_ERR);
    EXPECT_EQ(dstr_destroy(dstr_from_text("x")), DSTR_OK);
}

// The record reaches free already overwritten, in an optimised build too,
// where stores just before free are dead to the compiler.
TEST(Destroy, OverwritesTheRecordBeforeReleasingIt)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    DStr *s = dstr_from_text("abc");
    ASSERT_NE(s, nullptr);
    // The watch has to be in place before the destroy, since it keeps what the record held when it
    // reached free.
    dovo_test::FreeWatch watch(s, sizeof *s);
    EXPECT_EQ(dstr_destroy(s), DSTR_OK);
    ASSERT_TRUE(watch.freed());
    DStr seen;
    // The record itself is gone by now, so its last contents are read from the watch and not
    // through s.
    memcpy(&seen, watch.bytes(), sizeof seen);
    // The length of -1 and the null data left behind are each values that dstr_destroy refuses, as
    // the test above shows.
    EXPECT_EQ(seen.length, -1);
    EXPECT_EQ(seen.capacity, -767);
    EXPECT_EQ(seen.data, nullptr);
}

// The version macros of the headers and the library built agree.
TEST(Version, HeadersAndLibraryAgree)
{
    std::string composed = std::to_string(DSTR_VERSION_MAJOR) + "." + std::to_string(DSTR_VERSION_MINOR) +
                           "." + std::to_string(DSTR_VERSION_PATCH);
    EXPECT_EQ(composed, DSTR_VERSION_STRING);
    ASSERT_NE(dstr_version(), nullptr);
    EXPECT_STREQ(dstr_version(), DSTR_VERSION_STRING);
    EXPECT_GE(DSTR_VERSION_MAJOR, 1);
}

// A view over caller bytes: read like any string, copied on request, never
// owned.
TEST(View, OverCallerBytes)
{
    // The view covers three bytes and the next one is 'c', not zero, so the terminator checked in
    // the copy below must have been added by dstr_copy.
    const char bytes[] = {'a', 0, 'b', 'c'};
    DStr v = dstr_view(bytes, 3);
    EXPECT_EQ(v.capacity, -1);
    EXPECT_EQ(v.length, 3);
    EXPECT_EQ(static_cast<const void *>(v.data), static_cast<const void *>(bytes));

    DStr *c = dstr_copy(&v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c->data), 3), std::string("a\0b", 3));
    EXPECT_EQ(c->data[3], 0);
    EXPECT_EQ(dstr_equal(c, &v), 1);
    // The view can be appended as a source, 3 + 3 = 6 bytes, while appending to it is refused
    // below.
    EXPECT_EQ(dstr_append(c, &v), DSTR_OK);
    EXPECT_EQ(c->length, 6);
    dstr_destroy(c);

    EXPECT_EQ(dstr_destroy(&v), DSTR_ERR);
    EXPECT_EQ(dstr_append_char(&v, 'x'), DSTR_ERR);
    // The refused calls must leave the view as it was.
    EXPECT_EQ(v.capacity, -1);
    EXPECT_EQ(v.length, 3);
}

TEST(ToText, ReplacesZeroBytes)
{
    DStr *s = dstr_from_block("a\0b", 3);
    char *t = dstr_to_text(s, '?');
    EXPECT_STREQ(t, "a?b");
    dstr_free_text(t);
    // A replacement of zero leaves the zero in place, so the text reads as "a" while the byte
    // after it is still copied.
    t = dstr_to_text(s, 0);
    EXPECT_STREQ(t, "a");
    EXPECT_EQ(t[2], 'b');
    dstr_free_text(t);
    dstr_destroy(s);

    DStr *e = dstr_from_text("");
    t = dstr_to_text(e, '?');
    EXPECT_STREQ(t, "");
    dstr_free_text(t);
    dstr_destroy(e);

    EXPECT_EQ(dstr_to_text(nullptr, '?'), nullptr);
    EXPECT_EQ(dstr_free_text(nullptr), DSTR_ERR);
}

TEST(ToText, AllocationFailureGivesNull)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    DStr *s = dstr_from_text("abc");
    // Armed once s exists, so the allocation that fails belongs to dstr_to_text.
    AllocFail fail(1);
    EXPECT_EQ(dstr_to_text(s, '?'), nullptr);
    fail.stop();
    EXPECT_TRUE(fail.fired());
    dstr_destroy(s);
}

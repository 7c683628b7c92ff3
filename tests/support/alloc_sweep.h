// Allocation-failure sweeps of the byte-string library: one call run again
// and again, the nth allocation failing each time, until n passes the last
// allocation the call makes.
//
//   EditCase c{"append", "abc", 8, [](DStr *s) { return dstr_append_text(s, "xyz"); },
//              "abcxyz", 1};
//   sweep_edit(c, Failing::FromNth, Points::Exactly);
//
// A sweep checks what every such call owes its caller: an edit succeeds
// whole or leaves its destination exactly as it was; a new string comes
// whole or not at all. The sanitizer build reports anything a failing path
// leaks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_testing.h"

namespace dovo_test {

// Which allocations fail in one run of a sweep.
enum class Failing {
    Nth,      // the nth alone: a fallback may still get the memory
    FromNth,  // the nth and every one after it: memory is exhausted
};

// How the failure points a sweep visits compare with the case's count.
enum class Points {
    Exactly,
    AtLeast,  // a fallback may meet a failure and try one more allocation
};

// How a failure message names the way of failing.
inline const char *failing_name(Failing f) { return f == Failing::Nth ? "nth" : "from nth"; }

// The failure points a sweep visited against the count the case states.
inline void expect_points(long visited, long points, Points how, const std::string &what,
                          Failing failing)
{
    if (how == Points::Exactly)
        EXPECT_EQ(visited, points) << what << ", " << failing_name(failing);
    else
        EXPECT_GE(visited, points) << what << ", " << failing_name(failing);
}

// An edit of a string the library made.
struct EditCase {
    std::string what;                  // names the case in failure messages
    std::string init;                  // the destination's content...
    int32_t cap;                       // ...and capacity (0: as dstr_from_block gives it)
    std::function<int(DStr *)> edit;
    std::string want;                  // the content after the edit
    long points;                       // allocations the edit makes
    int32_t want_cap = 0;              // the capacity after it (0: not checked)
};

// Runs c.edit under every allocation failure: it returns DSTR_OK with the
// content wanted, or DSTR_ERR, only when an allocation failed, with the
// destination exactly as it was. With memory exhausted it cannot succeed.
inline void sweep_edit(const EditCase &c, Failing failing, Points points)
{
    bool and_after = failing == Failing::FromNth;
    long visited = for_each_alloc_failure([&](long nth) {
        DStrPtr s = c.cap > 0 ? make_cap(c.init, c.cap) : make(c.init);
        Snapshot before(s.get());
        AllocFail fail(nth, and_after);
        int rc = c.edit(s.get());
        fail.stop();
        std::string at = c.what + ", " + failing_name(failing) + " = " + std::to_string(nth);
        if (rc == DSTR_OK) {
            EXPECT_FALSE(fail.fired() && and_after) << at << ": succeeded without memory";
            EXPECT_EQ(str(s.get()), c.want) << at;
            EXPECT_TRUE(valid(s.get())) << at;
            if (c.want_cap > 0) {
                EXPECT_EQ(s->capacity, c.want_cap) << at;
            }
        } else {
            EXPECT_EQ(rc, DSTR_ERR) << at;
            EXPECT_TRUE(fail.fired()) << at << ": failed with memory to spare";
            EXPECT_EQ(Snapshot(s.get()), before) << at;
        }
        return fail.fired();
    });
    expect_points(visited, c.points, points, c.what, failing);
}

// A call that makes a new string.
struct MakeCase {
    std::string what;
    std::function<DStr *()> call;
    std::string want;    // the new string's content
    long points;         // allocations the call makes
};

// Runs c.call under every allocation failure: it returns a valid string
// with the content wanted, or null, only when an allocation failed. Unless
// `recovers` (a fallback may meet a single failure), a failure gives null.
inline void sweep_make(const MakeCase &c, Failing failing, Points points, bool recovers = false)
{
    bool and_after = failing == Failing::FromNth;
    long visited = for_each_alloc_failure([&](long nth) {
        AllocFail fail(nth, and_after);
        DStrPtr s(c.call());
        fail.stop();
        std::string at = c.what + ", " + failing_name(failing) + " = " + std::to_string(nth);
        if (s != nullptr) {
            EXPECT_FALSE(fail.fired() && (and_after || !recovers)) << at << ": a string without memory";
            EXPECT_EQ(str(s.get()), c.want) << at;
            EXPECT_TRUE(valid(s.get())) << at;
        } else {
            EXPECT_TRUE(fail.fired()) << at << ": null with memory to spare";
        }
        return fail.fired();
    });
    expect_points(visited, c.points, points, c.what, failing);
}

}  // namespace dovo_test

// Allocation-failure seam for tests.
//
// Every malloc, calloc, realloc and free made by code linked statically
// into a test program passes through this seam (link-time wrapping). A
// test can make the nth allocation from now fail, count the allocations
// made in a stretch of code, or look at a block as free receives it.
//
//   long points = dovo_test::for_each_alloc_failure([&](long nth) {
//       DStr *s = dstr_from_text("abc");             // set up, unarmed
//       dovo_test::AllocFail fail(nth);              // arm: nth alloc fails
//       int rc = dstr_append_text(s, "longer text");
//       fail.stop();                                 // disarm before checking
//       if (fail.fired()) EXPECT_EQ(rc, DSTR_ERR) ... else EXPECT_EQ(rc, DSTR_OK);
//       dstr_destroy(s);
//       return fail.fired();                         // false ends the sweep
//   });
//
// The sanitizer build reports anything the failing paths leak.
#pragma once

#include <cstddef>

namespace dovo_test {

// True when the seam reaches the library (it does not when the library is
// a shared object); tests of failure paths skip themselves otherwise.
bool alloc_seam_active();

// While alive, the nth allocation from its construction fails (n >= 1);
// the allocations before it succeed, and so do the ones after it unless
// `and_after` asks for memory to stay exhausted from the nth on.
class AllocFail {
public:
    explicit AllocFail(long nth, bool and_after = false);
    ~AllocFail();
    AllocFail(const AllocFail &) = delete;
    AllocFail &operator=(const AllocFail &) = delete;

    void stop();                  // disarm early, keeping fired() and seen()
    bool fired() const;           // the nth allocation was reached and failed
    long seen() const;            // allocations attempted while armed

private:
    bool stopped_ = false;
    bool fired_ = false;
    long seen_ = 0;
};

// Counts the allocations made while alive.
class AllocCount {
public:
    AllocCount();
    ~AllocCount();
    long count() const;

private:
    long start_;
};

// While alive, keeps a copy of the first bytes of one block as free
// receives it, before the block is really released: what an optimised
// build left in a record it destroyed.
class FreeWatch {
public:
    static constexpr size_t kMaxBytes = 64;
    FreeWatch(const void *block, size_t size);  // size <= kMaxBytes
    ~FreeWatch();
    FreeWatch(const FreeWatch &) = delete;
    FreeWatch &operator=(const FreeWatch &) = delete;

    bool freed() const;                   // the block reached free
    const unsigned char *bytes() const;   // its first bytes then

    // Called by the seam for every block freed.
    void seen_free(const void *p);

private:
    const void *block_;
    size_t size_;
    bool freed_ = false;
    unsigned char bytes_[kMaxBytes] = {};
};

// Calls body(nth) for nth = 1, 2, ... until body returns false (its
// allocation failure did not fire, so every failure point has been
// visited). Returns the number of failure points visited.
template <class Body>
long for_each_alloc_failure(Body &&body)
{
    long nth = 1;
    while (body(nth))
        ++nth;
    return nth - 1;
}

}  // namespace dovo_test

// Skips the current test when the seam cannot reach the library.
#define DOVO_REQUIRE_ALLOC_SEAM()                                          \
    do {                                                                   \
        if (!dovo_test::alloc_seam_active())                               \
            GTEST_SKIP() << "allocation seam not linked into the library"; \
    } while (0)

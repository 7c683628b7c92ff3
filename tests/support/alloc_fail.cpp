/*
 * Stands between the program and the C allocator: the linker's wrap option sends malloc, calloc,
 * realloc and free to the __wrap_ functions, and the __real_ names reach the originals. Every
 * wrapped allocation takes a number from one running total, and the guard classes work by
 * comparing against that total or by arming a number ahead of it. The arming state is global, so
 * two AllocFail objects alive together would overwrite each other's settings.
 */
#include "alloc_fail.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dstr.h"

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t n);
void __real_free(void *p);
void *__wrap_malloc(size_t n);
void *__wrap_calloc(size_t n, size_t size);
void *__wrap_realloc(void *p, size_t n);
void __wrap_free(void *p);
}

namespace {

std::atomic<long> g_total{0};      // allocations seen since the program started
std::atomic<long> g_fail_at{0};    // g_total value whose allocation fails; 0: none
std::atomic<long> g_fired_at{0};
std::atomic<bool> g_and_after{false};
std::atomic<dovo_test::FreeWatch *> g_free_watch{nullptr};

bool should_fail()
{
    // Counted before the decision, so a failed allocation uses up a number too.
    long n = ++g_total;
    long at = g_fail_at.load();
    if (at != 0 && (n == at || (g_and_after && n > at))) {
        // Keeps the first failure only; with g_and_after set, later ones also come through here.
        if (g_fired_at == 0)
            g_fired_at = n;
        return true;
    }
    return false;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n)
{
    return should_fail() ? nullptr : __real_malloc(n);
}

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
    return should_fail() ? nullptr : __real_calloc(n, size);
}

extern "C" void *__wrap_realloc(void *p, size_t n)
{
    return should_fail() ? nullptr : __real_realloc(p, n);
}

extern "C" void __wrap_free(void *p)
{
    // The watch must look before the real free, while the block's bytes may still be read.
    if (dovo_test::FreeWatch *w = g_free_watch.load())
        w->seen_free(p);
    __real_free(p);
}

#ifdef _WIN32
// The Windows build links the C++ runtime statically, so its operator new
// would pass through the seam too and throw where the test itself grows a
// container. Elsewhere it lives in a shared library and keeps to the real
// malloc; these replacements make Windows behave the same.
void *operator new(size_t n)
{
    // malloc(0) may return null, which would look like exhausted memory, so a zero size asks for
    // one byte.
    if (void *p = __real_malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return ::operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return __real_malloc(n == 0 ? 1 : n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return __real_malloc(n == 0 ? 1 : n); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
#endif

namespace dovo_test {

bool alloc_seam_active()
{
    DStr *probe;
    {
        // The inner scope disarms the seam before the probe is destroyed or the result is judged.
        AllocFail fail(1);
        probe = dstr_from_text("");
    }
    if (probe == nullptr)
        return true;
    dstr_destroy(probe);
    return false;
}

AllocFail::AllocFail(long nth, bool and_after)
{
    g_fired_at = 0;
    g_and_after = and_after;
    seen_ = g_total.load();
    // With 40 allocations counted so far and nth 3, number 43 fails. This is stored last, once the
    // other settings are in place.
    g_fail_at = seen_ + nth;
}

AllocFail::~AllocFail() { stop(); }

void AllocFail::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    g_fail_at = 0;
    g_and_after = false;
    fired_ = g_fired_at.load() != 0;
    // Until here seen_ held the total at arming; from now on it holds the difference, which is why
    // seen() asks stopped_ first. The early return above keeps the destructor from subtracting
    // twice.
    seen_ = g_total.load() - seen_;
}

bool AllocFail::fired() const { return stopped_ ? fired_ : g_fired_at.load() != 0; }

long AllocFail::seen() const { return stopped_ ? seen_ : g_total.load() - seen_; }

FreeWatch::FreeWatch(const void *block, size_t size)
    : block_(block), size_(size < kMaxBytes ? size : kMaxBytes)
{
    g_free_watch = this;
}

FreeWatch::~FreeWatch() { g_free_watch = nullptr; }

bool FreeWatch::freed() const { return freed_; }

const unsigned char *FreeWatch::bytes() const { return bytes_; }

void FreeWatch::seen_free(const void *p)
{
    // Only the first free of the address counts, since the allocator may hand the same address out
    // again.
    if (p == nullptr || p != block_ || freed_)
        return;
    std::memcpy(bytes_, p, size_);
    freed_ = true;
}

AllocCount::AllocCount() : start_(g_total.load()) {}
AllocCount::~AllocCount() = default;
long AllocCount::count() const { return g_total.load() - start_; }

}  // namespace dovo_test

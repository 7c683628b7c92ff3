// Shared by the fuzz targets: failing loudly, allocation faults, the record
// checks of the unit tests, and the size rules of the byte-string library
// written once as a model.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "alloc_fail.h"
#include "dstr.h"
#include "dstr_record.h"

namespace dovo_fuzz {

// The record checks of the unit tests.
using dovo_test::Snapshot;
using dovo_test::span_of;
using dovo_test::str;
using dovo_test::well_formed;

// Ends the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fputs("\nFUZZ CHECK FAILED: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    std::abort();
}

#define FUZZ_CHECK(cond, ...)                                                       \
    do {                                                                            \
        if (!(cond))                                                                \
            ::dovo_fuzz::fail("%s:%d: %s: %s", __FILE__, __LINE__, #cond,           \
                              ::dovo_fuzz::format_text(__VA_ARGS__).c_str());       \
    } while (0)

inline std::string format_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format_text(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// With DOVO_FUZZ_TRACE set, a line per call, to follow a failing input.
inline bool tracing()
{
    static const bool on = std::getenv("DOVO_FUZZ_TRACE") != nullptr;
    return on;
}

inline void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void trace(const char *fmt, ...)
{
    if (!tracing())
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

// Bytes made readable for a message: printable ASCII kept, the rest as \xNN,
// cut after 80 bytes.
inline std::string shown(const std::string &bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < 80; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    if (bytes.size() > 80)
        out += format_text("...(%zu bytes)", bytes.size());
    return out;
}

// An allocation fault for one call, chosen by the input: most calls run
// with memory to spare, some with the nth allocation failing, some with
// memory exhausted from the nth on.
class Fault {
public:
    explicit Fault(FuzzedDataProvider &in)
    {
        uint8_t b = in.ConsumeIntegral<uint8_t>();
        if ((b & 7) == 0) {
            nth_ = 1 + ((b >> 3) & 7);
            and_after_ = (b & 0x80) != 0;
        }
    }
    // Arms the fault right before the call under test.
    void arm()
    {
        if (nth_ > 0)
            fault_.emplace(nth_, and_after_);
    }
    // Disarms it right after; true when an allocation was refused.
    bool disarm()
    {
        if (!fault_)
            return false;
        fault_->stop();
        bool fired = fault_->fired();
        fault_.reset();
        return fired;
    }
    bool planned() const { return nth_ > 0; }

private:
    long nth_ = 0;
    bool and_after_ = false;
    std::optional<dovo_test::AllocFail> fault_;
};

// dstr_snap_size in exact arithmetic; values above INT32_MAX mean that no
// capacity can describe the request.
inline int64_t snap(int64_t n)
{
    if (n < 8)
        return 8;
    int64_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}

// A destination as the model sees it: content and capacity.
struct Model {
    std::string bytes;
    int64_t cap = 0;

    int64_t len() const { return static_cast<int64_t>(bytes.size()); }

    // dstr_reserve(s, n) on a valid record: false when it must fail.
    bool ask(int64_t n)
    {
        if (n <= 0 || n > INT32_MAX)
            return false;
        if (n < cap)
            return true;
        int64_t grown = snap(n);
        if (grown > INT32_MAX)
            return false;
        cap = grown;
        return true;
    }
};

// A set of byte values, as the model sees a CharSet.
struct Bits {
    bool on[256] = {};
};

inline Bits bits_of(const std::string &chars)
{
    Bits b;
    for (unsigned char x : chars)
        b.on[x] = true;
    return b;
}

// A record after a call: well formed, or a record that came in with
// length == capacity and was left as it came.
inline bool settled(const DStr *s, const std::string &before)
{
    return well_formed(s) || (s->data != nullptr && s->length == s->capacity &&
                              str(s) == before);
}

// Positions and counts: mostly near the interesting spots of a string of
// length `len`, sometimes at the edges of the 32-bit range. Values between
// 2^20 and 2^30 are never chosen, so that no request makes the library
// really allocate a gigabyte; from 2^30 on every request must fail.
inline int32_t pick_int(FuzzedDataProvider &in, int64_t len)
{
    int32_t l = static_cast<int32_t>(len);
    switch (in.ConsumeIntegralInRange<int>(0, 19)) {
    case 0: return -1;
    case 1: return INT32_MIN;
    case 2: return INT32_MAX;
    case 3: return 1 << 30;
    case 4: return INT32_MAX - in.ConsumeIntegralInRange<int32_t>(0, 40);
    case 5: return l / 2;
    case 6: return INT32_MIN + in.ConsumeIntegralInRange<int32_t>(0, 40);
    case 7: return -in.ConsumeIntegralInRange<int32_t>(1, 40);
    case 8: return l;
    case 9: return l + 1;
    case 10: return l - 1;
    case 11: return 0;
    default: return in.ConsumeIntegralInRange<int32_t>(0, l + 24);
    }
}

}  // namespace dovo_fuzz

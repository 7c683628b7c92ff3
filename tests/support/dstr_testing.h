// Small helpers for tests of the byte-string library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dstr.h"
#include "dstr_record.h"
#include "literal_view.h"

namespace dovo_test {

struct DStrDeleter {
    void operator()(DStr *s) const { dstr_destroy(s); }
};
using DStrPtr = std::unique_ptr<DStr, DStrDeleter>;

// A new string holding exactly these bytes (0 bytes included).
inline DStrPtr make(const std::string &bytes)
{
    return DStrPtr(dstr_from_block(bytes.data(), static_cast<int32_t>(bytes.size())));
}

// A new string holding these bytes in a buffer of exactly `capacity` bytes.
inline DStrPtr make_cap(const std::string &bytes, int32_t capacity)
{
    DStrPtr s(dstr_from_text_min(capacity, ""));
    if (s && static_cast<int32_t>(bytes.size()) < capacity) {
        std::memcpy(s->data, bytes.data(), bytes.size());
        s->length = static_cast<int32_t>(bytes.size());
        s->data[s->length] = 0;
    }
    return s;
}

// A view record over caller-owned bytes; they must outlive the view, so a
// temporary string is refused and a literal is viewed in place.
DStr view(std::string &&bytes) = delete;
template <size_t N>
DStr view(const char (&text)[N])
{
    return lit(text);
}
inline DStr view(const std::string &bytes)
{
    return dstr_view(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline void PrintTo(const Snapshot &s, std::ostream *os)
{
    *os << "{cap " << s.fields.capacity << ", len " << s.fields.length << ", \"" << s.bytes
        << "\"}";
}

// The record invariants that hold after every successful operation, with
// what is wrong when they do not.
inline ::testing::AssertionResult valid(const DStr *s)
{
    if (const char *fault = record_fault(s)) {
        auto failure = ::testing::AssertionFailure() << fault;
        if (s != nullptr)
            failure << " (length " << s->length << ", capacity " << s->capacity << ")";
        return failure;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace dovo_test

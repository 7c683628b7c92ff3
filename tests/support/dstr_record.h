// What the unit tests and the fuzz targets check of a record: the
// invariants of one the library made, and a snapshot of everything
// observable about it, to show that a refused or failed call changed
// nothing. Plain C++ (no test framework), so that both can use it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "dstr.h"

namespace dovo_test {

// The content of a record as a std::string.
inline std::string str(const DStr *s)
{
    return std::string(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
}

// Why a record is not one the library made (a buffer, 0 <= length <
// capacity, the terminator), or nullptr when it is.
inline const char *record_fault(const DStr *s)
{
    if (s == nullptr || s->data == nullptr)
        return "null record or buffer";
    if (s->length < 0 || s->length >= s->capacity)
        return "length out of range of capacity";
    if (s->data[s->length] != 0)
        return "no terminator";
    return nullptr;
}

// The invariants that hold after every successful operation.
inline bool well_formed(const DStr *s) { return record_fault(s) == nullptr; }

// The bytes of a record the library made, terminator included; 0 for any
// other record.
inline size_t span_of(const DStr *s)
{
    return s != nullptr && s->data != nullptr && s->length >= 0 && s->length < s->capacity
               ? static_cast<size_t>(s->length) + 1
               : 0;
}

// Everything observable about a record: its fields and `size` bytes of its
// buffer (by default its content and terminator, when it has them).
struct Snapshot {
    const DStr *rec = nullptr;
    DStr fields{};
    std::string bytes;

    Snapshot() = default;
    explicit Snapshot(const DStr *s) : Snapshot(s, span_of(s)) {}
    Snapshot(const DStr *s, size_t size) : rec(s)
    {
        if (s == nullptr)
            return;
        fields = *s;
        if (s->data != nullptr)
            bytes.assign(reinterpret_cast<const char *>(s->data), size);
    }

    // The record taken is still exactly as it was.
    bool same() const
    {
        if (rec == nullptr)
            return true;
        if (rec->capacity != fields.capacity || rec->length != fields.length ||
            rec->data != fields.data)
            return false;
        return rec->data == nullptr || std::memcmp(rec->data, bytes.data(), bytes.size()) == 0;
    }

    // Two snapshots show the same fields and bytes.
    bool operator==(const Snapshot &o) const
    {
        return fields.capacity == o.fields.capacity && fields.length == o.fields.length &&
               fields.data == o.fields.data && bytes == o.bytes;
    }
};

}  // namespace dovo_test

// Shared by the library's fuzz targets: strings kept between calls with
// their models, forged records, operands that alias the destination, and
// the verdict on a call that changes a destination.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "dstr.h"
#include "fuzz_support.h"

namespace dovo_fuzz {

constexpr int kSlots = 4;

// --- records ---------------------------------------------------------------

// A string the program keeps between calls, with its model.
struct Slot {
    DStr *s = nullptr;
    Model m;
};

enum class Kind {
    Slot,    // a record the library made
    Full,    // length == capacity, no terminator in the buffer (valid to most tests)
    Null,    // no record at all
    NoData,  // no buffer
    NegLen,  // negative length
    Over,    // length above capacity
    View,    // negative capacity: someone else's bytes
};

inline const char *kind_name(Kind k)
{
    static const char *names[] = {"slot", "full", "null", "nodata", "neglen", "over", "view"};
    return names[static_cast<int>(k)];
}

inline std::string take_bytes(FuzzedDataProvider &in, size_t n)
{
    std::string b = in.ConsumeBytesAsString(n);
    b.resize(n, 'x');
    return b;
}

inline unsigned char *heap_copy(const std::string &b)
{
    auto *p = static_cast<unsigned char *>(malloc(b.size()));
    if (p == nullptr)
        abort();
    if (!b.empty())
        memcpy(p, b.data(), b.size());
    return p;
}

// The destination of a call: one of the slots, or a forged record whose
// buffer is exactly as large as its fields claim, so that any write past
// them is caught.
struct Dest {
    Kind kind = Kind::Slot;
    int slot = -1;
    DStr rec{};
    DStr *p = nullptr;
    size_t real = 0;  // bytes behind a forged buffer
    Model m;          // for Slot and Full

    Dest() = default;
    Dest(const Dest &) = delete;
    Dest &operator=(const Dest &) = delete;
    ~Dest()
    {
        if (kind != Kind::Slot)
            free(rec.data);
    }
    bool bad() const { return kind != Kind::Slot && kind != Kind::Full; }
    size_t span() const { return kind == Kind::Slot ? span_of(p) : real; }
};

inline void forge(FuzzedDataProvider &in, Dest &d, Kind k)
{
    d.kind = k;
    d.p = &d.rec;
    switch (k) {
    case Kind::Slot:
        abort();
    case Kind::Full: {
        int32_t cap = in.ConsumeIntegralInRange<int32_t>(0, 16);
        std::string b = take_bytes(in, static_cast<size_t>(cap));
        d.rec = {cap, cap, heap_copy(b)};
        d.real = static_cast<size_t>(cap);
        d.m.bytes = b;
        d.m.cap = cap;
        break;
    }
    case Kind::Null:
        d.p = nullptr;
        break;
    case Kind::NoData:
        d.rec = {in.ConsumeBool() ? 8 : 0, in.ConsumeIntegralInRange<int32_t>(0, 3), nullptr};
        break;
    case Kind::NegLen: {
        static const int32_t lens[] = {-1, INT32_MIN, -7};
        d.rec = {8, lens[in.ConsumeIntegralInRange<int>(0, 2)], heap_copy(take_bytes(in, 8))};
        d.real = 8;
        break;
    }
    case Kind::Over: {
        int32_t cap = in.ConsumeIntegralInRange<int32_t>(0, 8);
        int32_t len = in.ConsumeBool() ? INT32_MAX : cap + in.ConsumeIntegralInRange<int32_t>(1, 3);
        d.rec = {cap, len, heap_copy(take_bytes(in, static_cast<size_t>(cap)))};
        d.real = static_cast<size_t>(cap);
        break;
    }
    case Kind::View: {
        static const int32_t caps[] = {-1, -767, INT32_MIN};
        int32_t len = in.ConsumeIntegralInRange<int32_t>(0, 4);
        d.rec = {caps[in.ConsumeIntegralInRange<int>(0, 2)], len,
                 heap_copy(take_bytes(in, static_cast<size_t>(len)))};
        d.real = static_cast<size_t>(len);
        break;
    }
    }
}

// An operand: a record the call only reads (or, for the sources that alias
// the destination, reads before it writes).
struct Operand {
    const DStr *p = nullptr;
    DStr rec{};
    std::string m;            // the bytes, when readable
    bool readable = false;
    bool is_dest = false;     // the destination record itself
    bool in_dest = false;     // a view over the destination's bytes
    int32_t off = 0;          // where such a view starts
    unsigned char *owned = nullptr;
    const char *what = "?";

    Operand() = default;
    Operand(const Operand &) = delete;
    Operand &operator=(const Operand &) = delete;
    ~Operand() { free(owned); }
    int64_t n() const { return static_cast<int64_t>(m.size()); }
};

enum Allow : unsigned {
    kSelf = 1,    // the destination itself
    kInDest = 2,  // views over the destination's bytes
    kNull = 4,
};

struct Ctx {
    FuzzedDataProvider &in;
    Slot slots[kSlots];
};

inline void pick_operand(Ctx &c, Operand &o, const Dest *d, unsigned allow)
{
    FuzzedDataProvider &in = c.in;
    int choice = in.ConsumeIntegralInRange<int>(0, 10);
    bool dest_ok = d != nullptr && !d->bad();
    if ((choice == 3 && !((allow & kSelf) && dest_ok)) ||
        (choice == 4 && !((allow & kInDest) && dest_ok && d->kind == Kind::Slot)) ||
        (choice == 7 && !(allow & kNull)))
        choice = 5;
    switch (choice) {
    case 0: case 1: case 2: {
        int k = in.ConsumeIntegralInRange<int>(0, kSlots - 1);
        o.p = c.slots[k].s;
        o.m = c.slots[k].m.bytes;
        o.readable = true;
        o.is_dest = d != nullptr && d->kind == Kind::Slot && d->slot == k;
        o.what = "slot";
        break;
    }
    case 3:
        o.p = d->p;
        o.m = d->m.bytes;
        o.readable = true;
        o.is_dest = true;
        o.what = "self";
        break;
    case 4: {
        int32_t len = d->p->length;
        o.off = in.ConsumeIntegralInRange<int32_t>(0, len);
        int32_t n = in.ConsumeIntegralInRange<int32_t>(0, len - o.off);
        o.rec = {-1, n, d->p->data + o.off};
        o.p = &o.rec;
        o.m = d->m.bytes.substr(static_cast<size_t>(o.off), static_cast<size_t>(n));
        o.readable = true;
        o.in_dest = true;
        o.what = "view into dest";
        break;
    }
    case 5: case 6: {
        size_t n = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, 40)
                                    : in.ConsumeIntegralInRange<size_t>(0, 700);
        o.m = take_bytes(in, n);
        o.owned = heap_copy(o.m);  // exactly n bytes: no terminator to lean on
        o.rec = {-1, static_cast<int32_t>(n), o.owned};
        o.p = &o.rec;
        o.readable = true;
        o.what = "input view";
        break;
    }
    case 7:
        o.what = "null";
        break;
    case 8:
        o.rec = {8, in.ConsumeIntegralInRange<int32_t>(0, 3), nullptr};
        o.p = &o.rec;
        o.what = "nodata";
        break;
    default: {
        o.owned = heap_copy(take_bytes(in, 8));
        o.rec = {8, in.ConsumeBool() ? -1 : INT32_MIN, o.owned};
        o.p = &o.rec;
        o.what = "neglen";
        break;
    }
    }
}

inline void pick_dest(Ctx &c, Dest &d, bool forged_ok = true)
{
    int choice = c.in.ConsumeIntegralInRange<int>(0, 11);
    if (!forged_ok || choice < 9) {
        d.kind = Kind::Slot;
        d.slot = c.in.ConsumeIntegralInRange<int>(0, kSlots - 1);
        d.p = c.slots[d.slot].s;
        d.m = c.slots[d.slot].m;
        return;
    }
    if (choice == 9) {
        forge(c.in, d, Kind::Full);
        return;
    }
    static const Kind bad[] = {Kind::Null, Kind::NoData, Kind::NegLen, Kind::Over, Kind::View};
    forge(c.in, d, bad[c.in.ConsumeIntegralInRange<int>(0, 4)]);
}

// --- checking ----------------------------------------------------------------

struct Expect {
    int rc = DSTR_ERR;
    Model m;
    int64_t alt_cap = -1;  // another capacity the operation may choose
};

inline Expect ok(Model m) { return Expect{DSTR_OK, std::move(m)}; }

// The verdict on a call that changes a destination in place.
inline void check_write(const char *op, Dest &d, const Snapshot &before, int rc, const Expect &e,
                 bool fired)
{
    if (d.bad()) {
        FUZZ_CHECK(rc == DSTR_ERR, "%s on a %s record returned %d", op, kind_name(d.kind), rc);
        FUZZ_CHECK(before.same(), "%s changed a %s record it refused", op, kind_name(d.kind));
        return;
    }
    if (rc == DSTR_OK && e.rc == DSTR_OK) {
        std::string got = str(d.p);
        FUZZ_CHECK(got == e.m.bytes, "%s on a %s record: content \"%s\", model \"%s\"", op,
                   kind_name(d.kind), shown(got).c_str(), shown(e.m.bytes).c_str());
        // A record that came in full may get the room for its terminator
        // any way the operation likes.
        FUZZ_CHECK(d.p->capacity == e.m.cap || d.p->capacity == e.alt_cap ||
                       (d.kind == Kind::Full && d.p->capacity > e.m.cap),
                   "%s on a %s record: capacity %d, model %lld (length %d)", op, kind_name(d.kind),
                   d.p->capacity, static_cast<long long>(e.m.cap), d.p->length);
        bool terminated = well_formed(d.p);
        bool kept_full = d.kind == Kind::Full && d.p->length == d.p->capacity &&
                         d.p->length == before.fields.length;
        FUZZ_CHECK(terminated || kept_full, "%s: length %d capacity %d, or no terminator", op,
                   d.p->length, d.p->capacity);
        d.m = e.m;
        d.m.cap = d.p->capacity;
        return;
    }
    if (rc == DSTR_ERR) {
        FUZZ_CHECK(before.same(), "%s failed and changed its %s destination (length %d -> %d)",
                   op, kind_name(d.kind), before.fields.length, d.p->length);
        FUZZ_CHECK(e.rc == DSTR_ERR || fired || d.kind == Kind::Full,
                   "%s failed (no allocation refused); model: OK with \"%s\"", op,
                   shown(e.m.bytes).c_str());
        return;
    }
    fail("%s returned %d, model %d (%s record, model content \"%s\")", op, rc, e.rc,
         kind_name(d.kind), shown(e.m.bytes).c_str());
}

// A call on destination d: the snapshot, the fault, the call, the verdict.
template <class Call>
void write_call(Ctx &c, const char *op, Dest &d, const Expect &e, Call call)
{
    Fault fault(c.in);
    Snapshot before(d.p, d.span());
    fault.arm();
    int rc = call();
    bool fired = fault.disarm();
    check_write(op, d, before, rc, e, fired);
    if (d.kind == Kind::Slot)
        c.slots[d.slot].m = d.m;
}

// Every slot must still be a valid record equal to its model: a call may
// change nothing but its destination.
inline void check_slots(Ctx &c, const char *op)
{
    for (int i = 0; i < kSlots; ++i) {
        Slot &sl = c.slots[i];
        FUZZ_CHECK(well_formed(sl.s), "after %s slot %d is no valid record", op, i);
        FUZZ_CHECK(str(sl.s) == sl.m.bytes, "after %s slot %d holds \"%s\", model \"%s\"", op,
                   i, shown(str(sl.s)).c_str(), shown(sl.m.bytes).c_str());
        FUZZ_CHECK(sl.s->capacity == sl.m.cap, "after %s slot %d capacity %d, model %lld", op, i,
                   sl.s->capacity, static_cast<long long>(sl.m.cap));
    }
}

// The model of a slot takes over what a call left in it, for the calls
// checked otherwise than against a model of the whole record.
inline void adopt(Ctx &c, const Dest &d)
{
    if (d.kind == Kind::Slot) {
        c.slots[d.slot].m.bytes = str(d.p);
        c.slots[d.slot].m.cap = d.p->capacity;
    }
}

// Puts a string the library made into slot k, releasing the old one.
inline void replace_slot(Ctx &c, int k, DStr *s, const std::string &bytes)
{
    FUZZ_CHECK(dstr_destroy(c.slots[k].s) == DSTR_OK, "dstr_destroy of slot %d failed", k);
    c.slots[k].s = s;
    c.slots[k].m.bytes = bytes;
    c.slots[k].m.cap = s->capacity;
}

// A new string from a creating operation: null only when memory ran out,
// otherwise a valid record with the model content and one of the allowed
// capacities.
inline void check_created(Ctx &c, const char *op, DStr *s, bool expect_null, const std::string &bytes,
                   int64_t cap, int64_t alt_cap, bool fired)
{
    if (expect_null) {
        FUZZ_CHECK(s == nullptr, "%s should have returned null", op);
        return;
    }
    if (s == nullptr) {
        FUZZ_CHECK(fired, "%s returned null with memory to spare", op);
        return;
    }
    FUZZ_CHECK(well_formed(s), "%s made an invalid record (length %d capacity %d)", op, s->length,
               s->capacity);
    FUZZ_CHECK(str(s) == bytes, "%s: \"%s\", model \"%s\"", op, shown(str(s)).c_str(),
               shown(bytes).c_str());
    FUZZ_CHECK(cap < 0 || s->capacity == cap || (fired && s->capacity == alt_cap),
               "%s: capacity %d, model %lld", op, s->capacity, static_cast<long long>(cap));
    replace_slot(c, c.in.ConsumeIntegralInRange<int>(0, kSlots - 1), s, bytes);
}

}  // namespace dovo_fuzz

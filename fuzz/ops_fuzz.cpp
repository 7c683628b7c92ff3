// Random programs over the byte-string library. The input decodes into a
// sequence of calls with valid and invalid arguments alike: records the
// library made, records forged with inconsistent fields, sources that are
// the destination itself or views over its bytes, positions at the edges
// of the 32-bit range, and allocation failures. After every call the
// target checks the record invariants, that a failed call changed nothing,
// and the result against a std::string model of the operation.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dstr.h"
#include "dstr_model.h"
#include "fuzz_records.h"
#include "fuzz_support.h"

namespace {

using namespace dovo_fuzz;
using dovo_test::fold;
using dovo_test::model_case;
using dovo_test::model_clamp;
using dovo_test::model_find;
using dovo_test::model_find_last;
using dovo_test::model_replace_all;
using dovo_test::model_trim;

// Drives the library with a program decoded from the input. step draws one operation from a table,
// and a wrapper such as writes, edits or reads first decodes the records it works on. The
// operation then decodes its own arguments and works out the expected outcome from std::string
// content and a 64-bit capacity. Calls that change a destination hand that expectation to
// write_call together with the real call. Calls that create a string go through check_created, and
// queries compare their return value with a model function directly. The slots in Ctx carry state
// from one step to the next, so an operation starts from what earlier ones left.
constexpr int32_t kMaxLen = 4096;  // longer strings are replaced, to bound memory
constexpr int kMaxSteps = 48;

// --- models --------------------------------------------------------------------

int sv(unsigned char x) { return static_cast<signed char>(x); }
// The value is unsigned so that it can index the 256 entries of Bits; a plain char of 0x80 or more
// could come out negative.
unsigned char at(const std::string &s, int64_t i) { return static_cast<unsigned char>(s[i]); }
bool same_buffer(const Operand &a, const Operand &b) { return a.p->data == b.p->data; }

// Gives the exact number expected, not just its sign: bytes are subtracted as signed values, so
// "a" against "c" is -2 and a 0xff byte, being -1, ranks below "a". With bounded set, at most n
// bytes count.
int m_compare(const Operand &a, const Operand &b, bool nocase, bool bounded, int64_t n)
{
    // This test comes first because same_buffer reads through both record pointers. A negative n
    // is an error in the caseless form alone; the case-sensitive one goes on and returns 0.
    if (!a.readable || !b.readable || (nocase && bounded && n < 0))
        return DSTR_CMP_ERR;
    int64_t la = a.n(), lb = b.n();
    bool same = same_buffer(a, b);
    auto val = [nocase](unsigned char x) { return sv(nocase ? fold(x) : x); };
    int64_t k = std::min(la, lb);
    if (!bounded) {
        if (la == lb && (same || (!nocase && la == 0)))
            return 0;
    } else {
        // A negative n stays the smallest of the three values, so the loop below does nothing and
        // the k == n test returns 0.
        k = n;
        if (k > la)
            k = la;
        if (k > lb)
            k = lb;
    }
    // Bounded comparison of two records over one buffer skips the bytes, so an embedded zero byte
    // cannot end it early and the lengths decide. With lengths 3 and 5, n = 2 gives 0 but n = 4
    // stops at k = 3 and gives -1 in the case-sensitive form.
    if (!(bounded && same)) {
        for (int64_t i = 0; i < k; ++i) {
            int d = val(at(a.m, i)) - val(at(b.m, i));
            if (d != 0)
                return d;
            // Two equal zero bytes end the comparison as equal, whatever follows: "a\0b" and
            // "a\0c" compare as 0 here, while m_equal tells them apart.
            if (at(a.m, i) == 0)
                return 0;
        }
    }
    if (bounded && (k == n || la == lb))
        return 0;
    if (!nocase)
        return k < la ? 1 : (k < lb ? -1 : 0);
    // The caseless form returns the folded first extra byte of the longer string instead of 1 or
    // -1. Being signed, a value of 0x80 or more turns the order round, and an extra zero byte
    // gives 0.
    if (k < la)
        return val(at(a.m, k));
    if (k < lb)
        return -val(at(b.m, k));
    return 0;
}

// Three results are possible: DSTR_ERR for an unreadable operand, 0 and 1. Lengths are compared
// before the shared-buffer shortcut, since two views over one buffer may differ in length. Zero
// bytes are ordinary content here.
int m_equal(const Operand &a, const Operand &b, bool nocase)
{
    if (!a.readable || !b.readable)
        return DSTR_ERR;
    if (a.n() != b.n())
        return 0;
    if (same_buffer(a, b) || a.n() == 0)
        return 1;
    for (int64_t i = 0; i < a.n(); ++i) {
        unsigned char x = at(a.m, i), y = at(b.m, i);
        if (x != y && (!nocase || fold(x) != fold(y)))
            return 0;
    }
    return 1;
}

int32_t m_find(const Operand &s, int64_t pos, const Operand &nd, bool last)
{
    if (!s.readable || !nd.readable)
        return -1;
    return static_cast<int32_t>(last ? model_find_last(s.m, pos, nd.m) : model_find(s.m, pos, nd.m));
}

// One scan serves four searches: last chooses the direction and invert looks for bytes outside the
// set. An empty set gives -1 even when inverted, although no byte would be a member of it.
int32_t m_find_set(const Operand &s, int64_t pos, const Operand &chars, bool last, bool invert)
{
    if (pos < 0 || s.p == nullptr || s.p->data == nullptr)
        return -1;
    // The length comes from the record itself, since s has been tested only for null pointers. A
    // negative length makes the next test return -1 for either direction, before the content is
    // touched.
    int64_t ls = s.p->length;
    if (last ? pos > ls : pos >= ls)
        return -1;
    if (!chars.readable || chars.n() == 0)
        return -1;
    Bits b = bits_of(chars.m);
    auto member = [&](int64_t i) { return b.on[at(s.m, i)] != invert; };
    if (!last) {
        for (int64_t i = pos; i < ls; ++i)
            if (member(i))
                return static_cast<int32_t>(i);
        return -1;
    }
    // A backward search may start at pos == length, one past the last byte, and is moved back by
    // one. For an empty string with pos 0 that makes i = -1, so the loop does not run and the
    // result is -1.
    for (int64_t i = pos == ls ? ls - 1 : pos; i >= 0; --i)
        if (member(i))
            return static_cast<int32_t>(i);
    return -1;
}

// pos bytes of s (padded with fill) followed by src, and what lay beyond
// pos + src's length: the result of dstr_set_at.
std::string overwrite(const std::string &s, int64_t pos, const std::string &src, char fill)
{
    // With "abcdef", pos 2 and "XY" the result is "abXYef"; with "ab", pos 4, "X" and fill '-' it
    // is "ab--X". Callers ask the model for the room first, so a huge pos is refused before it can
    // size this string.
    std::string r = s;
    if (static_cast<int64_t>(r.size()) < pos)
        r.resize(static_cast<size_t>(pos), fill);
    // The zero bytes added here do not survive, because the replace below covers them. Once the
    // string reaches pos + src.size(), that replace swaps equal numbers of bytes and the tail
    // keeps its place.
    if (r.size() < static_cast<size_t>(pos) + src.size())
        r.resize(static_cast<size_t>(pos) + src.size());
    r.replace(static_cast<size_t>(pos), src.size(), src);
    return r;
}

// --- formats -------------------------------------------------------------------

struct Arg {
    bool is_text = false;
    int value = 0;
    // Null in a text argument marks one that make_format still has to bind to its string in keep.
    const char *text = nullptr;
};

// Builds a format of literal runs and a small set of safe conversions,
// with at most four values, some of them the destination's own bytes.
std::string make_format(FuzzedDataProvider &in, std::vector<Arg> &args, const char *own,
                        std::vector<std::string> &keep)
{
    std::string fmt;
    int pieces = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < pieces; ++i) {
        int kind = in.ConsumeIntegralInRange<int>(0, 7);
        // With four values taken, a piece that would need another becomes a literal run. Kind 1
        // stays allowed because "%%" consumes no value.
        if (args.size() >= 4 && kind >= 2)
            kind = 0;
        switch (kind) {
        case 0: {
            std::string lit = in.ConsumeRandomLengthString(40);
            // A percent sign in a literal would start a conversion with no value chosen for it,
            // and a zero byte would end the format early, so both are dropped.
            for (char ch : lit)
                if (ch != '%' && ch != 0)
                    fmt += ch;
            break;
        }
        case 1:
            fmt += "%%";
            break;
        case 2: case 3: {
            static const char *ints[] = {"%d", "%5d", "%-3d", "%x", "%u", "%.4d", "%+d", "%03x"};
            fmt += ints[in.ConsumeIntegralInRange<int>(0, 7)];
            args.push_back({false, in.ConsumeIntegral<int>(), nullptr});
            break;
        }
        // The value 0 is included on purpose in the range: it puts a zero byte into the output,
        // where m_format cuts its result.
        case 4:
            fmt += "%c";
            args.push_back({false, in.ConsumeIntegralInRange<int>(0, 255), nullptr});
            break;
        case 5:
            // "%*d" takes two values, a width and a number, so it needs two free places out of
            // four. With three already used, the piece becomes a text conversion instead. A
            // negative width is valid and means left-justified.
            if (args.size() <= 2) {
                fmt += "%*d";
                args.push_back({false, in.ConsumeIntegralInRange<int>(-60, 60), nullptr});
                args.push_back({false, in.ConsumeIntegral<int>(), nullptr});
                break;
            }
            [[fallthrough]];
        default: {
            static const char *texts[] = {"%s", "%.3s", "%8s", "%-6s"};
            fmt += texts[in.ConsumeIntegralInRange<int>(0, 3)];
            if (own != nullptr && in.ConsumeBool()) {
                args.push_back({true, 0, own});
            } else {
                std::string t = in.ConsumeRandomLengthString(300);
                // Cuts the text at its first zero byte, which is as far as a %s conversion reads.
                t = t.substr(0, strlen(t.c_str()));
                keep.push_back(t);
                // The pointer stays null for now: a later push_back may move the strings in keep
                // and leave an earlier c_str() dangling.
                args.push_back({true, 0, nullptr});
            }
            break;
        }
        }
    }
    // Texts are bound once keep no longer grows.
    size_t k = 0;
    // The kth unbound text belongs to keep[k], as both were appended in the same order. Arguments
    // that point at the destination's own bytes already have a pointer and do not advance k.
    for (Arg &a : args)
        if (a.is_text && a.text == nullptr)
            a.text = keep[k++].c_str();
    // with_args passes exactly four values, so the list is padded. Surplus arguments after those
    // the format uses are ignored by the printf family.
    while (args.size() < 4)
        args.push_back({false, 0, nullptr});
    return fmt;
}

// Calls fn with the values of args as a variable argument list.
template <class Fn, class... A>
auto with_args(Fn fn, const std::vector<Arg> &args, A... a)
{
    // The pack a holds the values bound so far, and its size is the index of the next one. Each
    // level picks int or const char * at run time, so fn is instantiated for the 16 type
    // combinations and must return the same type in them all. args needs at least four entries.
    if constexpr (sizeof...(A) == 4) {
        return fn(a...);
    } else {
        const Arg &x = args[sizeof...(A)];
        if (x.is_text)
            return with_args(fn, args, a..., x.text);
        return with_args(fn, args, a..., x.value);
    }
}

std::string m_format(const std::string &fmt, const std::vector<Arg> &args)
{
    return with_args(
        [&](auto... a) {
            // The first pass measures and the second writes; the extra byte in the buffer is for
            // the terminator snprintf stores.
            int n = snprintf(nullptr, 0, fmt.c_str(), a...);
            if (n < 0)
                abort();
            std::string out(static_cast<size_t>(n) + 1, '\0');
            snprintf(&out[0], out.size(), fmt.c_str(), a...);
            // Drops the terminator and whatever follows an embedded zero byte: "a%cb" with the
            // value 0 measures 3 bytes but leaves "a" as the expected text.
            out.resize(strlen(out.c_str()));
            return out;
        },
        args);
}

// --- the operations ------------------------------------------------------------
//
// One function per operation. The calls that write take their destination
// (and its model, to change into the result's) from the input first, the
// edits then a fill byte, the calls that only read a base and two operands:
// the wrappers below decode those before the operation's own arguments.

using Run = void (*)(Ctx &c);

// Slot k starts over with an empty string.
void clear_slot(Ctx &c, int k)
{
    // Called with no fault armed, so a null result is a failure and not a refused allocation.
    DStr *fresh = dstr_from_text("");
    FUZZ_CHECK(fresh != nullptr, "dstr_from_text(\"\") failed");
    replace_slot(c, k, fresh, "");
}

// Op gets the model by value. It may therefore grow the capacity or change the content while
// deciding on the outcome, and d.m still describes the destination before the call. The last
// argument is the length before the call.
template <void (*Op)(Ctx &, Dest &, Model, int64_t)>
void writes(Ctx &c)
{
    Dest d;
    pick_dest(c, d);
    Op(c, d, d.m, d.m.len());
}

template <void (*Op)(Ctx &, Dest &, Model, int64_t, int)>
void edits(Ctx &c)
{
    Dest d;
    pick_dest(c, d);
    // The fill is drawn here even for the operations that ignore it, so dropping it for one of
    // them would change what the following input bytes mean. It is a full int, of which the models
    // use the low eight bits.
    int fill = c.in.ConsumeIntegral<int>();
    Op(c, d, d.m, d.m.len(), fill);
}

// The calls that make a new string of a source take a readable one from a
// base that is a slot, or a record to refuse.
template <void (*Op)(Ctx &, const Operand &)>
void copies(Ctx &c)
{
    Dest base;
    pick_dest(c, base, false);
    Operand src;
    pick_operand(c, src, &base, kNull);
    Op(c, src);
}

// Both operands are decoded whether or not Op uses the second, and they may alias the base or each
// other. These operations compare return values themselves instead of going through write_call.
template <void (*Op)(Ctx &, const Dest &, const Operand &, const Operand &)>
void reads(Ctx &c)
{
    Dest base;
    pick_dest(c, base, false);
    Operand a, b;
    pick_operand(c, a, &base, kSelf | kInDest | kNull);
    pick_operand(c, b, &base, kSelf | kInDest | kNull);
    Op(c, base, a, b);
}

void op_snap_size(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    int32_t n = in.ConsumeIntegral<int32_t>();
    int64_t want = snap(n);
    int32_t got = dstr_snap_size(n);
    // The size is the power of two strictly above n, and at least 8: 7 gives 8, 8 gives 16. From
    // 2^30 on the power would be 2^31, which an int32_t cannot hold, and INT32_MIN is expected.
    FUZZ_CHECK(got == (want > INT32_MAX ? INT32_MIN : want), "dstr_snap_size(%d) = %d", n, got);
}

void op_reserve(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    Dest d;
    pick_dest(c, d);
    int32_t n = pick_int(in, d.bad() ? 0 : d.m.len());
    Expect e;
    if (!d.bad() && d.p->capacity >= 0) {
        // The model is kept even when the request is refused, and ask leaves its capacity alone in
        // that case. At capacity 16, a request for 15 changes nothing, while 16 grows it to 32.
        e.m = d.m;
        if (e.m.ask(n))
            e.rc = DSTR_OK;
    }
    write_call(c, "dstr_reserve", d, e, [&] { return dstr_reserve(d.p, n); });
}

void op_from_text(Ctx &c, bool with_min)
{
    FuzzedDataProvider &in = c.in;
    bool null_text = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    std::string t = in.ConsumeRandomLengthString(in.ConsumeBool() ? 40 : 700);
    const char *text = null_text ? nullptr : t.c_str();
    int64_t len = static_cast<int64_t>(strlen(t.c_str()));
    // Large positive minimums are left out because the library is expected to honour the minimum
    // as given, which would mean really allocating that much.
    int32_t min = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-10, 2000)
                                   : in.ConsumeIntegralInRange<int32_t>(INT32_MIN, 0);
    // One byte is added for the terminator before rounding: 6 bytes get capacity 8, 7 bytes get
    // 16. A larger minimum is taken as it is, without rounding, so 100 stays 100.
    int64_t cap = snap(len + 1);
    if (with_min && min > cap)
        cap = min;
    Fault fault(in);
    // Nothing but the library call may stand between arm and disarm: an allocation made there by
    // the harness could use up the planned failure. The input and the expected values are
    // therefore prepared beforehand.
    fault.arm();
    DStr *s = with_min ? dstr_from_text_min(min, text) : dstr_from_text(text);
    bool fired = fault.disarm();
    check_created(c, with_min ? "dstr_from_text_min" : "dstr_from_text", s, null_text,
                  t.substr(0, static_cast<size_t>(len)), cap, cap, fired);
}

void op_from_block(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    std::string b = take_bytes(in, in.ConsumeIntegralInRange<size_t>(0, 700));
    unsigned char *block = heap_copy(b);
    bool null_bytes = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    int32_t len = in.ConsumeIntegralInRange<int32_t>(-2, static_cast<int32_t>(b.size()));
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
        len = INT32_MIN;
    Fault fault(in);
    fault.arm();
    DStr *s = dstr_from_block(null_bytes ? nullptr : block, len);
    bool fired = fault.disarm();
    // A length of 0 with a real pointer is valid and makes an empty string of capacity 8. The flag
    // also keeps a negative length out of the substr and snap calls below.
    bool bad = null_bytes || len < 0;
    check_created(c, "dstr_from_block", s, bad, bad ? "" : b.substr(0, static_cast<size_t>(len)),
                  bad ? 0 : snap(len + 1), -1, fired);
    free(block);
}

void op_copy(Ctx &c, const Operand &src)
{
    FuzzedDataProvider &in = c.in;
    Fault fault(in);
    fault.arm();
    DStr *s = dstr_copy(src.p);
    bool fired = fault.disarm();
    // Two capacities are passed on, the rounded one and the exact fit: for 10 bytes of content
    // they are 16 and 11.
    check_created(c, "dstr_copy", s, !src.readable, src.m, snap(src.n() + 1), src.n() + 1,
                  fired);
}

void op_destroy(Ctx &c)
{
    FuzzedDataProvider &in = c.in;
    if (in.ConsumeBool()) {
        clear_slot(c, in.ConsumeIntegralInRange<int>(0, kSlots - 1));
        return;
    }
    // Records dstr_destroy must refuse, untouched.
    Dest d;
    static const Kind refused[] = {Kind::Null, Kind::NoData, Kind::NegLen, Kind::View};
    Kind k = refused[in.ConsumeIntegralInRange<int>(0, 3)];
    forge(in, d, k);
    // A record without data but with a positive capacity and a valid length is not one this check
    // demands a refusal for, so its capacity is set to 0 before the call.
    if (k == Kind::NoData && d.rec.capacity > 0 && d.rec.length >= 0)
        d.rec.capacity = 0;
    // The snapshot has to be taken after the record gets its final fields and before the call, or
    // the comparison below would prove nothing.
    Snapshot before(d.p, d.span());
    FUZZ_CHECK(dstr_destroy(d.p) == DSTR_ERR, "dstr_destroy accepted a %s record",
               kind_name(k));
    FUZZ_CHECK(before.same(), "dstr_destroy changed a %s record it refused", kind_name(k));
}

void op_to_text(Ctx &c, const Operand &src)
{
    FuzzedDataProvider &in = c.in;
    unsigned char repl = in.ConsumeIntegral<unsigned char>();
    Fault fault(in);
    fault.arm();
    char *t = dstr_to_text(src.p, repl);
    bool fired = fault.disarm();
    if (!src.readable) {
        FUZZ_CHECK(t == nullptr, "dstr_to_text of a %s record gave text", src.what);
    } else if (t == nullptr) {
        FUZZ_CHECK(fired, "dstr_to_text returned null with memory to spare");
    } else {
        std::string want = src.m;
        // Zero bytes in the content become repl, so "a\0b" with '?' gives "a?b". repl may itself
        // be 0; the comparison below goes by size and includes the terminator, so embedded zeros
        // do not cut it short.
        for (char &ch : want)
            if (ch == 0)
                ch = static_cast<char>(repl);
        want.push_back('\0');
        FUZZ_CHECK(memcmp(t, want.data(), want.size()) == 0, "dstr_to_text: \"%s\"",
                   shown(std::string(t, want.size())).c_str());
        FUZZ_CHECK(dstr_free_text(t) == DSTR_OK, "dstr_free_text failed");
    }
    FUZZ_CHECK(dstr_free_text(nullptr) == DSTR_ERR, "dstr_free_text(NULL) succeeded");
}

void op_append(Ctx &c, Dest &d, Model m, int64_t L)
{
    Operand src;
    pick_operand(c, src, &d, kSelf | kInDest | kNull);
    Expect e;
    // The new length plus terminator must stay strictly below the capacity, otherwise the string
    // grows. At length 5 and capacity 8, two more bytes need 8, which is not below 8, so the model
    // expects 16. ask changes m.cap as a side effect, so it comes last in the condition.
    if (!d.bad() && src.readable && (L + src.n() + 1 < m.cap || m.ask(L + src.n() + 1))) {
        m.bytes += src.m;
        e = ok(m);
    }
    write_call(c, "dstr_append", d, e, [&] { return dstr_append(d.p, src.p); });
}

void op_append_char(Ctx &c, Dest &d, Model m, int64_t L)
{
    FuzzedDataProvider &in = c.in;
    int ch = in.ConsumeIntegral<int>();
    Expect e;
    // Two bytes beyond the length: the character and the terminator. With length 6 and capacity 8
    // this asks for 8 and grows to 16.
    if (!d.bad() && m.ask(L + 2)) {
        // The low eight bits are stored, so 0x141 appends 0x41, the letter A.
        m.bytes += static_cast<char>(ch & 0xff);
        e = ok(m);
    }
    write_call(c, "dstr_append_char", d, e, [&] { return dstr_append_char(d.p, ch); });
}

void op_append_text(Ctx &c, Dest &d, Model m, int64_t L)
{
    FuzzedDataProvider &in = c.in;
    bool null_text = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    std::string t = in.ConsumeRandomLengthString(in.ConsumeBool() ? 24 : 700);
    const char *text = null_text ? nullptr : t.c_str();
    // The text may lie inside the destination's own content.
    bool own = d.kind == Kind::Slot && in.ConsumeIntegralInRange<int>(0, 3) == 0;
    if (own) {
        // The offset may equal the length, in which case the text starts at the terminator and is
        // empty.
        size_t off = in.ConsumeIntegralInRange<size_t>(0, static_cast<size_t>(L));
        text = reinterpret_cast<const char *>(d.p->data) + off;
        t = d.m.bytes.substr(off);
    }
    int64_t n = static_cast<int64_t>(strlen(t.c_str()));
    Expect e;
    // Copied before ask can change the capacity, as the alternative rule below has to start from
    // the capacity the call saw.
    Model as_string = m;
    // Here an exact fit is enough, unlike in dstr_append: length 5 plus 2 bytes plus terminator
    // stays at capacity 8. For the destination's own text, alt_cap then holds 16, the outcome of
    // the stricter rule.
    if (!d.bad() && text != nullptr && (L + n + 1 <= m.cap || m.ask(L + n + 1))) {
        m.bytes += t.substr(0, static_cast<size_t>(n));
        e = ok(m);
        // Own text may take the room rule of dstr_append.
        if (own && (L + n + 1 < as_string.cap || as_string.ask(L + n + 1)))
            e.alt_cap = as_string.cap;
    }
    write_call(c, "dstr_append_text", d, e, [&] { return dstr_append_text(d.p, text); });
}

void op_append_block(Ctx &c, Dest &d, Model m, int64_t L)
{
    FuzzedDataProvider &in = c.in;
    // The block is the caller's, or lies inside the destination itself.
    Operand src;
    pick_operand(c, src, &d, kInDest | kNull);
    // The raw pointer goes to the library without its record, so a null record and a record
    // without data are the same null argument here. A length of 0 with a valid pointer is
    // accepted.
    const void *bytes = src.p != nullptr ? src.p->data : nullptr;
    int32_t n = src.readable ? static_cast<int32_t>(src.n()) : 0;
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
        n = in.ConsumeBool() ? -1 : INT32_MIN;
    Expect e;
    if (!d.bad() && bytes != nullptr && n >= 0 &&
        (L + n + 1 < m.cap || m.ask(L + n + 1))) {
        m.bytes += src.m;
        e = ok(m);
    }
    write_call(c, "dstr_append_block", d, e,
               [&] { return dstr_append_block(d.p, bytes, n); });
}

void op_assign(Ctx &c, Dest &d, Model m, int64_t)
{
    Operand src;
    pick_operand(c, src, &d, kSelf | kInDest | kNull);
    Expect e;
    if (!d.bad() && src.readable) {
        // The request is the length without a terminator, but ask keeps the capacity only if it is
        // strictly larger, which leaves that byte: 7 bytes fit in 8, while 8 bytes grow it to 16.
        // An empty source cannot use ask, which refuses 0, and needs just a capacity other than 0.
        if (src.n() > 0 ? m.ask(src.n()) : m.cap != 0) {
            m.bytes = src.m;
            e = ok(m);
        }
    }
    write_call(c, "dstr_assign", d, e, [&] { return dstr_assign(d.p, src.p); });
}

// One body serves both calls, as they cut out the same part. For dstr_mid the destination matters
// only as a possible source, and the result is a new string.
template <bool is_mid>
void op_assign_mid(Ctx &c, Dest &d, Model m, int64_t)
{
    FuzzedDataProvider &in = c.in;
    Operand src;
    pick_operand(c, src, &d, kSelf | kInDest | kNull);
    int32_t pos = pick_int(in, src.n()), len = pick_int(in, src.n());
    int64_t p = pos, n = len;
    bool range = src.readable && model_clamp(src.n(), p, n);
    std::string part = range ? src.m.substr(static_cast<size_t>(p), static_cast<size_t>(n)) : "";
    if (is_mid) {
        Fault fault(in);
        fault.arm();
        DStr *s = dstr_mid(src.p, pos, len);
        bool fired = fault.disarm();
        // A range that selects nothing still makes a string, empty and of capacity 8; an
        // unreadable source is what must give none.
        check_created(c, "dstr_mid", s, !src.readable, part, range ? snap(n + 1) : 8, -1, fired);
        return;
    }
    Expect e;
    if (!d.bad() && src.readable && m.cap != 0 && (!range || m.ask(n))) {
        m.bytes = part;
        e = ok(m);
    }
    write_call(c, "dstr_assign_mid", d, e, [&] { return dstr_assign_mid(d.p, src.p, pos, len); });
}

void op_delete(Ctx &c, Dest &d, Model m, int64_t L)
{
    FuzzedDataProvider &in = c.in;
    int32_t pos = pick_int(in, L), len = pick_int(in, L);
    int64_t p = pos, n = len;
    // A negative pos uses up part of the length: pos -2 with len 5 deletes the first 3 bytes. The
    // sum is in 64 bits, so INT32_MIN plus a negative length cannot overflow.
    if (p < 0) {
        n += p;
        p = 0;
    }
    Expect e;
    // The test comes after the shift, so pos -5 with len 3 leaves -2 and is refused, while pos -3
    // with len 3 leaves 0 and succeeds unchanged. A start at or past the end also succeeds without
    // deleting.
    if (!d.bad() && n >= 0) {
        if (n > 0 && p < L)
            m.bytes.erase(static_cast<size_t>(p), static_cast<size_t>(std::min(n, L - p)));
        e = ok(m);
    }
    write_call(c, "dstr_delete", d, e, [&] { return dstr_delete(d.p, pos, len); });
}

void op_compare(Ctx &c, const Dest &, const Operand &a, const Operand &b)
{
    FuzzedDataProvider &in = c.in;
    int which = in.ConsumeIntegralInRange<int>(0, 3);
    int32_t n = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-3, 50) : pick_int(in, a.n());
    int got;
    const char *name;
    switch (which) {
    case 0:
        got = dstr_compare(a.p, b.p), name = "dstr_compare";
        break;
    case 1:
        got = dstr_compare_n(a.p, b.p, n), name = "dstr_compare_n";
        break;
    case 2:
        got = dstr_compare_nocase(a.p, b.p), name = "dstr_compare_nocase";
        break;
    default:
        got = dstr_compare_nocase_n(a.p, b.p, n), name = "dstr_compare_nocase_n";
        break;
    }
    // The number encodes the variant: 2 and 3 ignore case, odd ones are bounded. The unbounded
    // models ignore n, which is still drawn for them.
    int want = m_compare(a, b, which >= 2, which % 2 == 1, n);
    FUZZ_CHECK(got == want, "%s(%s \"%s\", %s \"%s\", n %d) = %d, model %d", name, a.what,
               shown(a.m).c_str(), b.what, shown(b.m).c_str(), n, got, want);
}

void op_equal(Ctx &c, const Dest &, const Operand &a, const Operand &b)
{
    FuzzedDataProvider &in = c.in;
    bool nocase = in.ConsumeBool();
    int got = nocase ? dstr_equal_nocase(a.p, b.p) : dstr_equal(a.p, b.p);
    int want = m_equal(a, b, nocase);
    FUZZ_CHECK(got == want, "dstr_equal%s(\"%s\", \"%s\") = %d, model %d", nocase ? "_nocase" : "",
               shown(a.m).c_str(), shown(b.m).c_str(), got, want);
}

void op_equal_text(Ctx &c, const Dest &base, const Operand &a, const Operand &)
{
    FuzzedDataProvider &in = c.in;
    std::string t = in.ConsumeRandomLengthString(40);
    int how = in.ConsumeIntegralInRange<int>(0, 7);
    // The text may be a slot's own terminated bytes.
    const char *text = how == 0 ? nullptr : how == 1 ? reinterpret_cast<const char *>(base.p->data)
                                                     : t.c_str();
    // Building a std::string stops at the first zero byte, as a C string does. Content with a zero
    // byte in it therefore cannot equal a text, even one holding the same bytes up to there.
    std::string tb = text == nullptr ? "" : std::string(text);
    int want = DSTR_ERR;
    if (a.readable && text != nullptr)
        want = a.m == tb ? 1 : 0;
    int got = dstr_equal_text(a.p, text);
    FUZZ_CHECK(got == want, "dstr_equal_text(\"%s\", \"%s\") = %d, model %d", shown(a.m).c_str(),
               shown(tb).c_str(), got, want);
}

void op_find(Ctx &c, const Dest &, const Operand &a, const Operand &b)
{
    FuzzedDataProvider &in = c.in;
    bool last = in.ConsumeBool();
    int32_t pos = pick_int(in, a.n());
    int32_t got = last ? dstr_find_last(a.p, pos, b.p) : dstr_find(a.p, pos, b.p);
    int32_t want = m_find(a, pos, b, last);
    FUZZ_CHECK(got == want, "dstr_find%s(\"%s\", %d, \"%s\") = %d, model %d", last ? "_last" : "",
               shown(a.m).c_str(), pos, shown(b.m).c_str(), got, want);
}

void op_find_char(Ctx &c, const Dest &, const Operand &a, const Operand &)
{
    FuzzedDataProvider &in = c.in;
    bool last = in.ConsumeBool();
    int ch = in.ConsumeIntegral<int>();
    int32_t got = last ? dstr_find_last_char(a.p, ch) : dstr_find_char(a.p, ch);
    int32_t want = -1;
    if (a.readable) {
        // The search is for the low byte of ch, and zero bytes in the content do not stop it. It
        // covers the whole string, as these two calls take no position.
        size_t at = last ? a.m.rfind(static_cast<char>(ch & 0xff))
                         : a.m.find(static_cast<char>(ch & 0xff));
        want = at == std::string::npos ? -1 : static_cast<int32_t>(at);
    }
    FUZZ_CHECK(got == want, "dstr_find%s_char(\"%s\", %d) = %d, model %d", last ? "_last" : "",
               shown(a.m).c_str(), ch, got, want);
}

void op_find_in_set(Ctx &c, const Dest &, const Operand &a, const Operand &b)
{
    FuzzedDataProvider &in = c.in;
    int which = in.ConsumeIntegralInRange<int>(0, 3);
    int32_t (*fns[])(const DStr *, int32_t, const DStr *) = {
        dstr_find_in_set, dstr_find_not_in_set, dstr_find_last_in_set, dstr_find_last_not_in_set};
    static const char *names[] = {"dstr_find_in_set", "dstr_find_not_in_set",
                                  "dstr_find_last_in_set", "dstr_find_last_not_in_set"};
    int32_t pos = pick_int(in, a.n());
    int32_t got = fns[which](a.p, pos, b.p);
    // The index has the layout of the table above: 2 and 3 search backwards, odd ones look for a
    // byte outside the set.
    int32_t want = m_find_set(a, pos, b, which >= 2, which % 2 == 1);
    FUZZ_CHECK(got == want, "%s(\"%s\", %d, \"%s\") = %d, model %d", names[which],
               shown(a.m).c_str(), pos, shown(b.m).c_str(), got, want);
}

void op_charset(Ctx &c, const Dest &, const Operand &a, const Operand &b)
{
    FuzzedDataProvider &in = c.in;
    CharSet set;
    // The set starts with random bits, so a build that left old members in place would show up,
    // and a refused build has something to be compared with.
    for (uint32_t &w : set.words)
        w = in.ConsumeIntegral<uint32_t>();
    CharSet old = set;
    int rc = charset_build(&set, b.p);
    Bits want{};
    if (!b.readable || b.n() == 0) {
        FUZZ_CHECK(rc == DSTR_ERR, "charset_build accepted a %s set of %lld bytes", b.what,
                   static_cast<long long>(b.n()));
        FUZZ_CHECK(memcmp(&set, &old, sizeof set) == 0, "charset_build changed the set it refused");
        // Value v is bit v & 31 of word v >> 5: 65 is bit 1 of word 2. After a refusal the old set
        // is what the rest of the function expects.
        for (int v = 0; v < 256; ++v)
            want.on[v] = (old.words[v >> 5] >> (v & 31)) & 1u;
    } else {
        FUZZ_CHECK(rc == DSTR_OK, "charset_build failed");
        want = bits_of(b.m);
    }
    if (in.ConsumeBool()) {
        charset_invert(&set);
        for (bool &x : want.on)
            x = !x;
    }
    for (int v = 0; v < 256; ++v)
        FUZZ_CHECK(charset_contains(&set, static_cast<unsigned char>(v)) == want.on[v],
                   "charset membership of %d", v);
    if (a.readable) {
        int32_t len = static_cast<int32_t>(a.n());
        int32_t fwd = in.ConsumeIntegralInRange<int32_t>(0, len + 2);
        // Scanning backwards takes no length, so the start must not pass the last byte; negative
        // starts are valid and find nothing. The forward scan knows the length and may start past
        // it.
        int32_t back = in.ConsumeIntegralInRange<int32_t>(-3, len - 1);
        int32_t wf = -1, wb = -1;
        for (int32_t i = fwd; i < len && wf < 0; ++i)
            if (want.on[at(a.m, i)])
                wf = i;
        for (int32_t i = back; i >= 0 && wb < 0; --i)
            if (want.on[at(a.m, i)])
                wb = i;
        int32_t gf = charset_scan_forward(a.p->data, len, fwd, &set);
        int32_t gb = charset_scan_backward(a.p->data, back, &set);
        FUZZ_CHECK(gf == wf, "charset_scan_forward from %d = %d, model %d", fwd, gf, wf);
        FUZZ_CHECK(gb == wb, "charset_scan_backward from %d = %d, model %d", back, gb, wb);
    }
}

void op_set_at(Ctx &c, Dest &d, Model m, int64_t L, int fill)
{
    FuzzedDataProvider &in = c.in;
    char f = static_cast<char>(fill & 0xff);
    // Views into the destination other than itself are not supported.
    Operand src;
    pick_operand(c, src, &d, kSelf | kNull);
    int32_t pos = pick_int(in, L);
    Expect e;
    // A null source is valid here, unlike in dstr_insert, and counts as empty, so the call can
    // still pad the string up to pos. A record that is present but unreadable is refused.
    bool args = !d.bad() && pos >= 0 && (src.p == nullptr || src.readable);
    int64_t end = static_cast<int64_t>(pos) + (src.p != nullptr ? src.n() : 0);
    // The request covers the end of the written part, not the whole string: pos 2 and 3 bytes ask
    // for 6 even if the string is longer. pos 20 with 4 bytes asks for 25, which grows a capacity
    // of 16 to 32.
    if (args && m.ask(end + 1)) {
        m.bytes = overwrite(m.bytes, pos, src.m, f);
        e = ok(m);
    }
    write_call(c, "dstr_set_at", d, e, [&] { return dstr_set_at(d.p, pos, src.p, fill); });
}

void op_insert(Ctx &c, Dest &d, Model m, int64_t L, int fill)
{
    FuzzedDataProvider &in = c.in;
    char f = static_cast<char>(fill & 0xff);
    Operand src;
    pick_operand(c, src, &d, kSelf | kInDest | kNull);
    int32_t pos = pick_int(in, L);
    Expect e;
    if (!d.bad() && pos >= 0 && src.readable) {
        // The result ends at a when pos lies past the end and at b otherwise. From length 5,
        // inserting 2 bytes at 9 gives 11 with 4 bytes of fill, and at 3 gives 7. Both are 64-bit,
        // so positions near INT32_MAX cannot wrap.
        int64_t a = pos + src.n(), b = L + src.n();
        if (a <= INT32_MAX && b <= INT32_MAX && m.ask((pos > L ? a : b) + 1)) {
            if (pos > L)
                m.bytes.resize(static_cast<size_t>(pos), f);
            m.bytes.insert(static_cast<size_t>(pos), src.m);
            e = ok(m);
        }
    }
    write_call(c, "dstr_insert", d, e, [&] { return dstr_insert(d.p, pos, src.p, fill); });
}

void op_replace(Ctx &c, Dest &d, Model m, int64_t L, int fill)
{
    FuzzedDataProvider &in = c.in;
    char f = static_cast<char>(fill & 0xff);
    Operand src;
    pick_operand(c, src, &d, kSelf | kNull);
    int32_t pos = pick_int(in, L), len = pick_int(in, L);
    Expect e;
    int64_t end = static_cast<int64_t>(pos) + len;
    if (!d.bad() && pos >= 0 && len >= 0 && end <= INT32_MAX && src.readable) {
        int64_t n = src.n();
        // When the range reaches the end, the source becomes the new tail and older bytes past it
        // are cut: "abcdef" with pos 1, len 9 and "X" gives "aX". pos may also lie beyond the end,
        // and overwrite then pads the gap.
        if (end >= L) {
            if (m.ask(pos + n + 1)) {
                m.bytes = overwrite(m.bytes, pos, src.m, f).substr(0, static_cast<size_t>(pos + n));
                e = ok(m);
            }
        } else if (n <= len || m.ask(L + n - len)) {
            // Reached when bytes remain behind the range. A source no longer than the range needs
            // no room; a longer one asks without the terminator, so growing from 6 to 7 bytes
            // stays at capacity 8, where dstr_insert would ask for 8 and go to 16.
            m.bytes.replace(static_cast<size_t>(pos), static_cast<size_t>(len), src.m);
            e = ok(m);
        }
    }
    write_call(c, "dstr_replace", d, e, [&] { return dstr_replace(d.p, pos, len, src.p, fill); });
}

void op_insert_fill(Ctx &c, Dest &d, Model m, int64_t L, int fill)
{
    FuzzedDataProvider &in = c.in;
    char f = static_cast<char>(fill & 0xff);
    int32_t pos = pick_int(in, L), count = pick_int(in, L);
    Expect e;
    if (!d.bad() && pos >= 0 && count >= 0) {
        int64_t a = static_cast<int64_t>(pos) + count, b = L + count;
        if (a <= INT32_MAX && b <= INT32_MAX && m.ask((pos > L ? a : b) + 1)) {
            // Past the end, the gap and the inserted run are the same byte, so one resize makes
            // both: length 3, pos 5 and count 2 give length 7 with 4 bytes of fill.
            if (pos > L)
                m.bytes.resize(static_cast<size_t>(a), f);
            else
                m.bytes.insert(static_cast<size_t>(pos), static_cast<size_t>(count), f);
            e = ok(m);
        }
    }
    write_call(c, "dstr_insert_fill", d, e,
               [&] { return dstr_insert_fill(d.p, pos, count, fill); });
}

void op_repeat_to(Ctx &c, Dest &d, Model m, int64_t L, int)
{
    FuzzedDataProvider &in = c.in;
    int32_t n = pick_int(in, L);
    // Half the time a moderate length is redrawn within about three times the current one, so that
    // both cutting short and several repetitions come up.
    if (in.ConsumeBool() && n > 0 && n < (1 << 20))
        n = in.ConsumeIntegralInRange<int32_t>(0, 3 * static_cast<int32_t>(L) + 20);
    Expect e;
    // An empty destination has nothing to repeat and is refused, which also keeps the remainder
    // below from dividing by zero. "abc" to 7 gives "abcabca", and to 2 gives "ab".
    if (!d.bad() && L > 0 && n >= 0 && m.ask(static_cast<int64_t>(n) + 1)) {
        std::string r;
        for (int64_t i = 0; i < n; ++i)
            r += m.bytes[static_cast<size_t>(i % L)];
        m.bytes = r;
        e = ok(m);
    }
    write_call(c, "dstr_repeat_to", d, e, [&] { return dstr_repeat_to(d.p, n); });
}

void op_replace_all(Ctx &c, Dest &d, Model m, int64_t L, int)
{
    FuzzedDataProvider &in = c.in;
    Operand find, repl;
    pick_operand(c, find, &d, kSelf | kInDest | kNull);
    pick_operand(c, repl, &d, kSelf | kInDest | kNull);
    int32_t pos = pick_int(in, L);
    int64_t F = find.n(), R = repl.n();
    // A longer replacement lying wholly before pos inside the
    // destination is not supported.
    if (repl.in_dest && R > F && repl.off + R <= pos)
        return;
    Expect e;
    if (!d.bad() && find.readable && repl.readable && pos >= 0 && F > 0) {
        // No match fits from here on, so the call succeeds and the capacity stays as it is.
        if (pos > L - F) {
            e = ok(m);
        } else {
            int64_t count;
            std::string out = model_replace_all(m.bytes, find.m, repl.m, static_cast<size_t>(pos), &count);
            // Room is asked for once, for the final size: length 10 with three matches growing
            // from 1 to 3 bytes asks for 17. With a longer replacement the request is made even
            // for no match, so length 7 at capacity 8 still grows to 16.
            if (R <= F || m.ask(L + count * (R - F) + 1)) {
                m.bytes = out;
                e = ok(m);
            }
        }
    }
    write_call(c, "dstr_replace_all", d, e,
               [&] { return dstr_replace_all(d.p, find.p, repl.p, pos); });
}

void op_case(Ctx &c, Dest &d, Model m, int64_t)
{
    FuzzedDataProvider &in = c.in;
    bool upper = in.ConsumeBool();
    Expect e;
    if (!d.bad()) {
        m.bytes = model_case(m.bytes, upper);
        e = ok(m);
    }
    write_call(c, upper ? "dstr_to_upper" : "dstr_to_lower", d, e,
               [&] { return upper ? dstr_to_upper(d.p) : dstr_to_lower(d.p); });
}

void op_trim(Ctx &c, Dest &d, Model m, int64_t)
{
    FuzzedDataProvider &in = c.in;
    int which = in.ConsumeIntegralInRange<int>(0, 2);
    int (*fns[])(DStr *) = {dstr_trim_left, dstr_trim_right, dstr_trim};
    static const char *names[] = {"dstr_trim_left", "dstr_trim_right", "dstr_trim"};
    Expect e;
    // A terminator is stored, so a full record is refused.
    if (!d.bad() && m.len() < m.cap) {
        // 0 trims the left end, 1 the right and 2 both, so the left is done unless which is 1 and
        // the right unless it is 0.
        m.bytes = model_trim(m.bytes, which != 1, which != 0);
        e = ok(m);
    }
    write_call(c, names[which], d, e, [&] { return fns[which](d.p); });
}

template <bool append>
void op_format(Ctx &c, Dest &d, Model m, int64_t L)
{
    FuzzedDataProvider &in = c.in;
    std::vector<Arg> args;
    std::vector<std::string> keep;
    // Own bytes are offered for a slot alone, since a %s conversion needs a terminator and forged
    // records promise none.
    const char *own = append && d.kind == Kind::Slot ? reinterpret_cast<const char *>(d.p->data)
                                                     : nullptr;
    keep.reserve(8);
    std::string fmt = make_format(in, args, own, keep);
    // Computed before the call, because appending changes the very bytes an own-text argument
    // points at.
    std::string text = m_format(fmt, args);
    if (!append) {
        Fault fault(in);
        fault.arm();
        DStr *s = with_args([&](auto... a) { return dstr_format(fmt.c_str(), a...); }, args);
        bool fired = fault.disarm();
        check_created(c, "dstr_format", s, false, text, -1, -1, fired);
        return;
    }
    Expect e;
    int64_t n = static_cast<int64_t>(text.size());
    if (!d.bad() && m.cap > 0 && (L + n + 1 < m.cap || m.ask(L + n + 1))) {
        m.bytes += text;
        e = ok(m);
    }
    write_call(c, "dstr_format_append", d, e, [&] {
        return with_args([&](auto... a) { return dstr_format_append(d.p, fmt.c_str(), a...); },
                         args);
    });
}

// The operations by the number the input gives; the order is the input's
// encoding, kept so that the seeds go on meaning what they did.
const struct {
    const char *name;
    Run run;
} kOperations[] = {
    {"dstr_snap_size", op_snap_size},
    {"dstr_reserve", op_reserve},
    {"dstr_from_text", [](Ctx &c) { op_from_text(c, false); }},
    {"dstr_from_text_min", [](Ctx &c) { op_from_text(c, true); }},
    {"dstr_from_block", op_from_block},
    {"dstr_copy", copies<op_copy>},
    {"dstr_destroy", op_destroy},
    {"dstr_to_text", copies<op_to_text>},
    {"dstr_append", writes<op_append>},
    {"dstr_append_char", writes<op_append_char>},
    {"dstr_append_text", writes<op_append_text>},
    {"dstr_append_block", writes<op_append_block>},
    {"dstr_assign", writes<op_assign>},
    {"dstr_assign_mid", writes<op_assign_mid<false>>},
    {"dstr_mid", writes<op_assign_mid<true>>},
    {"dstr_delete", writes<op_delete>},
    {"the dstr_compare family", reads<op_compare>},
    {"dstr_equal", reads<op_equal>},
    {"dstr_equal_text", reads<op_equal_text>},
    {"dstr_find", reads<op_find>},
    {"dstr_find_char", reads<op_find_char>},
    {"dstr_find_in_set", reads<op_find_in_set>},
    {"charset_build", reads<op_charset>},
    {"dstr_set_at", edits<op_set_at>},
    {"dstr_insert", edits<op_insert>},
    {"dstr_replace", edits<op_replace>},
    {"dstr_insert_fill", edits<op_insert_fill>},
    {"dstr_repeat_to", edits<op_repeat_to>},
    {"dstr_replace_all", edits<op_replace_all>},
    {"dstr_to_upper or dstr_to_lower", writes<op_case>},
    {"dstr_trim, _left or _right", writes<op_trim>},
    {"dstr_format", writes<op_format<false>>},
    {"dstr_format_append", writes<op_format<true>>},
};
// The number is drawn modulo this count, so even an entry added at the end changes what some
// inputs mean: with 33 entries a byte of 33 selects the first operation, with 34 it would select
// the new one.
constexpr int kOperationCount = sizeof kOperations / sizeof kOperations[0];

void step(Ctx &c)
{
    const auto &op = kOperations[c.in.ConsumeIntegralInRange<int>(0, kOperationCount - 1)];
    trace("%s", op.name);
    op.run(c);
    // Runs after each operation and before long strings are dropped, so that a broken slot is
    // reported under the operation that ran last instead of being replaced.
    check_slots(c, op.name);
    // Keep memory bounded: a string grown too long starts over.
    for (int k = 0; k < kSlots; ++k)
        if (c.slots[k].s->length > kMaxLen)
            clear_slot(c, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Ctx c{in, {}};
    for (Slot &sl : c.slots) {
        sl.s = dstr_from_text("");
        FUZZ_CHECK(sl.s != nullptr, "dstr_from_text(\"\") failed");
        // The starting capacity is read from the record; from then on the models predict it.
        sl.m.cap = sl.s->capacity;
    }
    // An operation may run out of input halfway; the provider then returns the lowest value of the
    // requested range, or empty strings, so the step still completes.
    for (int i = 0; i < kMaxSteps && in.remaining_bytes() > 0; ++i)
        step(c);
    for (Slot &sl : c.slots)
        FUZZ_CHECK(dstr_destroy(sl.s) == DSTR_OK, "dstr_destroy of a slot failed");
    return 0;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cwchar>
#include <random>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "alloc_sweep.h"
#include "dstr.h"
#include "dstr_format_internal.h"
#include "dstr_testing.h"

using dovo_test::AllocFail;
using dovo_test::Failing;
using dovo_test::make;
using dovo_test::Points;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::sweep_edit;
using dovo_test::sweep_make;
using dovo_test::valid;
using dstr_detail::vformat_fn;

namespace {

// The room (size) each attempt was given, as the formatters saw it. The
// formatter shape has no parameter of its own, so the record lives here. It
// allocates nothing: the formatters run while allocations are made to fail,
// and where the C++ runtime is linked statically the seam reaches it too.
struct Attempts {
    int32_t size[64];
    int count;
    void clear() { count = 0; }
    void push_back(int32_t n)
    {
        if (count < 64)
            size[count++] = n;
    }
    bool empty() const { return count == 0; }
    std::vector<int32_t> list() const { return std::vector<int32_t>(size, size + count); }
} g_sizes;

// Returns the full length of the output, as C99 vsnprintf does.
int full_length(char *buf, size_t size, const char *fmt, va_list ap)
{
    g_sizes.push_back(static_cast<int32_t>(size) - 1);
    return vsnprintf(buf, size, fmt, ap);
}

// Returns the number of characters it stored.
int stored_count(char *buf, size_t size, const char *fmt, va_list ap)
{
    g_sizes.push_back(static_cast<int32_t>(size) - 1);
    int n = vsnprintf(buf, size, fmt, ap);
    return n < 0 ? n : std::min(n, static_cast<int>(size) - 1);
}

// Returns -1 when the output does not fit, having filled every byte it was
// given without a terminator, as some older runtimes do.
int negative_when_cut(char *buf, size_t size, const char *fmt, va_list ap)
{
    g_sizes.push_back(static_cast<int32_t>(size) - 1);
    char out[512];  // more than any output here
    int n = vsnprintf(out, sizeof out, fmt, ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out)
        return -1;
    if (static_cast<size_t>(n) < size) {
        memcpy(buf, out, static_cast<size_t>(n) + 1);
        return n;
    }
    memcpy(buf, out, size);
    return -1;
}

// Formats the first attempt as vsnprintf does and reports an error on
// every later one, having stored part of the output.
int fails_after_first(char *buf, size_t size, const char *fmt, va_list ap)
{
    g_sizes.push_back(static_cast<int32_t>(size) - 1);
    int n = vsnprintf(buf, size, fmt, ap);
    if (g_sizes.count > 1) {
        buf[size / 2] = 0;
        return -1;
    }
    return n;
}

// Fills its room and claims an output far too long to be had.
int claims_huge(char *buf, size_t size, const char *, va_list)
{
    g_sizes.push_back(static_cast<int32_t>(size) - 1);
    memset(buf, 'x', size - 1);
    buf[size - 1] = 0;
    return size > 100 ? INT32_MAX - 3 : 100;
}

DStr *format_with(vformat_fn fn, const char *fmt, ...)
{
    g_sizes.clear();
    va_list ap;
    va_start(ap, fmt);
    DStr *s = dstr_detail::vformat(fn, fmt, ap);
    va_end(ap);
    return s;
}

int append_with(vformat_fn fn, DStr *s, const char *fmt, ...)
{
    g_sizes.clear();
    va_list ap;
    va_start(ap, fmt);
    int rc = dstr_detail::vformat_append(fn, s, fmt, ap);
    va_end(ap);
    return rc;
}

const vformat_fn kFormatters[] = {full_length, stored_count};

using Sizes = std::vector<int32_t>;

}  // namespace

TEST(Format, BuildsText)
{
    DStr *s = dstr_format("%d-%s-%c", 42, "ab", 'z');
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(str(s), "42-ab-z");
    EXPECT_EQ(s->capacity, 18);  // the first scratch: size 16 + 2
    EXPECT_TRUE(valid(s));
    dstr_destroy(s);

    std::string hundred(100, 'q');
    s = dstr_format("<%s>", hundred.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(str(s), "<" + hundred + ">");
    EXPECT_TRUE(valid(s));
    dstr_destroy(s);

    s = format_with(vsnprintf, "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 0);
    EXPECT_TRUE(valid(s));
    dstr_destroy(s);

    EXPECT_EQ(format_with(vsnprintf, nullptr), nullptr);
}

TEST(Format, StartingSizeFollowsFormatLength)
{
    struct { const char *fmt; int32_t size; } cases[] = {
        {"", 16}, {"abcdefg", 16}, {"abcdefgh", 16}, {"abcdefghi", 18}, {"%s and %s, or %s", 32},
    };
    for (auto c : cases) {
        DStr *s = format_with(full_length, c.fmt, "", "", "");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(g_sizes.list(), Sizes{c.size}) << c.fmt;
        EXPECT_EQ(s->capacity, c.size + 2) << c.fmt;
        dstr_destroy(s);
    }
}

// The completion rule and the next size, with each kind of formatter.
TEST(Format, AttemptSizes)
{
    std::string sixteen(16, 's'), hundred(100, 'h'), fifteen(15, 'f');
    struct { vformat_fn fn; const std::string *arg; Sizes sizes; } cases[] = {
        {full_length, &fifteen, {16}},
        {stored_count, &fifteen, {16}},
        {full_length, &sixteen, {16, 32}},
        {stored_count, &sixteen, {16, 32}},
        {full_length, &hundred, {16, 100, 200}},
        {stored_count, &hundred, {16, 32, 64, 128}},
    };
    for (auto &c : cases) {
        DStr *s = format_with(c.fn, "%s", c.arg->c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(str(s), *c.arg);
        EXPECT_EQ(g_sizes.list(), c.sizes) << c.arg->size();
        EXPECT_GE(s->capacity, c.sizes.back() + 2);
        EXPECT_TRUE(valid(s));
        dstr_destroy(s);
    }
}

// Every attempt reads the values from the first one again.
TEST(Format, EveryAttemptSeesTheSameValues)
{
    for (vformat_fn fn : kFormatters) {
        DStr *s = format_with(fn, "%*d|%s|%.*s|%c", 40, 7, "first", 3, "second", 'z');
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(str(s), std::string(39, ' ') + "7|first|sec|z");
        EXPECT_GT(g_sizes.count, 1);
        dstr_destroy(s);
    }
}

TEST(Format, ZeroByteEndsText)
{
    DStr *s = dstr_format("a%cb", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 1);
    EXPECT_EQ(str(s), "a");
    dstr_destroy(s);
}

TEST(Format, SizesThatCannotBeHadFail)
{
    // The claim of INT32_MAX - 3 needs a reservation beyond any capacity.
    EXPECT_EQ(format_with(claims_huge, "%s", "x"), nullptr);
    EXPECT_EQ(g_sizes.list(), (Sizes{16, 100}));

    auto s = make("ab");
    Snapshot before(s.get());
    EXPECT_EQ(append_with(claims_huge, s.get(), "%s", "x"), DSTR_ERR);
    EXPECT_EQ(Snapshot(s.get()), before);
}

// An n conversion would store through a pointer among the values: every
// form of it is refused before the formatter runs.
TEST(Format, RefusesCountStores)
{
    const char *refused[] = {
        "%n", "abc%n", "%hhn", "%hn", "%ln", "%lln", "%jn", "%zn", "%tn", "%Ln", "%qn", "%Zn",
        "%In", "%I64n", "%-5n", "%05n", "%+ #'n", "%.3n", "%*n", "%.*n", "%5.*n", "%1$n",
        "%2$*1$n", "ab%%%n", "%d%n", "%s %n", "%%%%%n", "%5%%n", "%Z%n", "%5%n",
    };
    for (const char *fmt : refused) {
        int target = 7;
        DStr *s = format_with(full_length, fmt, &target, &target, &target);
        EXPECT_EQ(s, nullptr) << fmt;
        EXPECT_TRUE(g_sizes.empty()) << fmt;
        dstr_destroy(s);

        auto d = make("abcdefgh");
        Snapshot before(d.get());
        EXPECT_EQ(append_with(full_length, d.get(), fmt, &target, &target, &target), DSTR_ERR) << fmt;
        EXPECT_TRUE(g_sizes.empty()) << fmt;
        EXPECT_EQ(Snapshot(d.get()), before) << fmt;
        EXPECT_EQ(target, 7) << fmt;
    }

    // The public forms, with the stores aimed at the caller's int and at
    // the destination's own bytes.
    int k = 7;
    EXPECT_EQ(dstr_format("abc%n", &k), nullptr);
    EXPECT_EQ(k, 7);
    auto d = make("abcdefgh");
    Snapshot before(d.get());
    EXPECT_EQ(dstr_format_append(d.get(), "xy%n", reinterpret_cast<int *>(d->data)), DSTR_ERR);
    EXPECT_EQ(Snapshot(d.get()), before);
}

// Against the real formatter: random formats over the characters that
// matter to the scan; whatever the library accepts must store nothing. The
// values are pointers to zeroed cells, so a text conversion reads an empty
// text and a number conversion reads a harmless number.
TEST(Format, NothingAcceptedStoresThroughAValue)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's vsnprintf interceptor fails its own checks on malformed formats";
#endif
    const char alphabet[] = "%%%%nnhlZzjtLqI5.-# dsxc";
    std::mt19937 rng(15);
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(1, 8);
    long long cells[8] = {};
    for (int i = 0; i < 20000; i++) {
        std::string fmt;
        for (int k = length(rng); k > 0; k--)
            fmt += alphabet[pick(rng)];
        DStr *s = format_with(vsnprintf, fmt.c_str(), &cells[0], &cells[1], &cells[2], &cells[3],
                              &cells[4], &cells[5], &cells[6], &cells[7]);
        for (long long c : cells)
            ASSERT_EQ(c, 0) << "accepted \"" << fmt << "\" and it stored";
        dstr_destroy(s);
    }
}

// Text that only looks like an n conversion is formatted as usual.
TEST(Format, AcceptsTextThatMentionsN)
{
    struct { const char *fmt; const char *want; } cases[] = {
        {"%%n", "%n"}, {"100%%n", "100%n"}, {"%%%%n", "%%n"}, {"%s n", "x n"},
        {"%sn", "xn"}, {"n%s%%", "nx%"}, {"%3sn", "  xn"},
    };
    for (auto c : cases) {
        DStr *s = format_with(full_length, c.fmt, "x");
        ASSERT_NE(s, nullptr) << c.fmt;
        EXPECT_EQ(str(s), c.want);
        dstr_destroy(s);
    }
}

// A negative result from the formatter fails the call, whichever attempt
// it comes from; nothing it stored passes for the text.
TEST(Format, FormatterErrorsFail)
{
    std::string hundred(100, 'h');
    struct { vformat_fn fn; const char *arg; Sizes sizes; } cases[] = {
        {negative_when_cut, hundred.c_str(), {16}},       // the sizing attempt
        {fails_after_first, hundred.c_str(), {16, 100}},  // a later one
    };
    for (auto &c : cases) {
        EXPECT_EQ(format_with(c.fn, "%s", c.arg), nullptr);
        EXPECT_EQ(g_sizes.list(), c.sizes);

        auto d = make("abc");
        Snapshot before(d.get());
        EXPECT_EQ(append_with(c.fn, d.get(), "%s", c.arg), DSTR_ERR);
        EXPECT_EQ(Snapshot(d.get()), before);
    }
    // An output that fits the first attempt is whole whatever the kind.
    DStr *s = format_with(negative_when_cut, "%s", "short");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(str(s), "short");
    dstr_destroy(s);
}

// The real formatter in the C locale cannot encode a euro sign for %lc.
TEST(Format, RealFormatterErrorFails)
{
    const char *locale = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(locale, nullptr);
    std::string was = locale;
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    char direct[64];
    int n = snprintf(direct, sizeof direct, "abc%lcdef", static_cast<wint_t>(0x20AC));
#ifdef __GLIBC__
    EXPECT_LT(n, 0);
#endif
    DStr *s = dstr_format("abc%lcdef", static_cast<wint_t>(0x20AC));
    auto d = make("xy");
    Snapshot before(d.get());
    int rc = dstr_format_append(d.get(), "abc%lcdef", static_cast<wint_t>(0x20AC));
    if (n < 0) {
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(rc, DSTR_ERR);
        EXPECT_EQ(Snapshot(d.get()), before);
    } else {  // a formatter that drops or replaces the character
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(str(s), direct);
        EXPECT_EQ(rc, DSTR_OK);
        EXPECT_EQ(str(d.get()), std::string("xy") + direct);
    }
    dstr_destroy(s);
    setlocale(LC_CTYPE, was.c_str());
}

TEST(FormatAppend, AppendsText)
{
    auto s = make("ab");
    ASSERT_EQ(dstr_format_append(s.get(), "[%d]", 5), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ab[5]");
    std::string hundred(100, 'h');
    ASSERT_EQ(dstr_format_append(s.get(), "%s", hundred.c_str()), DSTR_OK);
    EXPECT_EQ(str(s.get()), "ab[5]" + hundred);
    EXPECT_TRUE(valid(s.get()));

    for (vformat_fn fn : kFormatters) {
        auto t = make("x");
        ASSERT_EQ(append_with(fn, t.get(), "%s", hundred.c_str()), DSTR_OK);
        EXPECT_EQ(str(t.get()), "x" + hundred);
    }

    Snapshot before(s.get());
    EXPECT_EQ(append_with(vsnprintf, s.get(), ""), DSTR_OK);
    EXPECT_EQ(str(s.get()), before.bytes.substr(0, before.fields.length));
}

// s changes only in the final append, so its own bytes may be a value.
TEST(FormatAppend, OwnBytesAsValue)
{
    auto s = make("ab");
    ASSERT_EQ(dstr_format_append(s.get(), "%s", reinterpret_cast<char *>(s->data)), DSTR_OK);
    EXPECT_EQ(str(s.get()), "abab");

    auto full = make("abcdef");  // capacity 8: the append must grow it
    ASSERT_EQ(dstr_format_append(full.get(), "%s|%s", reinterpret_cast<char *>(full->data),
                                 reinterpret_cast<char *>(full->data + 3)),
              DSTR_OK);
    EXPECT_EQ(str(full.get()), "abcdefabcdef|def");
}

TEST(FormatAppend, RefusesBadDestinations)
{
    unsigned char buf[8] = "abc";
    DStr bad[] = {{8, 3, nullptr}, {0, 0, buf}, {-1, 3, buf}, {8, -1, buf}, {2, 3, buf}};
    for (DStr &d : bad) {
        DStr keep = d;
        EXPECT_EQ(append_with(vsnprintf, &d, "%s", "x"), DSTR_ERR);
        EXPECT_EQ(memcmp(&d, &keep, sizeof d), 0);
        EXPECT_TRUE(g_sizes.empty());
    }
    EXPECT_EQ(append_with(vsnprintf, nullptr, "%s", "x"), DSTR_ERR);
    auto s = make("ab");
    Snapshot before(s.get());
    EXPECT_EQ(append_with(vsnprintf, s.get(), nullptr), DSTR_ERR);
    EXPECT_EQ(Snapshot(s.get()), before);

    // A record filled to its last byte passes; the append grows it.
    DStr r = {4, 4, static_cast<unsigned char *>(malloc(4))};
    memcpy(r.data, "abcd", 4);
    EXPECT_EQ(append_with(vsnprintf, &r, "%s", "xy"), DSTR_OK);
    EXPECT_EQ(str(&r), "abcdxy");
    EXPECT_TRUE(valid(&r));
    free(r.data);
}

// Without room for the first guess the loop starts at size 1 and grows.
TEST(Format, SmallestScratchWhenMemoryIsShort)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    for (long nth : {1, 2}) {  // the first scratch's record, then its buffer
        AllocFail fail(nth);
        DStr *s = format_with(full_length, "%s", "abc");
        fail.stop();
        EXPECT_TRUE(fail.fired());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(str(s), "abc");
        EXPECT_EQ(g_sizes.list(), (Sizes{1, 3, 6}));
        dstr_destroy(s);
    }
}

// Any allocation may fail, singly or with memory exhausted from then on:
// the result is whole or null, and s is untouched on failure.
TEST(Format, AllocationFailureAtEveryPoint)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    std::string hundred(100, 'h');
    for (Failing failing : {Failing::Nth, Failing::FromNth}) {
        // The scratch's record and buffer, then one growth per retry.
        struct { const char *what; vformat_fn fn; long points; } cases[] = {
            {"full length", full_length, 2 + 2}, {"stored count", stored_count, 2 + 3},
        };
        for (auto c : cases) {
            vformat_fn fn = c.fn;
            // A single failure may be met by the next retry.
            sweep_make({c.what, [&] { return format_with(fn, "%s", hundred.c_str()); }, hundred,
                        c.points},
                       failing, Points::Exactly, true);
            // The final append must grow the destination: one allocation more.
            sweep_edit({c.what, "abcdef", 0,
                        [&](DStr *d) { return append_with(fn, d, "%s", hundred.c_str()); },
                        "abcdef" + hundred, c.points + 1},
                       failing, Points::Exactly);
        }
    }
}

namespace {

// A caller's own variadic function over the va_list forms.
DStr *wrapped_format(const char *fmt, ...) DSTR_PRINTF(1, 2);
DStr *wrapped_format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    DStr *s = dstr_vformat(fmt, ap);
    va_end(ap);
    return s;
}

int wrapped_append(DStr *s, const char *fmt, ...) DSTR_PRINTF(2, 3);
int wrapped_append(DStr *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = dstr_vformat_append(s, fmt, ap);
    va_end(ap);
    return rc;
}

}  // namespace

// The va_list forms behave as the variadic ones, retries and refusals
// included.
TEST(VFormat, CallersCanWrapThem)
{
    std::string hundred(100, 'v');
    DStr *s = wrapped_format("%d:%s:%*d", 12, hundred.c_str(), 5, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(str(s), "12:" + hundred + ":    3");
    EXPECT_TRUE(valid(s));
    dstr_destroy(s);

    auto d = make("ab");
    ASSERT_EQ(wrapped_append(d.get(), "[%s|%s]", reinterpret_cast<char *>(d->data), hundred.c_str()), DSTR_OK);
    EXPECT_EQ(str(d.get()), "ab[ab|" + hundred + "]");
    EXPECT_TRUE(valid(d.get()));

    int k = 7;
    Snapshot before(d.get());
    EXPECT_EQ(wrapped_format("x%n", &k), nullptr);
    EXPECT_EQ(wrapped_append(d.get(), "x%n", &k), DSTR_ERR);
    EXPECT_EQ(k, 7);
    EXPECT_EQ(Snapshot(d.get()), before);
    EXPECT_EQ(wrapped_append(nullptr, "%s", "x"), DSTR_ERR);
}

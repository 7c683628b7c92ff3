// Case-insensitive equality of 1 MiB of text with its upper-cased copy, and
// the case-insensitive ordering of the same pair at each size.
#include <absl/strings/match.h>
#include <glib.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// Compares a text with its upper-cased copy while ignoring case, once as an ordering at each size
// and once as an equality test at 1 MiB. Both strings of a pair are built on first use for their
// length and kept in a function-local map, so the rows for one length work on the same bytes. Each
// iteration checks its own result and leaves the loop on a mismatch. The limit rows compare the
// unchanged text with a second copy of itself.
struct Pair {
    std::string lower, upper;
};

// The text of n bytes and its upper-cased copy, made once per size.
const Pair &pair(size_t n)
{
    // Inserting into a std::map does not move its existing elements, so references returned
    // earlier stay valid as further sizes are added.
    static std::map<size_t, Pair> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        Pair q{text(n), text(n)};
        // Changes only the second string. The cast keeps the argument of toupper within the range
        // of unsigned char.
        for (char &c : q.upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        it = cache.emplace(n, std::move(q)).first;
    }
    return it->second;
}

const Pair &pair() { return pair(MiB); }

// The pair ordered as equal, over its whole length: no one stops early.
void compare(const Size &size)
{
    // Copied out because the lambdas capture it by value and run after this call.
    const size_t n = size.bytes;
    add("compare.nocase", size, Role::dovo, "dstr_compare_nocase", [n](benchmark::State &st) {
        const Pair &p = pair(n);
        DStr a = view(p.lower), b = view(p.upper);
        for (auto _ : st)
            if (!check(st, dstr_compare_nocase(opaque(&a), &b) == 0, "not equal"))
                break;
    });
    add("compare.nocase", size, Role::peer, "strncasecmp", [n](benchmark::State &st) {
        const Pair &p = pair(n);
        for (auto _ : st)
            if (!check(st, strncasecmp(opaque(p.lower.c_str()), p.upper.c_str(), n) == 0, "not equal"))
                break;
    });
    // Exact ordering of the same bytes: what a case-blind one cannot beat.
    add("compare.nocase", size, Role::limit, "memcmp", [n](benchmark::State &st) {
        const Pair &p = pair(n);
        // A separate buffer makes memcmp read two ranges of memory, as the other rows do, instead
        // of one range against itself.
        const std::string copy = p.lower;
        for (auto _ : st)
            if (!check(st, std::memcmp(opaque(p.lower.data()), copy.data(), n) == 0, "not equal"))
                break;
    });
}

void equal()
{
    // Used for the label only: pair() without an argument takes MiB, so both have to name the same
    // size.
    const Size &size = sizes()[1];  // 1 MiB
    add("equal.nocase", size, Role::dovo, "dstr_equal_nocase", [](benchmark::State &st) {
        const Pair &p = pair();
        DStr a = view(p.lower), b = view(p.upper);
        // Equality is reported as 1 here, while the ordering function above reports it as 0.
        for (auto _ : st)
            if (!check(st, dstr_equal_nocase(&a, &b) == 1, "not equal"))
                break;
    });
    add("equal.nocase", size, Role::peer, "absl::EqualsIgnoreCase", [](benchmark::State &st) {
        const Pair &p = pair();
        for (auto _ : st)
            if (!check(st, absl::EqualsIgnoreCase(p.lower, p.upper), "not equal"))
                break;
    });
    add("equal.nocase", size, Role::peer, "g_ascii_strncasecmp", [](benchmark::State &st) {
        const Pair &p = pair();
        // The lengths are compared first because the bounded comparison stops at the size of the
        // first string: "ab" and "ABC" would match with a bound of 2.
        for (auto _ : st)
            if (!check(st, p.lower.size() == p.upper.size() &&
                               g_ascii_strncasecmp(opaque(p.lower.c_str()), p.upper.c_str(), p.lower.size()) == 0,
                       "not equal"))
                break;
    });
    add("equal.nocase", size, Role::peer, "strncasecmp", [](benchmark::State &st) {
        const Pair &p = pair();
        for (auto _ : st)
            if (!check(st, p.lower.size() == p.upper.size() &&
                               strncasecmp(opaque(p.lower.c_str()), p.upper.c_str(), p.lower.size()) == 0,
                       "not equal"))
                break;
    });
    add("equal.nocase", size, Role::peer, "std::equal+tolower", [](benchmark::State &st) {
        const Pair &p = pair();
        // Folds both sides for each pair of bytes, again through unsigned char to keep tolower
        // defined.
        auto same = [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        };
        // Passing both end iterators lets std::equal report strings of different length as unequal
        // instead of reading past the shorter one.
        for (auto _ : st)
            if (!check(st, std::equal(p.lower.begin(), p.lower.end(), p.upper.begin(), p.upper.end(), same),
                       "not equal"))
                break;
    });
    // Exact equality of the same bytes: what a case-blind test cannot beat.
    add("equal.nocase", size, Role::limit, "memcmp", [](benchmark::State &st) {
        const Pair &p = pair();
        const std::string copy = p.lower;
        for (auto _ : st)
            if (!check(st, std::memcmp(opaque(p.lower.data()), copy.data(), copy.size()) == 0, "not equal"))
                break;
    });
}

void register_all()
{
    equal();
    for_each_size(compare);
}

const bool registered = (register_all(), true);

}  // namespace

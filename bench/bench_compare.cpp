// Case-insensitive equality of 1 MiB of text with its upper-cased copy.
#include <absl/strings/match.h>
#include <glib.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "fixture.h"

namespace {

using namespace bench;

struct Pair {
    std::string lower, upper;
};

const Pair &pair()
{
    static const Pair p = [] {
        Pair q{text(MiB), text(MiB)};
        for (char &c : q.upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return q;
    }();
    return p;
}

void register_all()
{
    const Size &size = sizes()[1];  // 1 MiB
    add("equal.nocase", size, Role::dovo, "dstr_equal_nocase", [](benchmark::State &st) {
        const Pair &p = pair();
        DStr a = view(p.lower), b = view(p.upper);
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
        auto same = [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        };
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

const bool registered = (register_all(), true);

}  // namespace

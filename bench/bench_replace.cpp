// Replacing every occurrence of a token with a shorter, an equal and a
// longer replacement, where the token is dense (every 32 bytes) or sparse
// (every 4 KiB). Every row starts from a fresh copy of the source in its own
// kind of string, so each pays the same copy, the limit included.
#include <absl/strings/str_replace.h>
#include <glib.h>

#include <string>

#include "fixture.h"

namespace {

using namespace bench;

const std::string kFind = "$NAME";

struct Variant {
    const char *name;
    std::string repl;
};

struct Density {
    const char *name;
    size_t every;
};

const std::string &source(size_t n, size_t every)
{
    static std::map<std::pair<size_t, size_t>, std::string> cache;
    auto key = std::make_pair(n, every);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, text_with(n, kFind, every)).first;
    return it->second;
}

// The result built by a find and append loop: the std::string peer, and
// what every row is held to.
std::string replaced(const std::string &s, const std::string &repl)
{
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (size_t p = s.find(kFind); p != std::string::npos; p = s.find(kFind, pos)) {
        out.append(s, pos, p - pos);
        out += repl;
        pos = p + kFind.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

void sized(const Size &size, const Variant &v, const Density &d)
{
    const size_t n = size.bytes, every = d.every;
    const std::string repl = v.repl;
    const std::string workload = std::string("replace.") + v.name + "." + d.name;

    add(workload, size, Role::dovo, "dstr_replace_all", [=](benchmark::State &st) {
        const std::string &src = source(n, every);
        DStr find = view(kFind), with = view(repl);
        verified(st, replaced(src, repl), [&](bool keep) {
            Owned s(dstr_from_block(src.data(), static_cast<int32_t>(n)));
            if (dstr_replace_all(s.get(), &find, &with, 0) != DSTR_OK)
                return std::string("failed");
            return keep ? str(s.get()) : std::string();
        });
    });
    add(workload, size, Role::peer, "absl::StrReplaceAll", [=](benchmark::State &st) {
        const std::string &src = source(n, every);
        verified(st, replaced(src, repl), [&](bool keep) {
            std::string s(src);
            absl::StrReplaceAll({{kFind, repl}}, &s);
            return keep ? s : std::string();
        });
    });
    // The loop that builds the result once; replacing in place with
    // std::string::replace would move the tail at every match.
    add(workload, size, Role::peer, "std::string find+append loop", [=](benchmark::State &st) {
        const std::string &src = source(n, every);
        verified(st, replaced(src, repl), [&](bool keep) {
            std::string s(src);
            std::string out = replaced(s, repl);
            s.swap(out);
            return keep ? s : std::string();
        });
    });
    // g_string_replace erases and inserts at every match, moving the tail
    // each time: run only where that stays short.
    if (tokens(n, kFind.size(), every) * n <= (size_t{1} << 29)) {
        add(workload, size, Role::peer, "g_string_replace", [=](benchmark::State &st) {
            const std::string &src = source(n, every);
            verified(st, replaced(src, repl), [&](bool keep) {
                GString *g = g_string_new_len(src.data(), static_cast<gssize>(n));
                g_string_replace(g, kFind.c_str(), repl.c_str(), 0);
                std::string out = keep ? std::string(g->str, g->len) : std::string();
                g_string_free(g, TRUE);
                return out;
            });
        });
    }
    // The copy and the finding of every match; nothing moved. The token's
    // first byte occurs nowhere else, so memchr finds exactly the matches.
    add(workload, size, Role::limit, "copy+memchr", [=](benchmark::State &st) {
        const std::string &src = source(n, every);
        const size_t matches = tokens(n, kFind.size(), every);
        for (auto _ : st) {
            char *p = static_cast<char *>(std::malloc(n + 1));
            std::memcpy(p, src.data(), n);
            p[n] = 0;
            size_t found = 0;
            const char *at = p, *end = p + n;
            while ((at = static_cast<const char *>(std::memchr(at, kFind[0], static_cast<size_t>(end - at)))) !=
                   nullptr) {
                ++found;
                at += kFind.size();
            }
            std::free(p);
            if (!check(st, found == matches, "matches differ"))
                break;
        }
    });
}

void register_all()
{
    const Variant variants[] = {{"shorter", "Bo"}, {"equal", "Alice"}, {"longer", "Maximilian"}};
    const Density densities[] = {{"dense", 32}, {"sparse", 4 * KiB}};
    for (const Variant &v : variants)
        for (const Density &d : densities)
            for (const Size &size : sizes())
                sized(size, v, d);
}

const bool registered = (register_all(), true);

}  // namespace

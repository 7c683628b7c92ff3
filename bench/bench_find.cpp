// Searching a text for a needle that occurs once, near its end.
#include <absl/strings/string_view.h>
#include <glib.h>

#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// A phrase that starts like many places in the text and ends like none.
const std::string kNeedle = "the needle 4711";

// A text of the requested length with the needle written into it, and the byte offset at which
// each search has to find it.
struct Haystack {
    std::string text;
    size_t at;
};

const Haystack &haystack(size_t n)
{
    // Built once per size. Map elements keep their address when others are added, so the
    // references handed out stay valid.
    static std::map<size_t, Haystack> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        // The needle has 15 bytes and 40 more follow it: for 1024 bytes the offset is 1024 - 15 -
        // 40 = 969. The text needs at least 55 bytes, or the unsigned subtraction wraps.
        Haystack h{text(n), n - kNeedle.size() - 40};
        // Overwrites as many bytes as it inserts, so the text keeps its length n.
        h.text.replace(h.at, kNeedle.size(), kNeedle);
        it = cache.emplace(n, std::move(h)).first;
    }
    return it->second;
}

void sized(const Size &size)
{
    const size_t n = size.bytes;
    add("find.rare", size, Role::dovo, "dstr_find", [n](benchmark::State &st) {
        const Haystack &h = haystack(n);
        DStr s = view(h.text), needle = view(kNeedle);
        for (auto _ : st) {
            // Searches from offset 0 and returns an index, which is compared with the planted
            // offset in its own 32-bit type.
            int32_t at = dstr_find(opaque(&s), 0, &needle);
            if (!check(st, at == static_cast<int32_t>(h.at), "wrong position"))
                break;
        }
    });
    add("find.rare", size, Role::peer, "std::string::find", [n](benchmark::State &st) {
        const Haystack &h = haystack(n);
        for (auto _ : st) {
            size_t at = opaque(&h.text)->find(kNeedle);
            if (!check(st, at == h.at, "wrong position"))
                break;
        }
    });
    add("find.rare", size, Role::peer, "absl::string_view::find", [n](benchmark::State &st) {
        const Haystack &h = haystack(n);
        absl::string_view s(h.text), needle(kNeedle);
        for (auto _ : st) {
            size_t at = opaque(&s)->find(needle);
            if (!check(st, at == h.at, "wrong position"))
                break;
        }
    });
    add("find.rare", size, Role::peer, "g_strstr_len", [n](benchmark::State &st) {
        const Haystack &h = haystack(n);
        for (auto _ : st) {
            // Returns a pointer instead of an index, so the check below adds the offset to the
            // start of the text.
            const char *at = g_strstr_len(opaque(h.text.data()), static_cast<gssize>(n), kNeedle.c_str());
            if (!check(st, at == h.text.data() + h.at, "wrong position"))
                break;
        }
    });
    add("find.rare", size, Role::limit, "memmem", [n](benchmark::State &st) {
        const Haystack &h = haystack(n);
        for (auto _ : st) {
            // Both lengths are passed explicitly, so this search does not depend on a terminator.
            const void *at = memmem(opaque(h.text.data()), n, kNeedle.data(), kNeedle.size());
            if (!check(st, at == h.text.data() + h.at, "wrong position"))
                break;
        }
    });
}

const bool registered = for_each_size(sized);

}  // namespace

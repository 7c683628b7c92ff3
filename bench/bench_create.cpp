// Making a string from a block of bytes, and releasing it.
#include <glib.h>

#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// Times one allocation, copy and release per iteration for three string types, next to a shared
// copy limit, with the input text fetched before the timed loop.
void sized(const Size &size)
{
    const size_t n = size.bytes;
    add("create.block", size, Role::dovo, "dstr_from_block", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            // The length is passed as int32_t, so a size must not exceed 2147483647 bytes.
            DStr *s = dstr_from_block(t.data(), static_cast<int32_t>(n));
            benchmark::DoNotOptimize(s->data);
            dstr_destroy(s);
        }
    });
    add("create.block", size, Role::peer, "std::string", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            std::string s(t.data(), n);
            // Makes the contents count as used, so that building the string is not optimized away.
            benchmark::DoNotOptimize(s.data());
        }
    });
    add("create.block", size, Role::peer, "g_string_new_len", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            GString *g = g_string_new_len(t.data(), static_cast<gssize>(n));
            benchmark::DoNotOptimize(g->str);
            g_string_free(g, TRUE);
        }
    });
    add_copy_limit("create.block", size);
}

const bool registered = for_each_size(sized);

}  // namespace

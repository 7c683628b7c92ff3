// Building a string from many 8-byte appends, starting from an empty string.
#include <absl/strings/str_cat.h>
#include <glib.h>

#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// Grows a string from consecutive 8-byte pieces of one text. The sized function registers the same
// loop for three growing string types and for a preallocated buffer that serves as the limit. Its
// lambdas run later than the registration, so they capture the byte count by value. Registration
// itself happens while the namespace constant at the end is initialized, and it goes through the
// sizes in ascending order.
constexpr size_t kPiece = 8;

void sized(const Size &size)
{
    // Rounds down to whole pieces, so the last append ends exactly at n: 20 bytes would give 16,
    // and 8000000 stays as it is.
    const size_t n = size.bytes / kPiece * kPiece;
    add("append.8bytes", size, Role::dovo, "dstr_append_block", [n](benchmark::State &st) {
        // Only the pointer is kept, so text(n) must hand out a string that outlives this call.
        const char *t = text(n).data();
        for (auto _ : st) {
            DStr *s = dstr_from_text("");
            for (size_t i = 0; i < n; i += kPiece)
                dstr_append_block(s, t + i, kPiece);
            if (!check(st, static_cast<size_t>(s->length) == n, "short string"))
                break;
            dstr_destroy(s);
        }
    });
    add("append.8bytes", size, Role::peer, "std::string::append", [n](benchmark::State &st) {
        const char *t = text(n).data();
        for (auto _ : st) {
            std::string s;
            for (size_t i = 0; i < n; i += kPiece)
                s.append(t + i, kPiece);
            benchmark::DoNotOptimize(s.data());
        }
    });
    add("append.8bytes", size, Role::peer, "absl::StrAppend", [n](benchmark::State &st) {
        const char *t = text(n).data();
        for (auto _ : st) {
            std::string s;
            for (size_t i = 0; i < n; i += kPiece)
                absl::StrAppend(&s, absl::string_view(t + i, kPiece));
            benchmark::DoNotOptimize(s.data());
        }
    });
    add("append.8bytes", size, Role::peer, "g_string_append_len", [n](benchmark::State &st) {
        const char *t = text(n).data();
        for (auto _ : st) {
            GString *g = g_string_new(nullptr);
            for (size_t i = 0; i < n; i += kPiece)
                g_string_append_len(g, t + i, kPiece);
            benchmark::DoNotOptimize(g->str);
            g_string_free(g, TRUE);
        }
    });
    // The same bytes in the same pieces into a buffer that never grows.
    add("append.8bytes", size, Role::limit, "malloc+memcpy", [n](benchmark::State &st) {
        const char *t = text(n).data();
        for (auto _ : st) {
            // One byte more than the pieces need, for the terminator written below.
            char *p = static_cast<char *>(std::malloc(n + 1));
            for (size_t i = 0; i < n; i += kPiece)
                std::memcpy(p + i, t + i, kPiece);
            p[n] = 0;
            // Makes the buffer count as used, so the compiler cannot drop the copies.
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    });
}

void register_all()
{
    // Picked by index: sizes() needs at least three entries in this order for the 8000000-byte row
    // to fall between the last two.
    const Size &k1 = sizes()[0], &m1 = sizes()[1], &m64 = sizes()[2];
    for (const Size &size : {k1, m1, Size{"1e6x8B", 1000000 * kPiece}, m64})
        sized(size);
}

const bool registered = (register_all(), true);

}  // namespace

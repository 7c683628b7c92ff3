// Splitting a text of 80-byte lines at the line feed: into a list of new
// strings, and visiting the pieces in place.
#include <absl/strings/str_split.h>
#include <glib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dstrlist.h"
#include "fixture.h"

namespace {

using namespace bench;

// The pieces dovo's split makes: none after a final separator.
size_t pieces(const std::string &s)
{
    // Line feeds are counted first, and the return then decides whether the bytes after the last
    // one form a piece: "a\nb" has one line feed and two pieces, "a\nb\n" has two and still two
    // pieces.
    size_t n = static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
    // The empty test must come first, since back() on an empty string is undefined. The 1 KiB text
    // holds 12 full lines (960 bytes) and 64 bytes more, so it counts 13 pieces.
    return s.empty() || s.back() != '\n' ? n + 1 : n;
}

// Each run of a visiting case starts a fresh one, so count covers a single pass over the text.
struct Tally {
    size_t count = 0;
    size_t bytes = 0;
};

// The visitor handed to dstr_split_each, with the Tally coming back through parm. The memchr case
// calls it directly, so both do the same work per piece.
int tally_piece(void *parm, int32_t, int32_t length)
{
    Tally *t = static_cast<Tally *>(parm);
    ++t->count;
    t->bytes += static_cast<size_t>(length);
    return 0;
}

// Counts within one of what dovo gives: the peers keep an empty last piece.
bool near(size_t got, size_t want) { return got == want || got == want + 1; }

// Each body runs after this function has returned, so it captures n by value.
void list(const Size &size)
{
    const size_t n = size.bytes;
    add("split.list", size, Role::dovo, "dstr_split", [n](benchmark::State &st) {
        // The text and the expected count are prepared ahead of the loop, which keeps generating
        // and counting out of the timing.
        const std::string &t = text(n);
        const size_t want = pieces(t);
        // s borrows the bytes of t without copying them. They stay valid because text() keeps each
        // string in a static cache.
        DStr s = view(t);
        for (auto _ : st) {
            DStrList *l = dstr_split(&s, '\n');
            if (!check(st, l != nullptr && static_cast<size_t>(l->count) == want, "pieces differ"))
                break;
            dstrlist_destroy(l);
        }
    });
    add("split.list", size, Role::peer, "absl::StrSplit strings", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        for (auto _ : st) {
            // Converting to a vector of strings copies the pieces, and the vector dies at the end
            // of each iteration, so the releases are timed as well.
            std::vector<std::string> v = absl::StrSplit(t, '\n');
            if (!check(st, near(v.size(), want), "pieces differ"))
                break;
        }
    });
    add("split.list", size, Role::peer, "g_strsplit", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        for (auto _ : st) {
            gchar **v = g_strsplit(t.c_str(), "\n", -1);
            // The count has to be taken while the vector still exists; the check can then follow
            // the release.
            size_t count = g_strv_length(v);
            g_strfreev(v);
            if (!check(st, near(count, want), "pieces differ"))
                break;
        }
    });
    // Finding every piece and copying each into a block of its own.
    add("split.list", size, Role::limit, "memchr+malloc+memcpy", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        std::vector<char *> v;
        // Reserved once outside the loop, and clear() keeps the capacity, so push_back does not
        // reallocate while the copies are timed.
        v.reserve(want + 1);
        for (auto _ : st) {
            const char *p = t.data(), *end = p + n;
            // After a final line feed p equals end and no empty piece is made, which matches
            // pieces().
            while (p < end) {
                const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                // Without a line feed the piece runs to the end: in the 1 KiB text the last one
                // starts at 960, gets length 64, and p moves to 1025, which stops the loop.
                size_t len = static_cast<size_t>((nl != nullptr ? nl : end) - p);
                char *piece = static_cast<char *>(std::malloc(len + 1));
                std::memcpy(piece, p, len);
                piece[len] = 0;
                v.push_back(piece);
                p += len + 1;
            }
            // Compared before the pieces are freed and the vector cleared, so a failed check
            // leaves the loop with nothing still allocated.
            bool ok = v.size() == want;
            for (char *piece : v)
                std::free(piece);
            v.clear();
            if (!check(st, ok, "pieces differ"))
                break;
        }
    });
}

void visit(const Size &size)
{
    const size_t n = size.bytes;
    add("split.visit", size, Role::dovo, "dstr_split_each", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        DStr s = view(t);
        for (auto _ : st) {
            Tally tally;
            int rc = dstr_split_each(&s, '\n', 0, tally_piece, &tally);
            if (!check(st, rc == DSTR_OK && tally.count == want, "pieces differ"))
                break;
        }
    });
    add("split.visit", size, Role::peer, "absl::StrSplit views", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        for (auto _ : st) {
            // The views point into t, so no text is copied; only the vector's own storage is
            // allocated.
            std::vector<absl::string_view> v = absl::StrSplit(t, '\n');
            if (!check(st, near(v.size(), want), "pieces differ"))
                break;
        }
    });
    add("split.visit", size, Role::peer, "absl::StrSplit iterated", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        for (auto _ : st) {
            Tally tally;
            // Here the splitter finds each piece as the loop advances, and no container is built.
            for (absl::string_view piece : absl::StrSplit(t, '\n')) {
                ++tally.count;
                tally.bytes += piece.size();
            }
            if (!check(st, near(tally.count, want), "pieces differ"))
                break;
        }
    });
    add("split.visit", size, Role::limit, "memchr", [n](benchmark::State &st) {
        const std::string &t = text(n);
        const size_t want = pieces(t);
        for (auto _ : st) {
            Tally tally;
            const char *p = t.data(), *end = p + n;
            while (p < end) {
                const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                size_t len = static_cast<size_t>((nl != nullptr ? nl : end) - p);
                tally_piece(&tally, 0, static_cast<int32_t>(len));
                p += len + 1;
            }
            if (!check(st, tally.count == want, "pieces differ"))
                break;
        }
    });
}

// Initialised for its side effect, before main runs. for_each_size must return true, or && would
// leave the visit family unregistered.
const bool registered = for_each_size(list) && for_each_size(visit);

}  // namespace

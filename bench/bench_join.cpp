// Joining the 80-byte lines of a text back together with a line feed.
#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>
#include <glib.h>

#include <string>
#include <vector>

#include "dstrlist.h"
#include "fixture.h"

namespace {

using namespace bench;

// Splits a text at its line feeds once, then times only the joining of the pieces, which has to
// give back the original text. Each list is built before verified() runs and stays alive until it
// returns, so the callables can capture it by reference.
void sized(const Size &size)
{
    const size_t n = size.bytes;
    add("join", size, Role::dovo, "dstrlist_join", [n](benchmark::State &st) {
        const std::string &t = text(n);
        DStr s = view(t), sep = view("\n", 1);
        // Made outside the callable, so the splitting is not part of the work that is repeated.
        DStrList *list = dstr_split(&s, '\n');
        if (!check(st, list != nullptr, "no list"))
            return;
        verified(st, t, [&](bool keep) {
            Owned joined(dstrlist_join(list, &sep));
            return keep && joined.get() != nullptr ? str(joined.get()) : std::string();
        });
        dstrlist_destroy(list);
    });
    add("join", size, Role::peer, "absl::StrJoin", [n](benchmark::State &st) {
        const std::string &t = text(n);
        // Converting to std::string gives each piece its own storage. An empty piece after a final
        // line feed is kept: "a\nb\n" gives "a", "b" and "", which join back exactly.
        std::vector<std::string> list = absl::StrSplit(t, '\n');
        verified(st, t, [&](bool keep) {
            std::string joined = absl::StrJoin(list, "\n");
            return keep ? joined : std::string();
        });
    });
    add("join", size, Role::peer, "g_strjoinv", [n](benchmark::State &st) {
        const std::string &t = text(n);
        // A limit of -1 splits at every line feed.
        gchar **list = g_strsplit(t.c_str(), "\n", -1);
        verified(st, t, [&](bool keep) {
            gchar *joined = g_strjoinv("\n", list);
            std::string out = keep ? std::string(joined) : std::string();
            g_free(joined);
            return out;
        });
        g_strfreev(list);
    });
    // One block of the exact size, every piece and separator copied once.
    add("join", size, Role::limit, "malloc+memcpy", [n](benchmark::State &st) {
        const std::string &t = text(n);
        std::vector<std::string> list = absl::StrSplit(t, '\n');
        verified(st, t, [&](bool keep) {
            char *p = static_cast<char *>(std::malloc(n + 1));
            size_t at = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                // The separator goes before each piece except the first. For "ab" and "cd", the
                // offset runs 0, 2, 3, 5.
                if (i > 0)
                    p[at++] = '\n';
                std::memcpy(p + at, list[i].data(), list[i].size());
                at += list[i].size();
            }
            // The pieces and separators add up to n, so this terminator lands in the extra byte of
            // the block.
            p[at] = 0;
            std::string out = keep ? std::string(p, at) : std::string();
            benchmark::DoNotOptimize(p);
            std::free(p);
            return out;
        });
    });
}

const bool registered = for_each_size(sized);

}  // namespace

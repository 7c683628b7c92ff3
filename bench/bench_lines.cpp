// Reading 80-byte lines one by one from a source in memory.
#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>

#include "dstream.h"
#include "fixture.h"

namespace {

using namespace bench;

// A stream buffer over bytes in memory, so that std::getline reads the same
// bytes without a copy of them being made first.
class MemBuf : public std::streambuf {
public:
    MemBuf(const char *p, size_t n)
    {
        // setg takes non-const pointers. The cast only satisfies that signature, as the bytes are
        // just read.
        char *b = const_cast<char *>(p);
        // The whole block becomes the get area at once. When it is used up, the inherited
        // underflow reports end of file, so no override is needed.
        setg(b, b, b + n);
    }
};

// Rounds up so that a partial last line counts: 1024 bytes give 12 full lines and one of 64 bytes,
// so 13, while 160 bytes give exactly 2.
size_t expected_lines(size_t n) { return (n + 79) / 80; }

void sized(const Size &size)
{
    const size_t n = size.bytes;
    add("lines.read", size, Role::dovo, "dstream_read_line", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            // A new source and stream for each iteration start the reading at the first byte
            // again.
            MemSource src{t.data(), n};
            DStream *in = dstream_open(mem_read, &src);
            // One string receives each line in turn, so it is created and destroyed once per pass.
            DStr *line = dstr_from_text("");
            size_t lines = 0, bytes = 0;
            // Any status other than DSTR_OK ends the loop. The totals checked below show whether
            // the whole text was read.
            while (dstream_read_line(line, in, '\n') == DSTR_OK) {
                ++lines;
                // The sum can reach n only if the length includes the line feed.
                bytes += static_cast<size_t>(line->length);
            }
            dstr_destroy(line);
            dstream_close(in);
            if (!check(st, lines == expected_lines(n) && bytes == n, "lines differ"))
                break;
        }
    });
    add("lines.read", size, Role::peer, "std::getline", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            MemBuf buf(t.data(), n);
            std::istream in(&buf);
            std::string line;
            size_t lines = 0, bytes = 0;
            while (std::getline(in, line)) {
                ++lines;
                bytes += line.size() + 1;  // getline drops the line feed
            }
            // The byte total is left out of this check: a last line without a line feed is still
            // counted with one, so 1024 bytes would add up to 1025.
            if (!check(st, lines == expected_lines(n), "lines differ"))
                break;
            benchmark::DoNotOptimize(bytes);
        }
    });
    add("lines.read", size, Role::peer, "POSIX getline", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            std::FILE *f = fmemopen(const_cast<char *>(t.data()), n, "r");
            if (!check(st, f != nullptr, "no stream"))
                break;
            // A null pointer with room 0 lets getline allocate the buffer and enlarge it as
            // needed. It is reused for each line and freed once after the loop.
            char *line = nullptr;
            size_t room = 0, lines = 0, bytes = 0;
            ssize_t got;
            while ((got = getline(&line, &room, f)) > 0) {
                ++lines;
                bytes += static_cast<size_t>(got);
            }
            std::free(line);
            std::fclose(f);
            // Here the line feed is part of the returned count, so the bytes can be compared with
            // n.
            if (!check(st, lines == expected_lines(n) && bytes == n, "lines differ"))
                break;
        }
    });
    // Finding every line end and copying every line once.
    add("lines.read", size, Role::limit, "memchr+memcpy", [n](benchmark::State &st) {
        const std::string &t = text(n);
        // Has to hold the longest line with its line feed, since the copy below has no bound of
        // its own. The 80-byte lines fit.
        char line[128];
        for (auto _ : st) {
            const char *p = t.data(), *end = p + n;
            size_t lines = 0;
            while (p < end) {
                const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                // Stops just past the line feed, so the copy includes it. A last line without one
                // runs to the end of the text.
                const char *stop = nl != nullptr ? nl + 1 : end;
                std::memcpy(line, p, static_cast<size_t>(stop - p));
                benchmark::DoNotOptimize(line);
                ++lines;
                p = stop;
            }
            if (!check(st, lines == expected_lines(n), "lines differ"))
                break;
        }
    });
}

const bool registered = for_each_size(sized);

}  // namespace

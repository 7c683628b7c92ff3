// Reading a whole source through a block reader: from memory and from a
// regular file (in the page cache, so the reading itself is measured).
#include <glib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// The loop a C++ programmer writes around a block reader.
template <class Append>
void read_loop(dstr_read_fn fn, void *parm, Append append)
{
    // Static storage keeps 64 KiB off the stack. Calls of one instantiation share the buffer, so
    // append has to take the bytes before the next read overwrites them, and such calls must not
    // overlap.
    static char buf[64 * 1024];
    size_t got;
    // With an element size of 1 the return value is a byte count. Short blocks are passed on as
    // they come, and only 0 ends the loop.
    while ((got = fn(buf, 1, sizeof buf, parm)) > 0)
        append(buf, got);
}

void memory(const Size &size)
{
    const size_t n = size.bytes;
    add("read.memory", size, Role::dovo, "dstr_read", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            // Built anew for each iteration, so each one reads the text from its start.
            MemSource src{t.data(), n};
            DStr *s = dstr_read(mem_read, &src);
            // The null test comes first, so the length is read only from an existing string.
            if (!check(st, s != nullptr && static_cast<size_t>(s->length) == n, "short read"))
                break;
            dstr_destroy(s);
        }
    });
    add("read.memory", size, Role::peer, "std::string+64KiB", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            MemSource src{t.data(), n};
            std::string s;
            // Captures the string by reference, so the blocks collect in s itself.
            read_loop(mem_read, &src, [&s](const char *p, size_t k) { s.append(p, k); });
            benchmark::DoNotOptimize(s.data());
        }
    });
    add("read.memory", size, Role::peer, "GString+64KiB", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            MemSource src{t.data(), n};
            GString *g = g_string_new(nullptr);
            read_loop(mem_read, &src,
                      [g](const char *p, size_t k) { g_string_append_len(g, p, static_cast<gssize>(k)); });
            benchmark::DoNotOptimize(g->str);
            g_string_free(g, TRUE);
        }
    });
    add_copy_limit("read.memory", size);
}

void file(const Size &size)
{
    const size_t n = size.bytes;
    add("read.file", size, Role::dovo, "dstr_read+fread", [n](benchmark::State &st) {
        // Fetched before the loop, so that preparing the file is not timed. A null path turns into
        // a null stream below and ends the run with "no file".
        const char *path = text_file(n);
        for (auto _ : st) {
            std::FILE *f = path != nullptr ? std::fopen(path, "r") : nullptr;
            if (!check(st, f != nullptr, "no file"))
                break;
            DStr *s = dstr_read(file_read, f);
            // Closed before the result is checked, so leaving the loop early does not keep the
            // file open.
            std::fclose(f);
            if (!check(st, s != nullptr && static_cast<size_t>(s->length) == n, "short read"))
                break;
            dstr_destroy(s);
        }
    });
    add("read.file", size, Role::peer, "std::string+fread 64KiB", [n](benchmark::State &st) {
        const char *path = text_file(n);
        for (auto _ : st) {
            std::FILE *f = path != nullptr ? std::fopen(path, "r") : nullptr;
            if (!check(st, f != nullptr, "no file"))
                break;
            std::string s;
            // Fills the string through the same 64 KiB loop as the memory rows. Only the reader
            // function and its argument differ.
            read_loop(file_read, f, [&s](const char *p, size_t k) { s.append(p, k); });
            std::fclose(f);
            if (!check(st, s.size() == n, "short read"))
                break;
        }
    });
    add("read.file", size, Role::peer, "ifstream rdbuf", [n](benchmark::State &st) {
        const char *path = text_file(n);
        for (auto _ : st) {
            // An empty name stands in for a null path, since ifstream must not be given a null
            // pointer. The open then fails, the output stays empty and the size check reports it.
            std::ifstream in(path != nullptr ? path : "", std::ios::binary);
            std::ostringstream out;
            out << in.rdbuf();
            // str() returns a copy, so this row pays for the contents once more after collecting
            // them in the stream.
            std::string s = out.str();
            if (!check(st, s.size() == n, "short read"))
                break;
        }
    });
    add("read.file", size, Role::peer, "g_file_get_contents", [n](benchmark::State &st) {
        const char *path = text_file(n);
        for (auto _ : st) {
            gchar *p = nullptr;
            gsize len = 0;
            // The short circuit keeps a null path away from GLib. On success p owns a newly
            // allocated buffer, which g_free releases below.
            bool ok = path != nullptr && g_file_get_contents(path, &p, &len, nullptr);
            if (!check(st, ok && len == n, "short read"))
                break;
            g_free(p);
        }
    });
    add_copy_limit("read.file", size);
}

// The memory rows are registered first. The file rows follow only if the first call yields true.
const bool registered = for_each_size(memory) && for_each_size(file);

}  // namespace

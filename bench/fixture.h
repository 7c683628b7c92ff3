// Data and registration shared by the benchmark families.
//
// Every benchmark is named "<workload>/<size>/<role>:<implementation>",
// role being dovo, peer or limit; scripts/bench reads the roles from the
// names to compute the ratios. The data is generated, the same bytes on every
// run, and cached per size.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dstr.h"

namespace bench {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

struct Size {
    const char *label;
    size_t bytes;
};

// The sizes of the workloads where size matters.
inline const std::vector<Size> &sizes()
{
    static const std::vector<Size> all{{"1KiB", KiB}, {"1MiB", MiB}, {"64MiB", 64 * MiB}};
    return all;
}

enum class Role { dovo, peer, limit };

// Registers a family's cases once for every size; true, for a static
// initialiser.
inline bool for_each_size(void (*family)(const Size &))
{
    for (const Size &size : sizes())
        family(size);
    return true;
}

// Registers one benchmark. Large cases run a fixed few iterations so that the
// whole run stays short; the rest run for the time given on the command line.
inline benchmark::internal::Benchmark *add(const std::string &workload, const Size &size,
                                           Role role, const std::string &impl,
                                           std::function<void(benchmark::State &)> body)
{
    static const char *const roles[] = {"dovo", "peer", "limit"};
    std::string name = workload + "/" + size.label + "/" + roles[static_cast<int>(role)] + ":" + impl;
    const int64_t bytes = static_cast<int64_t>(size.bytes);
    auto *b = benchmark::RegisterBenchmark(name.c_str(), [body, bytes](benchmark::State &st) {
        body(st);
        st.SetBytesProcessed(st.iterations() * bytes);
    });
    b->Unit(benchmark::kMicrosecond);
    if (size.bytes >= 16 * MiB)
        b->Iterations(3);
    return b;
}

// The pointer, hidden from the optimiser, so that a pure function of
// unchanged arguments (memcmp, memmem, strncasecmp) is called on every
// iteration instead of once.
template <class T>
T *opaque(T *p)
{
    benchmark::DoNotOptimize(p);
    return p;
}

// Fails the benchmark when an implementation does not produce what the
// others do, so that no row measures less work than its neighbours.
inline bool check(benchmark::State &st, bool ok, const char *what)
{
    if (!ok)
        st.SkipWithError(what);
    return ok;
}

// Compares the result of one run with the expected bytes, then times the
// runs. run(true) returns its result as a std::string; run(false) only does
// the work (and returns an empty string), so no copy is timed.
template <class Run>
void verified(benchmark::State &st, const std::string &expected, Run run)
{
    if (!check(st, run(true) == expected, "result differs"))
        return;
    for (auto _ : st) {
        std::string none = run(false);
        benchmark::DoNotOptimize(none);
    }
}

// A small fixed-seed generator (xorshift64*), so the data never changes.
class Random {
public:
    uint32_t next()
    {
        x_ ^= x_ >> 12;
        x_ ^= x_ << 25;
        x_ ^= x_ >> 27;
        return static_cast<uint32_t>((x_ * 0x2545F4914F6CDD1DULL) >> 32);
    }

private:
    uint64_t x_ = 0x9E3779B97F4A7C15ULL;
};

// English-like text: lower-case words and spaces in lines of 80 bytes (79 and
// a line feed). Nothing in it is a digit, a capital or punctuation, so the
// tokens the workloads plant are the only matches there are.
inline std::string make_text(size_t n)
{
    static const char *const words[] = {
        "the", "of", "and", "to", "in", "is", "that", "it", "was", "for", "on", "are",
        "with", "as", "be", "at", "this", "have", "from", "or", "by", "one", "had", "not",
        "but", "what", "all", "were", "when", "we", "there", "can", "an", "your", "which",
        "their", "said", "if", "do", "will", "each", "about", "how", "up", "out", "them",
        "then", "she", "many", "some", "so", "these", "would", "other", "into", "has",
        "more", "her", "two", "like", "him", "see", "time", "could", "no", "make", "than",
        "first", "been", "its", "who", "now", "people", "my", "made", "over", "did", "down",
        "only", "way", "find", "use", "may", "water", "long", "little", "very", "after",
        "words", "called", "just", "where", "most", "know", "string", "buffer", "clipboard",
        "terminal", "capacity", "length", "through", "between", "without", "together"};
    const size_t count = sizeof words / sizeof words[0];
    Random rnd;
    std::string out;
    out.reserve(n + 80);
    while (out.size() < n) {
        size_t line = 0;
        for (;;) {
            if (line > 0) {
                if (79 - line < 2)
                    break;
                out += ' ';
                ++line;
            }
            const char *w = words[rnd.next() % count];
            size_t len = std::strlen(w);
            if (len > 79 - line)
                len = 79 - line;  // the last word of a line is cut to fit
            out.append(w, len);
            line += len;
            if (line == 79)
                break;
        }
        out.append(79 - line, 'e');
        out += '\n';
    }
    out.resize(n);
    return out;
}

// The text of n bytes, generated once per size.
inline const std::string &text(size_t n)
{
    static std::map<size_t, std::string> cache;
    auto it = cache.find(n);
    if (it == cache.end())
        it = cache.emplace(n, make_text(n)).first;
    return it->second;
}

// The least a new string of n bytes costs: one allocation and one memcpy of
// the same bytes into it, and its release.
inline void add_copy_limit(const std::string &workload, const Size &size)
{
    const size_t n = size.bytes;
    add(workload, size, Role::limit, "malloc+memcpy", [n](benchmark::State &st) {
        const std::string &t = text(n);
        for (auto _ : st) {
            char *p = static_cast<char *>(std::malloc(n + 1));
            std::memcpy(p, t.data(), n);
            p[n] = 0;
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    });
}

// Where text_with() puts its first token of len bytes: half a period in, or
// in the middle of a text shorter than that.
inline size_t first_token(size_t n, size_t len, size_t every)
{
    return every / 2 + len > n ? (n - len) / 2 : every / 2;
}

// How many tokens text_with() puts into n bytes.
inline size_t tokens(size_t n, size_t len, size_t every)
{
    return (n - len - first_token(n, len, every)) / every + 1;
}

// The text of n bytes with token written over it every `every` bytes.
inline std::string text_with(size_t n, const std::string &token, size_t every)
{
    std::string s = text(n);
    for (size_t p = first_token(n, token.size(), every); p + token.size() <= n; p += every)
        s.replace(p, token.size(), token);
    return s;
}

// A block reader (fread's shape) over bytes in memory.
struct MemSource {
    const char *p;
    size_t left;
};

inline size_t mem_read(void *buffer, size_t size, size_t count, void *parm)
{
    auto *m = static_cast<MemSource *>(parm);
    if (size == 0)
        return 0;
    size_t n = size * count < m->left ? size * count : m->left;
    std::memcpy(buffer, m->p, n);
    m->p += n;
    m->left -= n;
    return n / size;
}

// fread as a block reader.
inline size_t file_read(void *buffer, size_t size, size_t count, void *parm)
{
    return std::fread(buffer, size, count, static_cast<std::FILE *>(parm));
}

// A read-only view record over bytes someone else owns.
inline DStr view(const void *bytes, size_t len)
{
    DStr v;
    v.capacity = -1;
    v.length = static_cast<int32_t>(len);
    v.data = static_cast<unsigned char *>(const_cast<void *>(bytes));
    return v;
}

inline DStr view(const std::string &s) { return view(s.data(), s.size()); }

// Owns a library string for the length of a scope.
class Owned {
public:
    explicit Owned(DStr *s = nullptr) : s_(s) {}
    ~Owned() { reset(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    void reset(DStr *s = nullptr)
    {
        if (s_ != nullptr)
            dstr_destroy(s_);
        s_ = s;
    }
    DStr *get() const { return s_; }
    DStr *operator->() const { return s_; }

private:
    DStr *s_;
};

inline std::string str(const DStr *s)
{
    return std::string(reinterpret_cast<const char *>(s->data), static_cast<size_t>(s->length));
}

// A regular file holding the text of n bytes, written once and removed when
// the program ends.
inline const char *text_file(size_t n)
{
    struct Files {
        std::map<size_t, std::string> paths;
        ~Files()
        {
            for (auto &p : paths)
                std::remove(p.second.c_str());
        }
    };
    static Files files;
    auto it = files.paths.find(n);
    if (it != files.paths.end())
        return it->second.c_str();
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/dstr_bench_XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return nullptr;
    std::FILE *f = fdopen(fd, "wb");
    const std::string &t = text(n);
    bool ok = f != nullptr && std::fwrite(t.data(), 1, t.size(), f) == t.size();
    if (f != nullptr)
        ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(name.data());
        return nullptr;
    }
    return files.paths.emplace(n, std::string(name.data())).first->second.c_str();
}

}  // namespace bench

// A block reader (fread's shape) over bytes held in memory, for tests. It
// records the count of every call and can be scripted to answer short.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace dovo_test {

struct TestReader {
    std::string source;            // the bytes still to deliver
    size_t pos = 0;
    std::vector<size_t> asked;     // element counts of every call, in order
    std::vector<size_t> sizes;     // element sizes of every call, in order
    std::vector<long> script;      // per call: the most to deliver (-1: no limit)
    long overrun = 0;              // deliver this many more than asked (a broken source)

    explicit TestReader(std::string bytes = {}) : source(std::move(bytes)) {}

    std::string rest() const { return source.substr(pos); }

    static size_t read(void *buffer, size_t size, size_t count, void *parm)
    {
        auto *r = static_cast<TestReader *>(parm);
        size_t call = r->asked.size();
        r->asked.push_back(count);
        r->sizes.push_back(size);
        size_t n = std::min(count * size, r->source.size() - r->pos);
        if (call < r->script.size() && r->script[call] >= 0)
            n = std::min(n, static_cast<size_t>(r->script[call]));
        if (r->overrun > 0)
            return count + static_cast<size_t>(r->overrun);
        std::memcpy(buffer, r->source.data() + r->pos, n);
        r->pos += n;
        return size == 0 ? 0 : n / size;
    }
};

// n bytes of a recognisable pattern (a, b, ... w, a, ...), for sources.
inline std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// A character reader over bytes held in memory; -1 at the end.
struct TestCharReader {
    std::vector<int> values;
    size_t pos = 0;
    long calls = 0;

    explicit TestCharReader(const std::string &bytes)
    {
        for (unsigned char c : bytes)
            values.push_back(c);
    }
    explicit TestCharReader(std::vector<int> v) : values(std::move(v)) {}

    static int getc(void *parm)
    {
        auto *r = static_cast<TestCharReader *>(parm);
        r->calls++;
        return r->pos < r->values.size() ? r->values[r->pos++] : -1;
    }
};

}  // namespace dovo_test

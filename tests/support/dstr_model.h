// The byte-string library's operations written plainly over std::string,
// for the unit tests and the fuzz targets to check results against. Each
// model takes arguments the operation accepts; refusing the others is the
// caller's part. Plain C++ (no test framework), so that both can use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dovo_test {

// --- case and white space ---------------------------------------------------

// Only the ASCII letters have case.
inline unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// dstr_to_upper (up) or dstr_to_lower.
inline std::string model_case(std::string s, bool up)
{
    for (char &ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (up && c >= 'a' && c <= 'z')
            ch = static_cast<char>(c - 32);
        if (!up && c >= 'A' && c <= 'Z')
            ch = static_cast<char>(c + 32);
    }
    return s;
}

// The white space the trims remove: the space and the bytes 9 to 13.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// dstr_trim_left (left), dstr_trim_right (right) or dstr_trim (both).
inline std::string model_trim(const std::string &s, bool left, bool right)
{
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && is_space(static_cast<unsigned char>(s[b])))
            b++;
    if (right)
        while (e > b && is_space(static_cast<unsigned char>(s[e - 1])))
            e--;
    return s.substr(b, e - b);
}

// --- ranges -----------------------------------------------------------------

// The clamping of a range [pos, pos + len) to a string of n bytes, in
// exact arithmetic, as dstr_mid and dstr_assign_mid do it: false when
// nothing is left of it.
inline bool model_clamp(int64_t n, int64_t &pos, int64_t &len)
{
    if (pos < 0) {
        len += pos;
        pos = 0;
    }
    if (len > n - pos)
        len = n - pos;
    return len > 0;
}

// The bytes of s that [pos, pos + len) covers: dstr_mid.
inline std::string model_mid(const std::string &s, int64_t pos, int64_t len)
{
    if (!model_clamp(static_cast<int64_t>(s.size()), pos, len))
        return std::string();
    return s.substr(static_cast<size_t>(pos), static_cast<size_t>(len));
}

// --- searching ----------------------------------------------------------------

inline bool model_match_at(const std::string &s, int64_t p, const std::string &needle)
{
    return s.compare(static_cast<size_t>(p), needle.size(), needle) == 0;
}

// dstr_find: the first match at pos or after it, -1 for none. The empty
// needle matches at any pos up to the length.
inline int64_t model_find(const std::string &s, int64_t pos, const std::string &needle)
{
    int64_t len = static_cast<int64_t>(s.size()), n = static_cast<int64_t>(needle.size());
    if (pos == len)
        return n == 0 ? pos : -1;
    if (pos > len || pos < 0)
        return -1;
    if (n == 0)
        return pos;
    for (int64_t p = pos; p <= len - n; p++)
        if (model_match_at(s, p, needle))
            return p;
    return -1;
}

// dstr_find_last: the last match starting at pos or before it, -1 for none.
inline int64_t model_find_last(const std::string &s, int64_t pos, const std::string &needle)
{
    int64_t len = static_cast<int64_t>(s.size()), n = static_cast<int64_t>(needle.size());
    if (pos == len && n == 0)
        return pos;
    if (pos > len || pos < 0)
        return -1;
    if (n == 0)
        return pos;
    for (int64_t p = std::min(pos, len - n); p >= 0; p--)
        if (model_match_at(s, p, needle))
            return p;
    return -1;
}

// --- replacing and joining ------------------------------------------------------

// dstr_replace_all from pos, with a needle of at least one byte: left to
// right, never overlapping, never searching inserted bytes. Counts the
// matches in *matches.
inline std::string model_replace_all(const std::string &s, const std::string &find,
                                     const std::string &repl, size_t pos, int64_t *matches)
{
    *matches = 0;
    if (pos + find.size() > s.size())
        return s;
    std::string out = s.substr(0, pos);
    size_t p = pos, q;
    while ((q = s.find(find, p)) != std::string::npos) {
        out += s.substr(p, q - p) + repl;
        p = q + find.size();
        ++*matches;
    }
    return out + s.substr(p);
}

// dstrlist_join: the items in order, sep between them when there is one.
inline std::string model_join(const std::vector<std::string> &items, const std::string *sep)
{
    std::string out;
    for (size_t i = 0; i < items.size(); i++) {
        if (i > 0 && sep != nullptr)
            out += *sep;
        out += items[i];
    }
    return out;
}

}  // namespace dovo_test

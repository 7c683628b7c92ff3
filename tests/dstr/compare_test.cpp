#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dstr.h"
#include "dstr_fold_scan.h"
#include "dstr_model.h"
#include "dstr_testing.h"

using dovo_test::fold;
using dovo_test::model_case;
using dovo_test::view;
using dstr_detail::FoldStop;

namespace {

int sign(int x)
{
    return (x > 0) - (x < 0);
}

// Signed 8-bit values, optionally after folding 'A'..'Z' to lower case.
std::vector<int> values(const std::string &s, bool folded)
{
    std::vector<int> out;
    for (unsigned char c : s) {
        if (folded && c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        out.push_back(c < 128 ? c : c - 256);
    }
    return out;
}

std::vector<std::string> all_strings(const std::string &alphabet, size_t max_len)
{
    std::vector<std::string> out{""};
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i].size() == max_len)
            continue;
        for (char c : alphabet)
            out.push_back(out[i] + c);
    }
    return out;
}

const std::string kNul(1, '\0');

int folded_value(unsigned char c)
{
    return values(std::string(1, static_cast<char>(c)), true)[0];
}

// The first position where the scan stops, byte by byte as the contract
// reads.
size_t first_stop(const unsigned char *x, const unsigned char *y, size_t n, FoldStop stop)
{
    size_t i = 0;
    while (i < n && fold(x[i]) == fold(y[i]) && !(stop == FoldStop::difference_or_nul && x[i] == 0))
        i++;
    return i;
}

using FoldScan = size_t (*)(const unsigned char *, const unsigned char *, size_t, FoldStop);

struct ScanLoop {
    const char *name;
    FoldScan scan;
};

// The scan's loops this build and this processor can run, the portable one
// first.
std::vector<ScanLoop> scan_loops()
{
    std::vector<ScanLoop> loops{{"portable", dstr_detail::fold_mismatch_portable}};
#if DSTR_FOLD_SSE2
    loops.push_back({"sse2", dstr_detail::fold_mismatch_sse2});
#endif
#if DSTR_FOLD_AVX2
    if (dstr_detail::fold_avx2_usable())
        loops.push_back({"avx2", dstr_detail::fold_mismatch_avx2});
#endif
    loops.push_back({"chosen", dstr_detail::fold_mismatch});
    return loops;
}

// Bytes `start` bytes into a heap block that ends with them (new[] aligns
// to 16 at least), so that a read past them is a read past the block.
class Placed {
public:
    Placed(const std::vector<unsigned char> &bytes, size_t start)
        : block_(new unsigned char[start + bytes.size()]), data_(block_.get() + start)
    {
        std::fill(block_.get(), data_, 0x55);
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    const unsigned char *data() const { return data_; }

private:
    std::unique_ptr<unsigned char[]> block_;
    unsigned char *data_;
};

}  // namespace

TEST(Compare, ExactValues)
{
    // Reversing the operands negates every value.
    struct { std::string a, b; int exact, nocase; } cases[] = {
        {"abc", "abd", -1, -1},
        {"ABC", "abd", -32, -1},
        {"abc", "ab", 1, 99},
        {"ab", "ab\x80", -1, 128},
        {"ab", "ab" + kNul, -1, 0},
        {"_", "A", 30, -2},
        {"\xe9", "a", -120, -120},
        {"ab" + kNul + "cd", "ab" + kNul + "xy", 0, 0},
        {"a" + kNul + "x", "a" + kNul + "yz", 0, 0},
        {"", "", 0, 0},
        {"", "a", -1, -97},
        {"", "\xff", -1, 1},
        {"ABC", "abc", -32, 0},
        {"\x7f", "\x80", 255, 255},
    };
    for (auto &c : cases) {
        DStr a = view(c.a), b = view(c.b);
        const char *what = c.a.c_str();
        EXPECT_EQ(dstr_compare(&a, &b), c.exact) << what;
        EXPECT_EQ(dstr_compare(&b, &a), -c.exact) << what;
        EXPECT_EQ(dstr_compare_nocase(&a, &b), c.nocase) << what;
        EXPECT_EQ(dstr_compare_nocase(&b, &a), -c.nocase) << what;
        // A bound at or beyond both lengths gives the unbounded result.
        int32_t most = (int32_t)std::max(c.a.size(), c.b.size());
        for (int32_t n : {most, most + 1, INT32_MAX}) {
            EXPECT_EQ(dstr_compare_n(&a, &b, n), c.exact) << what << " n=" << n;
            EXPECT_EQ(dstr_compare_nocase_n(&a, &b, n), c.nocase) << what << " n=" << n;
        }
    }
}

TEST(Compare, Bounds)
{
    std::string abc = "abc", abd = "abd", ab = "ab", x = "x";
    DStr a = view(abc), b = view(abd), p = view(ab), vx = view(x);
    EXPECT_EQ(dstr_compare_n(&a, &b, 2), 0);
    EXPECT_EQ(dstr_compare_nocase_n(&a, &b, 2), 0);
    for (int32_t n : {3, 4}) {
        EXPECT_EQ(dstr_compare_n(&a, &b, n), -1);
        EXPECT_EQ(dstr_compare_nocase_n(&a, &b, n), -1);
    }
    EXPECT_EQ(dstr_compare_n(&a, &vx, 0), 0);
    EXPECT_EQ(dstr_compare_nocase_n(&a, &vx, 0), 0);
    EXPECT_EQ(dstr_compare_n(&a, &vx, -5), 0);
    EXPECT_EQ(dstr_compare_n(&a, &vx, INT32_MIN), 0);
    EXPECT_EQ(dstr_compare_nocase_n(&a, &vx, -5), DSTR_CMP_ERR);
    // A prefix within the bound.
    EXPECT_EQ(dstr_compare_n(&a, &p, 3), 1);
    EXPECT_EQ(dstr_compare_n(&p, &a, 3), -1);
    EXPECT_EQ(dstr_compare_nocase_n(&a, &p, 3), 'c');
    EXPECT_EQ(dstr_compare_nocase_n(&p, &a, 3), -'c');
    EXPECT_EQ(dstr_compare_n(&a, &p, 2), 0);
}

TEST(Compare, SameBuffer)
{
    // Two records over one buffer holding a, NUL, b with lengths 3 and 2:
    // the unbounded orderings stop at the common NUL, the bounded ones skip
    // their loop and decide by the lengths.
    std::string bytes = "a" + kNul + "b";
    DStr a = view(bytes), b = view(bytes);
    b.length = 2;
    EXPECT_EQ(dstr_compare(&a, &b), 0);
    EXPECT_EQ(dstr_compare_nocase(&a, &b), 0);
    EXPECT_EQ(dstr_compare_n(&a, &b, 10), 1);
    EXPECT_EQ(dstr_compare_n(&b, &a, 10), -1);
    EXPECT_EQ(dstr_compare_nocase_n(&a, &b, 10), 'b');
    EXPECT_EQ(dstr_compare_nocase_n(&b, &a, 10), -'b');
    EXPECT_EQ(dstr_equal(&a, &b), 0);

    std::string hi = "x\x80y";
    DStr s = view(hi);
    EXPECT_EQ(dstr_compare(&s, &s), 0);
    EXPECT_EQ(dstr_compare_n(&s, &s, 2), 0);
    EXPECT_EQ(dstr_compare_nocase(&s, &s), 0);
    EXPECT_EQ(dstr_compare_nocase_n(&s, &s, 9), 0);
    EXPECT_EQ(dstr_equal(&s, &s), 1);
    EXPECT_EQ(dstr_equal_nocase(&s, &s), 1);
}

TEST(Compare, AgreesWithOrderOfByteValues)
{
    // Over every short string of a few telling bytes: the sign of each
    // ordering is the order of the (folded) signed values up to the first
    // common NUL, the bounded forms order the first n bytes,
    // and the equality tests agree with std::string.
    auto all = all_strings(std::string("Aa_\xe9", 4) + kNul, 3);
    for (const std::string &x : all) {
        for (const std::string &y : all) {
            DStr a = view(x), b = view(y);
            size_t cut = 0;
            while (cut < x.size() && cut < y.size() && !(x[cut] == 0 && y[cut] == 0))
                cut++;
            bool common_nul = cut < x.size() && cut < y.size();
            std::string xc = common_nul ? x.substr(0, cut) : x;
            std::string yc = common_nul ? y.substr(0, cut) : y;
            for (bool folded : {false, true}) {
                auto vx = values(xc, folded), vy = values(yc, folded);
                size_t i = 0;
                while (i < vx.size() && i < vy.size() && vx[i] == vy[i])
                    i++;
                // A prefix orders by 1 / -1, or folded by its partner's next byte.
                int want = i < vx.size() && i < vy.size() ? sign(vx[i] - vy[i])
                         : i < vx.size()                  ? (folded ? sign(vx[i]) : 1)
                         : i < vy.size()                  ? (folded ? -sign(vy[i]) : -1)
                                                          : 0;
                int got = folded ? dstr_compare_nocase(&a, &b) : dstr_compare(&a, &b);
                ASSERT_EQ(sign(got), want) << folded << " '" << x << "' '" << y << "'";
            }
            for (int32_t n = 0; n <= 4; n++) {
                std::string xn = x.substr(0, std::min<size_t>(n, x.size()));
                std::string yn = y.substr(0, std::min<size_t>(n, y.size()));
                DStr an = view(xn), bn = view(yn);
                ASSERT_EQ(dstr_compare_n(&a, &b, n), dstr_compare(&an, &bn)) << n;
                ASSERT_EQ(dstr_compare_nocase_n(&a, &b, n), dstr_compare_nocase(&an, &bn)) << n;
            }
            ASSERT_EQ(dstr_equal(&a, &b), x == y ? 1 : 0);
            ASSERT_EQ(dstr_equal_nocase(&a, &b), model_case(x, false) == model_case(y, false) ? 1 : 0);
            ASSERT_EQ(dstr_equal_text(&a, y.c_str()), x == std::string(y.c_str()) ? 1 : 0);
        }
    }
}

TEST(Equal, SameBytesBothWaysAndCaseBlindOnlyForAsciiLetters)
{
    struct { std::string a, b; int exact, nocase; } cases[] = {
        {"ABC", "abc", 0, 1}, {"ab", "abc", 0, 0}, {"", "", 1, 1},
        {"ab" + kNul + "cd", "ab" + kNul + "xy", 0, 0}, {"a" + kNul, "a" + kNul, 1, 1},
        {"\xc9", "\xe9", 0, 0},  // only ASCII letters have case
        {"[", "{", 0, 0}, {"@", "`", 0, 0},
    };
    for (auto &c : cases) {
        DStr a = view(c.a), b = view(c.b);
        EXPECT_EQ(dstr_equal(&a, &b), c.exact) << c.a;
        EXPECT_EQ(dstr_equal_nocase(&a, &b), c.nocase) << c.a;
        EXPECT_EQ(dstr_equal(&b, &a), c.exact) << c.a;
        EXPECT_EQ(dstr_equal_nocase(&b, &a), c.nocase) << c.a;
    }
}

TEST(Equal, Text)
{
    struct { std::string a; const char *text; int want; } cases[] = {
        {"abc", "abc", 1}, {"abc", "abcd", 0}, {"abc", "ab", 0}, {"a" + kNul, "a", 0},
        {"", "", 1}, {"", "a", 0}, {"abc", "ABC", 0},
    };
    for (auto &c : cases) {
        DStr a = view(c.a);
        EXPECT_EQ(dstr_equal_text(&a, c.text), c.want) << c.a << " / " << c.text;
    }
}

TEST(Compare, BadArguments)
{
    std::string abc = "abc";
    DStr good = view(abc);
    DStr nobuf{8, 2, nullptr};
    DStr neglen{8, -1, good.data};
    for (const DStr *bad : {(const DStr *)nullptr, (const DStr *)&nobuf, (const DStr *)&neglen}) {
        for (auto pair : {std::make_pair(bad, (const DStr *)&good), std::make_pair((const DStr *)&good, bad)}) {
            EXPECT_EQ(dstr_compare(pair.first, pair.second), DSTR_CMP_ERR);
            EXPECT_EQ(dstr_compare_n(pair.first, pair.second, 2), DSTR_CMP_ERR);
            EXPECT_EQ(dstr_compare_nocase(pair.first, pair.second), DSTR_CMP_ERR);
            EXPECT_EQ(dstr_compare_nocase_n(pair.first, pair.second, 2), DSTR_CMP_ERR);
            EXPECT_EQ(dstr_equal(pair.first, pair.second), DSTR_ERR);
            EXPECT_EQ(dstr_equal_nocase(pair.first, pair.second), DSTR_ERR);
        }
        EXPECT_EQ(dstr_equal_text(bad, "abc"), DSTR_ERR);
    }
    EXPECT_EQ(dstr_equal_text(&good, nullptr), DSTR_ERR);

    // A length beyond the capacity is compared like any other.
    DStr over{2, 3, good.data};
    EXPECT_EQ(dstr_compare(&over, &good), 0);
    EXPECT_EQ(dstr_equal(&over, &good), 1);
}

TEST(Compare, CaseBlindLoopsAtEveryVectorShape)
{
    // Runs that agree once folded, of every length around the 16- and
    // 32-byte steps of the vector loops and their 64-byte blocks, with a
    // pair of bytes planted at each position in turn and a difference
    // further on. Every loop stops where the byte-by-byte reading does, at
    // any start, and reads no byte past either run (the sanitizer build
    // sees that); the case-blind functions agree with the same reading.
    struct Pair {
        unsigned char x, y;
    } pairs[] = {
        {'A', 'a'}, {'z', 'Z'}, {'M', 'M'},                // agree once folded
        {'@', '`'}, {'`', '@'}, {'[', '{'}, {'{', '['},  // the letters' neighbours differ
        {'a', 'b'}, {'Z', 'y'}, {'a', 'A' - 1},
        {0xC9, 0xE9}, {0xFF, 0xDF}, {0x80, 0x00}, {0xC1, 'a'},  // no case above 127
        {0, 0},                                            // stops the orderings only
        {0, 'a'}, {'A', 0},
    };
    // Letters of both cases, their neighbours, bytes above 127; y holds the
    // other case of each letter.
    const std::string filler = "The Quick @[`{\x80\xff BROWN fox\x7f~ jumps";
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; n++)
        lengths.push_back(n);
    for (size_t n : {95, 96, 97, 127, 128, 129, 191, 192, 193, 255, 256, 257, 300, 1000})
        lengths.push_back(n);
    const std::pair<size_t, size_t> starts[] = {{0, 0}, {7, 15}, {1, 0}, {0, 3}, {13, 1}};
    const auto loops = scan_loops();

    for (size_t len : lengths) {
        std::vector<unsigned char> x0(len), y0(len);
        for (size_t i = 0; i < len; i++) {
            unsigned char c = static_cast<unsigned char>(filler[i % filler.size()]);
            x0[i] = c;
            bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            y0[i] = letter ? static_cast<unsigned char>(c ^ 32) : c;
        }
        for (size_t p = 0; p < len; p += len > 300 ? 7 : 1) {
            for (const Pair &pair : pairs) {
                std::vector<unsigned char> x = x0, y = y0;
                x[p] = pair.x;
                y[p] = pair.y;
                size_t later = p + 1 + p % 37;
                if (later < len)
                    y[later] = '#';
                // Every start at the short lengths, two past them.
                for (size_t k = 0; k < (len <= 70 ? std::size(starts) : 2); k++) {
                    auto start = starts[k];
                    Placed px(x, start.first), py(y, start.second);
                    const unsigned char *a = px.data(), *b = py.data();
                    for (FoldStop stop : {FoldStop::difference, FoldStop::difference_or_nul}) {
                        size_t want = first_stop(a, b, len, stop);
                        for (const ScanLoop &loop : loops)
                            ASSERT_EQ(loop.scan(a, b, len, stop), want)
                                << loop.name << " len=" << len << " p=" << p << " pair=" << int(pair.x) << ","
                                << int(pair.y) << " start=" << start.first << "," << start.second
                                << " nul=" << (stop == FoldStop::difference_or_nul);
                    }
                    DStr da = dstr_view(a, static_cast<int32_t>(len)), db = dstr_view(b, static_cast<int32_t>(len));
                    size_t i = first_stop(a, b, len, FoldStop::difference_or_nul);
                    int order = i < len ? folded_value(a[i]) - folded_value(b[i]) : 0;
                    std::string what = "len=" + std::to_string(len) + " p=" + std::to_string(p);
                    ASSERT_EQ(dstr_equal_nocase(&da, &db), first_stop(a, b, len, FoldStop::difference) == len)
                        << what;
                    ASSERT_EQ(dstr_compare_nocase(&da, &db), order) << what;
                    // The bound just at, and just past, the planted pair.
                    for (size_t n : {p, p + 1})
                        ASSERT_EQ(dstr_compare_nocase_n(&da, &db, static_cast<int32_t>(n)), i < n ? order : 0)
                            << what << " n=" << n;
                }
            }
        }
    }
}

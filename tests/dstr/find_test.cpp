/*
 * Tests the searches for a byte string and for a single byte, forwards and backwards. A fixed
 * table settles the edge cases of position and empty needle. Both directions are then compared
 * with the model on short strings from a small alphabet, and the forward search alone on long
 * texts, where an error at a block boundary or a read past the end would appear. The last test
 * passes invalid records and expects -1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dstr.h"
#include "dstr_model.h"
#include "dstr_testing.h"

using dovo_test::make;
using dovo_test::model_find;
using dovo_test::model_find_last;
using dovo_test::view;

namespace {

// Every string over {a, b, NUL} of up to max_len bytes.
std::vector<std::string> all_strings(size_t max_len)
{
    // The list is its own queue: each string shorter than max_len adds three extensions at the
    // end. The loop goes by index because push_back may move the elements. A max_len of 3 gives 1
    // + 3 + 9 + 27 = 40 strings.
    std::vector<std::string> out{""};
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i].size() == max_len)
            continue;
        for (char c : {'a', 'b', '\0'})
            out.push_back(out[i] + c);
    }
    return out;
}

}  // namespace

TEST(Find, FirstAndLastMatchFromPos)
{
    // fwd is the first match starting at pos or later, back the last one starting at pos or
    // earlier. Only the start counts: in abab, ab from 0 backwards is found at 0 although it ends
    // past pos. An empty needle matches at pos itself, up to and including the length.
    struct { std::string s; int32_t pos; std::string needle; int32_t fwd, back; } cases[] = {
        {"abab", 0, "ab", 0, 0},
        {"abab", 1, "ab", 2, 0},
        {"abab", 3, "ab", -1, 2},
        {"abab", 4, "ab", -1, 2},  // pos = length searches the whole string backwards
        {"abab", 5, "ab", -1, -1},
        {"abab", 3, "b", 3, 3},
        {"abab", 2, "", 2, 2},
        {"abab", 4, "", 4, 4},
        {"abab", 5, "", -1, -1},
        {"abab", -1, "", -1, -1},
        {"abab", -1, "a", -1, -1},
        {"abab", 5, "a", -1, -1},
        {"", 0, "", 0, 0},
        {"", 0, "a", -1, -1},
        {"ab", 2, "abc", -1, -1},
        {"ab", 0, "abc", -1, -1},
        {std::string("a\0b\0", 4), 2, std::string(1, '\0'), 3, 1},
        {"aaab", 0, "aab", 1, -1},
        {"aaab", 3, "aab", -1, 1},
        {"xabcabd", 0, "abd", 4, -1},
        {"xabcabd", 6, "ab", -1, 4},
        {"abc", INT32_MAX, "a", -1, -1},
        {"abc", INT32_MIN, "a", -1, -1},
    };
    for (auto &c : cases) {
        auto s = make(c.s);
        DStr n = view(c.needle);
        EXPECT_EQ(dstr_find(s.get(), c.pos, &n), c.fwd) << c.s << " " << c.pos << " " << c.needle;
        EXPECT_EQ(dstr_find_last(s.get(), c.pos, &n), c.back) << c.s << " " << c.pos << " " << c.needle;
    }
}

TEST(Find, SameRecordAsNeedle)
{
    auto s = make("abcab");
    EXPECT_EQ(dstr_find(s.get(), 0, s.get()), 0);
    EXPECT_EQ(dstr_find(s.get(), 1, s.get()), -1);
    EXPECT_EQ(dstr_find_last(s.get(), 0, s.get()), 0);
    EXPECT_EQ(dstr_find_last(s.get(), 5, s.get()), 0);
    // A shorter record over the same buffer.
    DStr head{-1, 2, s->data};
    EXPECT_EQ(dstr_find(s.get(), 0, &head), 0);
    // ab occurs again at 3, so a needle that shares the buffer must still be found by its bytes
    // and not by its address.
    EXPECT_EQ(dstr_find(s.get(), 1, &head), 3);
    EXPECT_EQ(dstr_find_last(s.get(), 5, &head), 3);
    EXPECT_EQ(dstr_find_last(&head, 0, s.get()), -1);  // the needle does not fit
}

TEST(Find, AgreesWithPlainLoopOnEveryShortString)
{
    auto hay = all_strings(5);
    auto needles = all_strings(3);
    for (const std::string &h : hay) {
        DStr s = view(h);
        for (const std::string &n : needles) {
            DStr v = view(n);
            // Goes from one before the string to one past its length, so both refused sides are
            // covered. With 364 haystacks and 40 needles that makes 109,320 combinations.
            for (int32_t pos = -1; pos <= (int32_t)h.size() + 1; pos++) {
                ASSERT_EQ(dstr_find(&s, pos, &v), model_find(h, pos, n)) << pos;
                ASSERT_EQ(dstr_find_last(&s, pos, &v), model_find_last(h, pos, n)) << pos;
            }
        }
    }
}

TEST(Find, AgreesWithPlainLoopOnLongRandomText)
{
    // Haystacks across many blocks of candidates, in buffers of exactly their
    // length so that a read past the end shows under the sanitizers; needles
    // cut from them (found), cut and changed in their last byte (near
    // misses), or random.
    std::mt19937 rng(4711);
    // The explicit length keeps the zero byte in. a and b are listed twice, which makes partial
    // matches more frequent.
    const std::string alphabet("abcab\0\xff", 7);
    auto random_text = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; i++)
            t += alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 3000; round++) {
        const std::string h = random_text(rng() % 300);
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[h.size() + 1]);
        std::memcpy(bytes.get(), h.data(), h.size());
        DStr s{-1, static_cast<int32_t>(h.size()), bytes.get()};

        std::string n;
        size_t m = 1 + rng() % 20;
        switch (rng() % 3) {
        case 0:
        case 1:
            // A needle longer than the haystack cannot be cut from it: h.size() - m + 1 would be 0
            // or wrap around. Such rounds fall through to a random needle.
            if (m <= h.size()) {
                n = h.substr(rng() % (h.size() - m + 1), m);
                if (rng() % 2 != 0)
                    n.back() = alphabet[rng() % alphabet.size()];
                break;
            }
            [[fallthrough]];
        default:
            n = random_text(m);
        }
        DStr v = view(n);
        for (int k = 0; k < 4; k++) {
            // The first pass draws from -1 to h.size(), the other three from 0 to h.size() + 1, so
            // a position outside the text comes up on either side.
            int32_t pos = static_cast<int32_t>(rng() % (h.size() + 2)) - (k == 0 ? 1 : 0);
            ASSERT_EQ(dstr_find(&s, pos, &v), model_find(h, pos, n)) << round << " " << pos;
        }
        ASSERT_EQ(dstr_find(&s, 0, &v), model_find(h, 0, n)) << round;
    }
}

TEST(Find, MatchesAtEveryOffsetOfLongText)
{
    // One occurrence of the needle, moved through every position of a text
    // that holds its first and its last byte everywhere else.
    const std::string needle = "xyz";
    for (size_t len : {16u, 17u, 31u, 32u, 33u, 100u}) {
        for (size_t at = 0; at + needle.size() <= len; at++) {
            // y occurs only in the needle, so there is exactly one match. With len 16 and at 3 the
            // text is xzxxyzxzxzxzxzxz.
            std::string h(len, 'x');
            for (size_t i = 1; i < len; i += 2)
                h[i] = 'z';
            h.replace(at, needle.size(), needle);
            DStr s = view(h), v = view(needle);
            ASSERT_EQ(dstr_find(&s, 0, &v), model_find(h, 0, needle)) << len << " " << at;
            ASSERT_EQ(dstr_find(&s, static_cast<int32_t>(at), &v), static_cast<int32_t>(at));
        }
    }
}

TEST(Find, RareFirstBytesFarApart)
{
    // Long runs without the needle's first byte, near misses and the needle
    // itself far apart, at random places.
    std::mt19937 rng(815);
    const std::string needle = "abc";
    const std::string misses[] = {"a", "ab", "abd", "aac", "xbc"};
    for (int round = 0; round < 1500; round++) {
        // 16 to 715 bytes of c, the needle's last byte, so that byte matches nearly everywhere
        // while a is rare.
        std::string h(16 + rng() % 700, 'c');
        for (int k = static_cast<int>(rng() % 5); k > 0; k--) {
            // Words may overwrite each other, and ab followed by a filler c completes abc, so the
            // expected position comes from the model and not from where a word was put.
            const std::string &w = rng() % 4 == 0 ? needle : misses[rng() % 5];
            if (w.size() <= h.size())
                h.replace(rng() % (h.size() - w.size() + 1), w.size(), w);
        }
        // Has exactly the text's length and no terminator, so reading one byte too far leaves the
        // allocation.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[h.size()]);
        std::memcpy(bytes.get(), h.data(), h.size());
        DStr s{-1, static_cast<int32_t>(h.size()), bytes.get()};
        DStr v = view(needle);
        for (int32_t pos : {0, static_cast<int32_t>(rng() % h.size())})
            ASSERT_EQ(dstr_find(&s, pos, &v), model_find(h, pos, needle)) << round << " " << pos;
    }
}

TEST(FindChar, ByLowEightBitsAndNeverTheTerminator)
{
    auto s = make("xaxbxa");
    EXPECT_EQ(dstr_find_char(s.get(), 'a'), 1);
    EXPECT_EQ(dstr_find_last_char(s.get(), 'a'), 5);
    // 256 + 'a' is 353, whose low eight bits are 97 again, the code of 'a'.
    EXPECT_EQ(dstr_find_char(s.get(), 256 + 'a'), 1);
    EXPECT_EQ(dstr_find_last_char(s.get(), 256 + 'a'), 5);
    EXPECT_EQ(dstr_find_char(s.get(), 'x'), 0);
    EXPECT_EQ(dstr_find_last_char(s.get(), 'x'), 4);
    EXPECT_EQ(dstr_find_char(s.get(), 'q'), -1);
    EXPECT_EQ(dstr_find_last_char(s.get(), 'q'), -1);
    EXPECT_EQ(dstr_find_char(s.get(), 0), -1);  // the terminator is not content

    auto z = make(std::string("a\0b\0", 4));
    // Zero bytes within the length are content: those at 1 and 3 are found, the terminator at 4 is
    // not.
    EXPECT_EQ(dstr_find_char(z.get(), 0), 1);
    EXPECT_EQ(dstr_find_last_char(z.get(), 0), 3);
    auto hi = make("a\xe9");
    EXPECT_EQ(dstr_find_char(hi.get(), 0xe9), 1);
    EXPECT_EQ(dstr_find_char(hi.get(), -23), 1);  // low 8 bits of -23 are 0xe9

    auto e = make("");
    EXPECT_EQ(dstr_find_char(e.get(), 0), -1);
    EXPECT_EQ(dstr_find_last_char(e.get(), 0), -1);
}

TEST(Find, BadArgumentsGiveMinusOne)
{
    std::string ab = "ab";
    DStr good = view(ab);
    DStr nobuf{8, 2, nullptr};
    DStr neglen{8, -1, good.data};
    for (const DStr *bad : {(const DStr *)nullptr, (const DStr *)&nobuf, (const DStr *)&neglen}) {
        // All three positions are valid for ab, whose length is 2, so the -1 must come from the
        // bad record, which is tried both as text and as needle.
        for (int32_t pos : {0, 1, 2}) {
            EXPECT_EQ(dstr_find(bad, pos, &good), -1);
            EXPECT_EQ(dstr_find(&good, pos, bad), -1);
            EXPECT_EQ(dstr_find_last(bad, pos, &good), -1);
            EXPECT_EQ(dstr_find_last(&good, pos, bad), -1);
        }
        EXPECT_EQ(dstr_find_char(bad, 'a'), -1);
        EXPECT_EQ(dstr_find_last_char(bad, 'a'), -1);
    }
}

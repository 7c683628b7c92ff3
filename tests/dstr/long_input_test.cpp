// Case conversion, trimming, case-blind equality, splitting and line reads
// over inputs long enough to cross the blocks those loops work in, against
// plain models of the rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dstr.h"
#include "dstr_testing.h"
#include "dstream.h"
#include "dstrlist.h"
#include "test_reader.h"

using dovo_test::make;
using dovo_test::make_cap;
using dovo_test::Snapshot;
using dovo_test::str;
using dovo_test::TestReader;
using dovo_test::valid;
using dovo_test::view;

namespace {

// Adds delta to each byte in the 26-letter range starting at from. Bytes of 128 and up fall
// outside it whether char is signed or not, so the model folds ASCII letters only.
std::string shifted(std::string s, char from, int delta)
{
    for (char &c : s)
        if (c >= from && c <= from + 25)
            c = static_cast<char>(c + delta);
    return s;
}

std::string lower(const std::string &s) { return shifted(s, 'A', 32); }

// Every byte value, then random bytes, n in all.
std::string all_bytes(std::mt19937 &rng, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>(i < 256 ? i : rng() % 256);
    return s;
}

// The bytes between the terminator and the end of the buffer.
std::string beyond(const DStr *s)
{
    // Needs a capacity above the length. With length n and capacity n + 40 the result is 39 bytes.
    const char *p = reinterpret_cast<const char *>(s->data);
    return std::string(p + s->length + 1, p + s->capacity);
}

}  // namespace

TEST(LongInput, CaseConversionOfEveryByteAtEveryLength)
{
    std::mt19937 rng(7);
    // The step grows with n, so lengths run 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on.
    for (size_t n = 0; n < 600; n += 1 + n / 8) {
        const std::string in = all_bytes(rng, n);
        struct { int (*op)(DStr *); std::string want; } forms[] = {
            {dstr_to_upper, shifted(in, 'a', -32)}, {dstr_to_lower, shifted(in, 'A', 32)}};
        for (auto &f : forms) {
            // Bytes past the terminator are not the string's: they stay.
            auto s = make_cap(in, static_cast<int32_t>(n + 40));
            // The terminator sits at offset n, so these 39 bytes reach exactly to the end of the
            // buffer.
            std::memset(s->data + n + 1, '#', 39);
            ASSERT_EQ(f.op(s.get()), DSTR_OK);
            ASSERT_EQ(str(s.get()), f.want) << n;
            ASSERT_TRUE(valid(s.get()));
            ASSERT_EQ(beyond(s.get()), std::string(39, '#')) << n;
        }
    }
}

TEST(LongInput, TrimmingLongRunsOfWhiteSpace)
{
    const std::string ws = " \t\n\v\f\r";
    // Each core starts and ends with a byte that must stop the trimming. The blank inside "a b"
    // has to survive, a zero byte is content, and 0xa0 and 0x85, white space in Latin-1, are not
    // white space here.
    const std::string cores[] = {"x", "a b", std::string("\0", 1), "\xa0y\x85"};
    for (size_t lead : {0u, 1u, 31u, 32u, 33u, 64u, 95u, 100u}) {
        for (size_t trail : {0u, 1u, 31u, 32u, 33u, 64u, 97u}) {
            for (const std::string &core : cores) {
                std::string pad_l, pad_r;
                for (size_t i = 0; i < lead; i++)
                    pad_l += ws[i % ws.size()];
                // Steps of 5 modulo 6 walk ws as 0, 5, 4, 3, 2, 1, so the right run is ordered
                // differently from the left one.
                for (size_t i = 0; i < trail; i++)
                    pad_r += ws[(i * 5) % ws.size()];
                const std::string in = pad_l + core + pad_r;
                struct { int (*op)(DStr *); std::string want; } forms[] = {
                    {dstr_trim_left, core + pad_r},
                    {dstr_trim_right, pad_l + core},
                    {dstr_trim, core},
                };
                for (auto &f : forms) {
                    auto s = make(in);
                    Snapshot before(s.get());
                    ASSERT_EQ(f.op(s.get()), DSTR_OK);
                    ASSERT_EQ(str(s.get()), f.want) << lead << " " << trail;
                    ASSERT_TRUE(valid(s.get()));
                    ASSERT_EQ(s->capacity, before.fields.capacity);
                }
            }
            // Nothing but white space: every form leaves the string empty.
            std::string all;
            for (size_t i = 0; i < lead + trail; i++)
                all += ws[i % ws.size()];
            for (auto op : {dstr_trim_left, dstr_trim_right, dstr_trim}) {
                auto s = make(all);
                ASSERT_EQ(op(s.get()), DSTR_OK);
                ASSERT_EQ(s->length, 0);
                ASSERT_EQ(s->data[0], 0);
            }
        }
    }
}

TEST(LongInput, CaseBlindEqualityFindsEveryDifference)
{
    // Pairs equal but for case, then one byte changed at every position of
    // interest: inside and at the edges of the blocks, and in the tail. The
    // replacements include the bytes that differ from a letter only in the
    // case bit without being letters.
    std::mt19937 rng(11);
    const std::string letters = "aZqM";
    // Apart from 0x7f these form pairs that differ only by 32: '@' and the backquote, '[' and '{',
    // '^' and '~', 0xc1 and 0xe1, zero and the blank. The length is given because the literal
    // holds a zero byte.
    const std::string others = std::string("@`[{^~\0\x7f\xc1\xe1 ", 11);
    for (size_t n : {1u, 15u, 255u, 256u, 257u, 511u, 512u, 700u}) {
        std::string a;
        for (size_t i = 0; i < n; i++)
            a += rng() % 2 ? letters[rng() % letters.size()] : others[rng() % others.size()];
        std::string b = a;
        // Only letters may be flipped: '@' ^ 32 is the backquote, a different byte, and the pair
        // would no longer be equal.
        for (char &c : b)
            if (rng() % 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                c = static_cast<char>(c ^ 32);
        DStr va = view(a), vb = view(b);
        ASSERT_EQ(dstr_equal_nocase(&va, &vb), 1) << n;

        for (size_t at : {size_t(0), size_t(1), n / 2, size_t(254), size_t(255), size_t(256), n - 1}) {
            if (at >= n)
                continue;
            for (char c : std::string("aAzZ@`[{\xc1\xe1\0", 11)) {
                std::string d = b;
                d[at] = c;
                DStr vd = view(d);
                // The new byte need not make a difference: 'A' over an 'a' still gives 1, while
                // '@' over a backquote gives 0. Both argument orders must agree with the model.
                int want = lower(a) == lower(d) ? 1 : 0;
                ASSERT_EQ(dstr_equal_nocase(&va, &vd), want) << n << " " << at << " " << int(c);
                ASSERT_EQ(dstr_equal_nocase(&vd, &va), want) << n << " " << at << " " << int(c);
            }
        }
    }
}

namespace {

// Records offset and length instead of text, so positions are compared too and empty pieces stay
// visible. Returning 0 lets the split run on to the end.
int collect_piece(void *parm, int32_t offset, int32_t length)
{
    static_cast<std::vector<std::pair<int32_t, int32_t>> *>(parm)->emplace_back(offset, length);
    return 0;
}

}  // namespace

TEST(LongInput, SplittingLongTextAtOneByte)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 200; round++) {
        std::string s;
        size_t n = rng() % 2000;
        for (size_t i = 0; i < n; i++)
            s += rng() % 40 == 0 ? '\n' : static_cast<char>('a' + rng() % 3);
        // Taking n + 1 keeps the modulus above zero for an empty text and lets a split start right
        // at the end.
        int32_t start = static_cast<int32_t>(rng() % (n + 1));

        std::vector<std::pair<int32_t, int32_t>> want;
        // A line feed closes a piece even if it is empty, but one at the very end opens no further
        // piece. From 0, "a\n\nb" gives (0,1), (2,0), (3,1) and "a\n" gives (0,1) alone. With
        // nothing left from start on, the result is one empty piece at start.
        int32_t begin = start;
        for (int32_t i = start; i < static_cast<int32_t>(n); i++)
            if (s[static_cast<size_t>(i)] == '\n') {
                want.emplace_back(begin, i - begin);
                begin = i + 1;
            }
        if (begin < static_cast<int32_t>(n) || want.empty())
            want.emplace_back(begin, static_cast<int32_t>(n) - begin);

        DStr v = view(s);
        std::vector<std::pair<int32_t, int32_t>> got;
        ASSERT_EQ(dstr_split_each(&v, '\n', start, collect_piece, &got), DSTR_OK);
        ASSERT_EQ(got, want) << round;
    }
}

TEST(LongInput, LineReadsOfLongLinesInSmallChunks)
{
    // Lines of every length up to a few chunks, read back exactly; the
    // terminator is any byte value, 0 included.
    std::mt19937 rng(17);
    for (int round = 0; round < 60; round++) {
        const unsigned char term = static_cast<unsigned char>(rng() % 4 == 0 ? 0 : rng() % 256);
        std::string source;
        std::vector<std::string> want;
        while (source.size() < 3000) {
            std::string line;
            // Content bytes equal to the terminator are moved to the next value, so a terminator
            // occurs just at the end of a line. For 255 the next value wraps to 0.
            for (size_t k = rng() % 300; k > 0; k--) {
                char c = static_cast<char>(rng() % 256);
                line += c == static_cast<char>(term) ? static_cast<char>(term + 1) : c;
            }
            line += static_cast<char>(term);
            want.push_back(line);
            source += line;
        }
        TestReader reader(source);
        DStream *in = dstream_open(TestReader::read, &reader);
        ASSERT_NE(in, nullptr);
        dstream_chunk_size(in, 1 + static_cast<int32_t>(rng() % 100));
        auto line = make("");
        std::vector<std::string> got;
        // The string is reused, so each read must replace the previous line, and the terminator
        // counts as part of the line. The source ends with a terminator, so no partial line is
        // left over when the loop stops.
        while (dstream_read_line(line.get(), in, term) == DSTR_OK) {
            ASSERT_TRUE(valid(line.get()));
            got.push_back(str(line.get()));
        }
        dstream_close(in);
        ASSERT_EQ(got, want) << round;
    }
}

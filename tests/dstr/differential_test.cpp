// Random edits and searches applied to a DStr and to a std::string side by
// side; after every step both must hold the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "dstr.h"
#include "dstr_model.h"
#include "dstr_testing.h"

using dovo_test::make;
using dovo_test::model_case;
using dovo_test::model_mid;
using dovo_test::model_trim;
using dovo_test::str;
using dovo_test::valid;
using dovo_test::view;

namespace {

// Supplies the random numbers and bytes. GoogleTest builds a new fixture for each test and the
// seed is fixed, so a failure reported at some step comes back at the same step in the next run.
class Differential : public ::testing::Test {
protected:
    std::mt19937 rng{20240611u};

    // Gives 0 to n - 1. n must be at least 1, because 0 would divide by zero; callers add 1 or
    // more to lengths that may be 0.
    int32_t below(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); }

    // A position around the string: mostly inside, sometimes just outside.
    int32_t position(int32_t len) { return below(len + 5) - 2; }

    // Bytes that make searches hit and trimming and case do something.
    std::string random_bytes(int32_t max_len)
    {
        // An array of characters and not a string literal, so sizeof is 8 and the zero byte is one
        // of the choices. \xe9 is negative where char is signed, so it shows code that forgets to
        // treat bytes as unsigned.
        static const char alphabet[] = {'a', 'b', 'A', ' ', '\t', '\0', '\xe9', 'Z'};
        std::string out;
        for (int32_t n = below(max_len + 1); n > 0; n--)
            out += alphabet[below(sizeof alphabet)];
        return out;
    }

    static int32_t pos_or_minus_one(size_t p) { return p == std::string::npos ? -1 : static_cast<int32_t>(p); }
};

}  // namespace

TEST_F(Differential, EditsMatchStdString)
{
    auto s = make("seed");
    std::string m = "seed";
    int32_t last_cap = s->capacity;
    for (int step = 0; step < 4000; step++) {
        std::string src = random_bytes(12);
        DStr v = view(src);
        int32_t len = static_cast<int32_t>(m.size());
        // With len 4, pos runs from -2 to 6 and n from -3 to 6, so negative counts and ranges that
        // overrun the end both come up.
        int32_t pos = position(len), n = below(len + 6) - 3;
        // Appending the string to itself doubles it, so beyond 200 bytes only the delete case
        // runs. Otherwise 13 and 14 both reach default, which gives the searches two chances in
        // fifteen.
        int choice = len > 200 ? 9 : below(15);
        int rc = DSTR_OK;
        switch (choice) {
        case 0:
            rc = dstr_append(s.get(), &v);
            m += src;
            break;
        case 1:
            rc = dstr_append(s.get(), s.get());
            m += m;
            break;
        case 2: {
            // at may equal len, and then cnt is 0. The source points into the same buffer that the
            // append may have to move.
            int32_t at = below(len + 1), cnt = below(len - at + 1);
            DStr inner{-1, cnt, s->data + at};
            rc = dstr_append(s.get(), &inner);
            m += m.substr(at, cnt);
            break;
        }
        case 3: {
            int c = below(512);
            rc = dstr_append_char(s.get(), c);
            m += static_cast<char>(c & 255);
            break;
        }
        case 4: {
            // src may hold zero bytes and c_str() ends at the first, so the model gets just what a
            // zero-terminated text carries.
            std::string text(src.c_str());
            rc = dstr_append_text(s.get(), text.c_str());
            m += text;
            break;
        }
        case 5: {
            int32_t at = below(len + 1);
            // The expected tail is copied before the append changes anything, and it stops at the
            // first zero byte from at on. With at equal to len it is empty.
            std::string tail(m.c_str() + at);
            rc = dstr_append_text(s.get(), reinterpret_cast<char *>(s->data) + at);
            m += tail;
            break;
        }
        case 6:
            rc = dstr_append_block(s.get(), src.data(), static_cast<int32_t>(src.size()));
            m += src;
            break;
        case 7:
            rc = dstr_assign(s.get(), &v);
            m = src;
            break;
        case 8: {
            bool self = below(2) == 0;
            std::string from = self ? m : src;
            int32_t p = position(static_cast<int32_t>(from.size()));
            rc = dstr_assign_mid(s.get(), self ? s.get() : &v, p, n + 4);
            m = model_mid(from, p, n + 4);
            break;
        }
        case 9: {
            // Delete: a range ending before 0 is refused.
            int32_t cut = len > 200 ? 150 : n;
            // For pos -2 and cut 1, start is 0 and end is -1, so the call must fail. With cut 2,
            // end is 0 and the call succeeds without removing anything. The sum is taken in 64
            // bits.
            int64_t start = std::max(pos, 0), end = static_cast<int64_t>(pos) + cut;
            rc = dstr_delete(s.get(), pos, cut);
            if (end < start) {
                EXPECT_EQ(rc, DSTR_ERR) << step;
                // The refusal was expected, so rc is reset to pass the common check after the
                // switch.
                rc = DSTR_OK;
            } else if (start < len) {
                m.erase(static_cast<size_t>(start), static_cast<size_t>(std::min<int64_t>(end, len) - start));
            }
            break;
        }
        case 10: {
            DStr *mid = dstr_mid(s.get(), pos, n);
            ASSERT_NE(mid, nullptr);
            EXPECT_EQ(str(mid), model_mid(m, pos, n)) << step;
            EXPECT_EQ(dstr_equal(mid, s.get()), model_mid(m, pos, n) == m ? 1 : 0) << step;
            dstr_destroy(mid);
            break;
        }
        case 11: {
            bool up = below(2) == 0;
            rc = up ? dstr_to_upper(s.get()) : dstr_to_lower(s.get());
            m = model_case(m, up);
            break;
        }
        case 12: {
            int which = below(3);
            rc = which == 0 ? dstr_trim_left(s.get()) : which == 1 ? dstr_trim_right(s.get()) : dstr_trim(s.get());
            m = model_trim(m, which != 1, which != 0);
            break;
        }
        default: {
            // Searches change nothing.
            std::string needle = below(3) == 0 ? model_mid(m, pos, below(4)) : src.substr(0, below(4));
            DStr nv = view(needle);
            EXPECT_EQ(dstr_find(s.get(), pos, &nv), pos < 0 ? -1 : pos_or_minus_one(m.find(needle, pos))) << step;
            // std::string::rfind treats a position past the end as the end, while dstr_find_last
            // gives -1 there, so pos > len is decided here.
            EXPECT_EQ(dstr_find_last(s.get(), pos, &nv),
                      pos < 0 || pos > len ? -1 : pos_or_minus_one(m.rfind(needle, pos)))
                << step;
            char ch = src.empty() ? 'a' : src[0];
            EXPECT_EQ(dstr_find_char(s.get(), ch), pos_or_minus_one(m.find(ch))) << step;
            EXPECT_EQ(dstr_find_last_char(s.get(), ch), pos_or_minus_one(m.rfind(ch))) << step;

            // An empty set or pos equal to len must give -1. Without this condition,
            // find_first_not_of with an empty set would return pos.
            bool fwd_ok = !src.empty() && pos >= 0 && pos < len;
            EXPECT_EQ(dstr_find_in_set(s.get(), pos, &v), fwd_ok ? pos_or_minus_one(m.find_first_of(src, pos)) : -1)
                << step;
            EXPECT_EQ(dstr_find_not_in_set(s.get(), pos, &v),
                      fwd_ok ? pos_or_minus_one(m.find_first_not_of(src, pos)) : -1)
                << step;
            // Backwards, pos equal to len is allowed and starts at the last byte. In an empty
            // string that makes start -1, for which -1 is expected.
            int32_t start = pos == len ? len - 1 : pos;
            bool back_ok = !src.empty() && pos >= 0 && pos <= len && start >= 0;
            EXPECT_EQ(dstr_find_last_in_set(s.get(), pos, &v),
                      back_ok ? pos_or_minus_one(m.find_last_of(src, start)) : -1)
                << step;
            EXPECT_EQ(dstr_find_last_not_in_set(s.get(), pos, &v),
                      back_ok ? pos_or_minus_one(m.find_last_not_of(src, start)) : -1)
                << step;

            std::string ml = model_case(m, false), sl = model_case(src, false);
            EXPECT_EQ(dstr_equal(s.get(), &v), m == src ? 1 : 0) << step;
            EXPECT_EQ(dstr_equal_nocase(s.get(), &v), ml == sl ? 1 : 0) << step;
            EXPECT_EQ(dstr_equal_text(s.get(), src.c_str()), m == std::string(src.c_str()) ? 1 : 0) << step;
            DStr same = view(m);
            EXPECT_EQ(dstr_compare(s.get(), &same), 0) << step;
            EXPECT_EQ(dstr_compare_nocase_n(s.get(), &same, n), n < 0 ? DSTR_CMP_ERR : 0) << step;
            break;
        }
        }
        // These checks are fatal because once string and model differ, the later steps would only
        // report the same difference again.
        ASSERT_EQ(rc, DSTR_OK) << "step " << step << " choice " << choice;
        ASSERT_TRUE(valid(s.get())) << step;
        ASSERT_EQ(str(s.get()), m) << "step " << step << " choice " << choice;
        ASSERT_GE(s->capacity, last_cap) << step;
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8.
        ASSERT_EQ(s->capacity & (s->capacity - 1), 0) << "capacity not snapped at step " << step;
        last_cap = s->capacity;
    }
}

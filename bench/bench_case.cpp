// In-place edits of 1 MiB: trimming white space from both ends and
// upper-casing. Each run edits a fresh copy; making the copy is not timed.
#include <absl/strings/ascii.h>
#include <absl/strings/strip.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// Restores the input, edits it, and reads the result back as a string.
template <class Restore, class Edit, class Result>
void in_place(benchmark::State &st, const std::string &expected, Restore restore, Edit edit, Result result)
{
    // One trial edit is compared before the timed loop, which does no checking itself. A wrong
    // result returns here, so no time is measured for it.
    restore();
    edit();
    if (!check(st, result() == expected, "result differs"))
        return;
    for (auto _ : st) {
        st.PauseTiming();
        // The edit consumes its input: without a new copy, the second iteration would trim a text
        // that has no white space left to remove.
        restore();
        st.ResumeTiming();
        edit();
    }
}

// 64 KiB of mixed white space at either end of text, 1 MiB in all.
const std::string &padded()
{
    static const std::string s = [] {
        const std::string ws = " \t\r\n \f ";  // g_strstrip takes no vertical tab
        std::string pad;
        // The 7-byte pattern overshoots and is then cut: 9363 repeats make 65541 bytes, and the
        // resize drops the last 5.
        while (pad.size() < 64 * KiB)
            pad += ws;
        pad.resize(64 * KiB);
        // The middle part is 1048576 - 2 * 65536 = 917504 bytes, so the whole stays at 1 MiB.
        return pad + text(MiB - 2 * pad.size()) + pad;
    }();
    return s;
}

// Asks for the same length as the middle of padded(), so it equals the trimmed result. That holds
// only while this text neither starts nor ends with white space.
const std::string &trimmed() { return text(MiB - 2 * 64 * KiB); }

const std::string &upper()
{
    static const std::string s = [] {
        std::string u = text(MiB);
        // The cast keeps bytes above 127 from reaching toupper as negative values, for which it is
        // undefined.
        for (char &c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }();
    return s;
}

// A library string over a copy of src whose buffer is big enough to restore
// src into without growing.
struct DovoCopy {
    Owned s;
    // Held by reference: the source string has to outlive this object, because each restore reads
    // from it again.
    const std::string &src;
    explicit DovoCopy(const std::string &from)
        : s(dstr_from_block(from.data(), static_cast<int32_t>(from.size()))), src(from) {}
    void restore()
    {
        // The extra byte copies the terminator too, which a trim may have left at an earlier
        // place.
        std::memcpy(s->data, src.data(), src.size() + 1);
        // A trim shortens the length, so it has to be set back along with the bytes.
        s->length = static_cast<int32_t>(src.size());
    }
};

void trim(const Size &size)
{
    // The same five characters that padded() uses. The lambda below captures them by value, since
    // it runs after this function has returned.
    const std::string ws = " \t\n\f\r";
    add("trim", size, Role::dovo, "dstr_trim", [](benchmark::State &st) {
        DovoCopy c(padded());
        in_place(st, trimmed(), [&] { c.restore(); }, [&] { dstr_trim(c.s.get()); },
                 [&] { return str(c.s.get()); });
    });
    add("trim", size, Role::peer, "absl::StripAsciiWhitespace", [](benchmark::State &st) {
        std::string s;
        in_place(st, trimmed(), [&] { s.assign(padded()); }, [&] { absl::StripAsciiWhitespace(&s); },
                 [&] { return s; });
    });
    add("trim", size, Role::peer, "std::string erase", [ws](benchmark::State &st) {
        std::string s;
        in_place(
            st, trimmed(), [&] { s.assign(padded()); },
            [&] {
                // Cutting the tail first means that the erase at the front moves only the bytes
                // that are kept. With nothing but white space, npos + 1 wraps to 0 and the whole
                // string goes.
                s.erase(s.find_last_not_of(ws) + 1);
                s.erase(0, s.find_first_not_of(ws));
            },
            [&] { return s; });
    });
    add("trim", size, Role::peer, "g_strstrip", [](benchmark::State &st) {
        const std::string &src = padded();
        std::string buf(src);
        // g_strstrip works on the C string inside buf and leaves buf.size() alone, so the result
        // is read up to the terminator and the restore copies the terminator back.
        in_place(st, trimmed(), [&] { std::memcpy(&buf[0], src.c_str(), src.size() + 1); },
                 [&] { g_strstrip(&buf[0]); }, [&] { return std::string(buf.c_str()); });
    });
    // Moving the kept bytes to the front, once.
    add("trim", size, Role::limit, "memmove", [](benchmark::State &st) {
        const std::string &src = padded();
        std::string buf(src);
        const size_t keep = trimmed().size();
        in_place(st, trimmed(), [&] { std::memcpy(&buf[0], src.data(), src.size()); },
                 [&] { std::memmove(&buf[0], &buf[64 * KiB], keep); },
                 [&] { return buf.substr(0, keep); });
    });
}

void upcase(const Size &size)
{
    add("upper", size, Role::dovo, "dstr_to_upper", [](benchmark::State &st) {
        DovoCopy c(text(MiB));
        in_place(st, upper(), [&] { c.restore(); }, [&] { dstr_to_upper(c.s.get()); },
                 [&] { return str(c.s.get()); });
    });
    add("upper", size, Role::peer, "absl::AsciiStrToUpper", [](benchmark::State &st) {
        std::string s;
        in_place(st, upper(), [&] { s.assign(text(MiB)); }, [&] { absl::AsciiStrToUpper(&s); },
                 [&] { return s; });
    });
    add("upper", size, Role::peer, "std::transform toupper", [](benchmark::State &st) {
        std::string s;
        in_place(
            st, upper(), [&] { s.assign(text(MiB)); },
            [&] {
                // Taking the byte as unsigned char gives toupper a value in its valid range.
                std::transform(s.begin(), s.end(), s.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            },
            [&] { return s; });
    });
    add("upper", size, Role::peer, "g_string_ascii_up", [](benchmark::State &st) {
        const std::string &src = text(MiB);
        GString *g = g_string_new_len(src.data(), static_cast<gssize>(src.size()));
        // Upper-casing leaves the length and the terminator as they are, so restoring the bytes
        // alone is enough.
        in_place(st, upper(), [&] { std::memcpy(g->str, src.data(), src.size()); },
                 [&] { g_string_ascii_up(g); }, [&] { return std::string(g->str, g->len); });
        g_string_free(g, TRUE);
    });
    // One pass that reads and writes every byte.
    add("upper", size, Role::limit, "memcpy", [](benchmark::State &st) {
        const std::string &src = upper();
        std::string buf(src.size(), '\0');
        // Zeroing the buffer makes the trial check meaningful: the expected text can only come
        // from the memcpy.
        in_place(st, upper(), [&] { std::memset(&buf[0], 0, buf.size()); },
                 [&] { std::memcpy(&buf[0], src.data(), src.size()); }, [&] { return buf; });
    });
}

void register_all()
{
    // The size only labels the rows, while the inputs are built from MiB directly, so this index
    // has to stay on the 1 MiB entry.
    const Size &size = sizes()[1];  // 1 MiB
    trim(size);
    upcase(size);
}

const bool registered = (register_all(), true);

}  // namespace

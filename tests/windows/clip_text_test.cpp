// The clipboard's text as characters beside its bytes, on the real Win32
// clipboard under wine (ANSI code page 1252, which the session pins).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "win32/clip_text.h"
#include "winutil.h"

namespace {

using namespace std::string_literals;

// The clipboard's formats in the order they are enumerated.
std::vector<UINT> formats()
{
    std::vector<UINT> got;
    if (!OpenClipboard(nullptr))
        return got;
    for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f))
        got.push_back(f);
    CloseClipboard();
    return got;
}

// The first n formats enumerated.
std::vector<UINT> first_formats(size_t n)
{
    std::vector<UINT> all = formats();
    if (all.size() > n)
        all.resize(n);
    return all;
}

// The text of the clipboard's block of this format up to its 0, as another
// program reads it; "<none>" without one.
template <typename S>
S text_of(UINT format, S none)
{
    using Unit = typename S::value_type;
    S got = none;
    if (!OpenClipboard(nullptr))
        return none;
    HANDLE h = IsClipboardFormatAvailable(format) ? GetClipboardData(format) : nullptr;
    if (const Unit *p = h ? static_cast<const Unit *>(GlobalLock(h)) : nullptr) {
        size_t n = 0, units = GlobalSize(h) / sizeof(Unit);
        while (n < units && p[n] != 0)
            ++n;
        got = S(p, n);
        GlobalUnlock(h);
    }
    CloseClipboard();
    return got;
}

std::wstring wide_text() { return text_of<std::wstring>(CF_UNICODETEXT, L"<none>"); }
std::string byte_text() { return text_of<std::string>(CF_TEXT, "<none>"); }

// Places blocks of these formats in this order, as another program would.
struct Block {
    UINT format;
    std::string bytes;  // its terminator included
};

void place(const std::vector<Block> &blocks)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    for (const Block &b : blocks) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.bytes.size());
        memcpy(GlobalLock(h), b.bytes.data(), b.bytes.size());
        GlobalUnlock(h);
        SetClipboardData(b.format, h);
    }
    CloseClipboard();
}

std::string as_bytes(const std::wstring &w)
{
    return std::string(reinterpret_cast<const char *>(w.c_str()), (w.size() + 1) * sizeof(wchar_t));
}

// A library caller's bytes stand for characters in UTF-8 when they are
// that (marked, or valid and not all ASCII), else in the ANSI code page;
// the bytes themselves stay CF_TEXT, listed first, and clip_get_text's.
TEST(Win32ClipboardText, SetTextPlacesTheCharactersBesideTheBytes)
{
    struct {
        std::string bytes;
        std::wstring chars;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", L"caf\u00E9 \u20AC"},
        {"\xEF\xBB\xBF" "abc", L"abc"},                 // the mark is no character
        {"\xEF\xBB\xBF", L""},
        {"caf\xE9 \x80", L"caf\u00E9 \u20AC"},          // code page 1252
        {"\xC3\xA9 \xE9", L"\u00C3\u00A9 \u00E9"},      // not all valid UTF-8
        {"plain ascii", L"plain ascii"},
        {"\nab\n\ncd\r\nef\rg\r", L"\r\nab\r\n\r\ncd\r\nef\rg\r"},  // line ends CR LF
        {"ab\0\xC3\xA9"s, L"ab"},                       // the text ends at its 0
        {"", L""},
    };
    for (auto &c : cases) {
        std::string given = c.bytes + '\0';
        ASSERT_EQ(clip_set_text(given.data(), static_cast<int32_t>(given.size())), 0);
        EXPECT_EQ(first_formats(2), (std::vector<UINT>{CF_TEXT, CF_UNICODETEXT})) << c.bytes;
        EXPECT_EQ(wide_text(), c.chars) << c.bytes;
        std::string text = c.bytes.substr(0, c.bytes.find('\0'));
        EXPECT_EQ(byte_text(), text);
        char *got = clip_get_text(nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), text);
        free(got);
    }
}

// The tool's copies name the code page the bytes were written in; UTF-8
// still goes first.
TEST(Win32ClipboardText, SetBytesReadsInTheCodePageWrittenIn)
{
    struct {
        std::string bytes;
        UINT written_in;
        std::wstring chars;
    } cases[] = {
        {"h\x82llo \xEA", 437, L"h\u00E9llo \u03A9"},
        {"h\x82llo \xEA", 1252, L"h\u201Allo \u00EA"},
        {"caf\xC3\xA9", 437, L"caf\u00E9"},
        {"\xEF\xBB\xBF\xC3", 437, L"\uFFFD"},  // marked: UTF-8, a broken end as U+FFFD
    };
    for (auto &c : cases) {
        ASSERT_EQ(clip_win32::set_bytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()),
                                        c.written_in),
                  0);
        EXPECT_EQ(first_formats(2), (std::vector<UINT>{CF_TEXT, CF_UNICODETEXT}));
        EXPECT_EQ(wide_text(), c.chars) << c.bytes;
        EXPECT_EQ(byte_text(), c.bytes);
    }
    EXPECT_EQ(clip_win32::set_bytes(nullptr, 3, 437), CLIP_SET_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(clip_win32::set_bytes("x", 0, 437), 0);
    EXPECT_EQ(formats(), std::vector<UINT>{});
}

// Characters go first; their ANSI form (best fit, as a narrow command line
// has it) follows when asked for.
TEST(Win32ClipboardText, SetWidePlacesTheCharactersFirst)
{
    std::wstring w = L"\u00E9 \u221E \u65E5";
    ASSERT_EQ(clip_win32::set_wide(w.data(), w.size(), true), 0);
    EXPECT_EQ(first_formats(2), (std::vector<UINT>{CF_UNICODETEXT, CF_TEXT}));
    EXPECT_EQ(wide_text(), w);
    EXPECT_EQ(byte_text(), "\xE9 8 ?");

    ASSERT_EQ(clip_win32::set_wide(w.data(), w.size(), false), 0);
    EXPECT_EQ(first_formats(1), std::vector<UINT>{CF_UNICODETEXT});
    EXPECT_EQ(wide_text(), w);
}

// No memory for the ANSI form: nothing is placed, and the clipboard is
// left empty, as clip_set_text leaves it.
TEST(Win32ClipboardText, SetWideWithoutMemoryPlacesNothing)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    ASSERT_EQ(clip_set_text("old", 4), 0);
    int status;
    {
        dovo_test::AllocFail fail(1);
        status = clip_win32::set_wide(L"new", 3, true);
        fail.stop();
        EXPECT_TRUE(fail.fired());
    }
    EXPECT_EQ(status, CLIP_SET_TEXT_NOT_PLACED);
    EXPECT_EQ(formats(), std::vector<UINT>{});
}

// The text is read in the form it was placed in: whichever of CF_TEXT and
// CF_UNICODETEXT is listed first.
TEST(Win32ClipboardText, GetPlacedFollowsTheOrder)
{
    const Block bytes{CF_TEXT, "bytes\0"s}, chars{CF_UNICODETEXT, as_bytes(L"chars \u221E")};
    struct {
        std::vector<Block> placed;
        std::string want_bytes;  // empty: characters wanted
    } cases[] = {
        {{bytes, chars}, "bytes"},
        {{chars, bytes}, ""},
        {{bytes}, "bytes"},
        {{chars}, ""},
    };
    for (auto &c : cases) {
        place(c.placed);
        clip_win32::PlacedText t;
        ASSERT_TRUE(clip_win32::get_placed(&t));
        if (c.want_bytes.empty()) {
            ASSERT_EQ(t.bytes, nullptr);
            ASSERT_NE(t.wide, nullptr);
            EXPECT_EQ(std::wstring(t.wide, t.length), L"chars \u221E");
        } else {
            ASSERT_EQ(t.wide, nullptr);
            ASSERT_NE(t.bytes, nullptr);
            EXPECT_EQ(std::string(t.bytes, t.length), c.want_bytes);
        }
        free(t.bytes);
        free(t.wide);
    }
    place({});
    clip_win32::PlacedText none;
    EXPECT_FALSE(clip_win32::get_placed(&none));
    EXPECT_EQ(none.bytes, nullptr);
    EXPECT_EQ(none.wide, nullptr);
}

}  // namespace

// The clipboard functions on the real Win32 clipboard, under wine.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "alloc_fail.h"
#include "winutil.h"

namespace {

using namespace std::string_literals;

// The clipboard's CF_TEXT block as another Win32 program sees it: its first
// `n` bytes, or "<none>" when there is no text.
std::string raw_text(size_t n)
{
    std::string got = "<none>";
    if (!OpenClipboard(nullptr))
        return "<not opened>";
    // The handle belongs to the clipboard, so it is locked and unlocked here but never freed.
    HANDLE h = IsClipboardFormatAvailable(CF_TEXT) ? GetClipboardData(CF_TEXT) : nullptr;
    if (const char *p = h ? static_cast<const char *>(GlobalLock(h)) : nullptr) {
        // GlobalSize may be larger than the size asked for, so only a block too small for n bytes
        // is rejected. Building from p and n keeps 0 bytes inside the text.
        got = GlobalSize(h) < n ? "<short block>" : std::string(p, n);
        GlobalUnlock(h);
    }
    CloseClipboard();
    return got;
}

// Opens the clipboard as a probe and closes it at once, so that asking does not leave it held.
bool clipboard_closed()
{
    if (!OpenClipboard(nullptr))
        return false;
    CloseClipboard();
    return true;
}

// Another thread holds the clipboard open through its window, the way
// another program would, until the holder goes out of scope.
class Holder {
public:
    // Returns once the thread has tried to open the clipboard, or after 30 seconds; held() tells
    // whether it succeeded.
    Holder()
    {
        thread_ = std::thread([this] {
            HWND owner = CreateWindowExA(0, "STATIC", "holder", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, nullptr, nullptr);
            // held_ is written before opened_ is signalled, so the waiting constructor sees its
            // final value.
            held_ = owner != nullptr && OpenClipboard(owner);
            SetEvent(opened_);
            WaitForSingleObject(release_, 30000);
            // Closing the clipboard and destroying the window happen on this thread because it
            // opened the one and created the other.
            if (held_)
                CloseClipboard();
            if (owner != nullptr)
                DestroyWindow(owner);
        });
        WaitForSingleObject(opened_, 30000);
    }
    ~Holder()
    {
        // The order matters: the signal ends the thread's wait, the join waits for the clipboard
        // to be closed, and only then are the handles unused.
        SetEvent(release_);
        thread_.join();
        CloseHandle(opened_);
        CloseHandle(release_);
    }
    bool held() const { return held_; }

private:
    // Both events are manual-reset and start unsignalled, so a signal sent before the other side
    // waits is not lost.
    HANDLE opened_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool held_ = false;
    std::thread thread_;
};

struct Text {
    char *p;
    uint32_t size;
};

// The caller frees p. The size starts at 12345, so a 0 afterwards was written by clip_get_text.
Text get()
{
    Text t{nullptr, 12345};
    t.p = clip_get_text(&t.size);
    return t;
}

TEST(Win32Clipboard, StoresTheBytesGivenWithATerminator)
{
    struct {
        std::string bytes;
        std::string stored;   // the block as other programs read it
        std::string text;     // what clip_get_text returns
    } cases[] = {
        {"hello\0"s, "hello\0"s, "hello"},
        {"abc", "abc\0"s, "abc"},
        {"ab\0cd"s, "ab\0cd\0"s, "ab"},   // whole on the clipboard, read up to the 0
        {"\0"s, "\0"s, ""},
    };
    for (auto &c : cases) {
        ASSERT_EQ(clip_set_text(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0);
        EXPECT_EQ(raw_text(c.stored.size()), c.stored);
        Text t = get();
        ASSERT_NE(t.p, nullptr);
        EXPECT_EQ(std::string(t.p), c.text);
        // The size counts the terminator and clip_text_length does not: "ab\0cd" gives 3 and 2.
        EXPECT_EQ(t.size, c.text.size() + 1);
        free(t.p);
        EXPECT_EQ(clip_text_length(), static_cast<int32_t>(c.text.size()));
        EXPECT_TRUE(clipboard_closed());
    }
}

TEST(Win32Clipboard, SizeZeroLeavesNoText)
{
    ASSERT_EQ(clip_set_text("old", 4), 0);
    EXPECT_EQ(clip_set_text("new", 0), 0);
    // One byte is enough to tell an empty text, whose block holds a lone 0, from no block.
    EXPECT_EQ(raw_text(1), "<none>");
    Text t = get();
    EXPECT_EQ(t.p, nullptr);
    EXPECT_EQ(t.size, 0u);
    EXPECT_EQ(clip_text_length(), 0);
    EXPECT_TRUE(clipboard_closed());
}

TEST(Win32Clipboard, InvalidArgumentsLeaveTheClipboard)
{
    ASSERT_EQ(clip_set_text("kept", 5), 0);
    EXPECT_EQ(clip_set_text(nullptr, 3), CLIP_SET_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(clip_set_text("lost", -1), CLIP_SET_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(raw_text(5), "kept\0"s);
}

TEST(Win32Clipboard, HeldByAnotherProgram)
{
    ASSERT_EQ(clip_set_text("kept", 5), 0);
    {
        // The inner scope ends the hold before raw_text opens the clipboard below.
        Holder other;
        ASSERT_TRUE(other.held());
        EXPECT_EQ(clip_set_text("lost", 5), CLIP_SET_TEXT_NOT_OPENED);
        Text t = get();
        EXPECT_EQ(t.p, nullptr);
        EXPECT_EQ(t.size, 0u);
        EXPECT_EQ(clip_text_length(), CLIP_TEXT_LENGTH_NOT_OPENED);
    }
    EXPECT_EQ(raw_text(5), "kept\0"s);
}

TEST(Win32Clipboard, LargeText)
{
    std::string big(4 << 20, 0);
    // Each run of 26 letters starts one letter later (index 0 is 'a', index 26 is 'b'), so shifted
    // pieces would show. No byte is 0.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    ASSERT_EQ(clip_set_text(big.data(), static_cast<int32_t>(big.size())), 0);
    EXPECT_EQ(clip_text_length(), static_cast<int32_t>(big.size()));
    Text t = get();
    ASSERT_NE(t.p, nullptr);
    EXPECT_EQ(t.size, big.size() + 1);
    // A plain comparison keeps a failure from printing megabytes of text.
    EXPECT_TRUE(std::string(t.p) == big);
    free(t.p);
}

// No memory for the copy: no text, and the clipboard is closed again.
TEST(Win32Clipboard, NoMemoryForTheCopy)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    ASSERT_EQ(clip_set_text("hello", 6), 0);
    Text t{nullptr, 12345};
    {
        dovo_test::AllocFail fail(1);
        t.p = clip_get_text(&t.size);
        // Stopped before the expectations, which may allocate memory themselves.
        fail.stop();
        EXPECT_TRUE(fail.fired());
    }
    EXPECT_EQ(t.p, nullptr);
    EXPECT_EQ(t.size, 0u);
    EXPECT_TRUE(clipboard_closed());
    EXPECT_EQ(raw_text(6), "hello\0"s);
}

}  // namespace

// The clipboard functions on the in-memory clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_fail.h"
#include "clip_memory.h"
#include "winutil.h"

using namespace std::string_literals;

// Callers compare with the numbers themselves: they never change.
static_assert(WINUTIL_OK == 0);
static_assert(CLIP_SET_TEXT_BAD_ARGUMENT == -147 && CLIP_SET_TEXT_NOT_OPENED == -148 &&
              CLIP_SET_TEXT_NOT_PLACED == -149);
static_assert(CLIP_TEXT_LENGTH_NOT_OPENED == -110);

namespace {

// Every test starts on an empty clipboard and ends with the clipboard
// closed, every lock undone and every block either held or freed.
class Clip : public ::testing::Test {
protected:
    void SetUp() override { clip_memory::reset(); }
    void TearDown() override
    {
        EXPECT_FALSE(clip_memory::is_open());
        EXPECT_EQ(clip_memory::opens(), clip_memory::closes());
        EXPECT_EQ(clip_memory::locks_held(), 0);
        EXPECT_EQ(clip_memory::loose_blocks(), 0);
        clip_memory::reset();
    }
};

// clip_get_text's result as a string, released; "(null)" for null.
std::string take(char *t)
{
    std::string s = t ? std::string(t) : "(null)";
    std::free(t);
    return s;
}

}  // namespace

TEST_F(Clip, SetStoresTheBytesWithOneTerminator)
{
    struct { std::string given, stored; } cases[] = {
        {"abc", "abc\0"s},
        {"abc\0"s, "abc\0"s},
        {"ab\0cd"s, "ab\0cd\0"s},  // 0 bytes inside are kept; a 0 is added at the end
        {"\0"s, "\0"s},            // the empty text of `-e`
    };
    for (const auto &c : cases) {
        EXPECT_EQ(clip_set_text(c.given.data(), static_cast<int32_t>(c.given.size())), 0);
        EXPECT_EQ(clip_memory::block_bytes(), c.stored) << c.given.size();
    }
}

// The Windows clipboard keeps the block after the call: it must hold a copy,
// not the caller's bytes, which the caller may change or free at once.
TEST_F(Clip, SetKeepsACopyTheCallerMayFreeAtOnce)
{
    char *bytes = static_cast<char *>(std::malloc(5));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "mine", 5);
    ASSERT_EQ(clip_set_text(bytes, 5), 0);
    std::memset(bytes, 'x', 5);
    std::free(bytes);
    EXPECT_EQ(clip_memory::block_bytes(), "mine\0"s);
    EXPECT_EQ(take(clip_get_text(nullptr)), "mine");
}

TEST_F(Clip, SetReplacesTheOldTextAndSizeZeroLeavesNone)
{
    clip_memory::preload("old\0"s);
    ASSERT_EQ(clip_set_text("new", 3), 0);
    EXPECT_EQ(clip_memory::block_bytes(), "new\0"s);

    EXPECT_EQ(clip_set_text("ignored", 0), 0);
    EXPECT_FALSE(clip_memory::has_text());
    EXPECT_EQ(clip_get_text(nullptr), nullptr);
}

TEST_F(Clip, SetRefusesBadArgumentsWithoutTouchingTheClipboard)
{
    clip_memory::preload("kept\0"s);
    EXPECT_EQ(clip_set_text(nullptr, 3), CLIP_SET_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(clip_set_text("abc", -1), CLIP_SET_TEXT_BAD_ARGUMENT);
    EXPECT_EQ(clip_memory::opens(), 0);
    EXPECT_EQ(clip_memory::block_bytes(), "kept\0"s);
}

TEST_F(Clip, SetFailsWhenAnotherProgramHoldsTheClipboard)
{
    clip_memory::preload("kept\0"s);
    clip_memory::set_held_by_other(true);
    EXPECT_EQ(clip_set_text("abc", 4), CLIP_SET_TEXT_NOT_OPENED);
    EXPECT_EQ(clip_memory::block_bytes(), "kept\0"s);
}

// The text did not reach the clipboard: that is not success. The old text
// is gone (the clipboard was emptied first) and the block is released.
TEST_F(Clip, SetReportsTextThatDidNotReachTheClipboard)
{
    void (*failures[])(bool) = {clip_memory::set_fail_alloc, clip_memory::set_fail_lock,
                                clip_memory::set_refuse_data};
    for (auto fail : failures) {
        clip_memory::preload("old\0"s);
        fail(true);
        EXPECT_EQ(clip_set_text("abc", 4), CLIP_SET_TEXT_NOT_PLACED);
        fail(false);
        EXPECT_FALSE(clip_memory::has_text());
        EXPECT_EQ(clip_memory::loose_blocks(), 0);
    }
}

TEST_F(Clip, GetCopiesTheTextUpToItsFirstZero)
{
    struct { std::string block, text; uint32_t size; } cases[] = {
        {"hello\0"s, "hello", 6},
        {"\0"s, "", 1},
        {"ab\0cd\0"s, "ab", 3},
        {"abc", "abc", 4},  // a block without a 0: read no further than its end
    };
    for (const auto &c : cases) {
        clip_memory::preload(c.block);
        uint32_t size = 99;
        EXPECT_EQ(take(clip_get_text(&size)), c.text);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(take(clip_get_text(nullptr)), c.text);
        EXPECT_EQ(clip_memory::block_bytes(), c.block);  // reading leaves it in place
    }
}

TEST_F(Clip, GetGivesNullAndSizeZeroWhenThereIsNoText)
{
    struct { const char *why; void (*fail)(bool); bool preload; } cases[] = {
        {"empty clipboard", nullptr, false},
        {"held by another program", clip_memory::set_held_by_other, true},
        {"no block handed out", clip_memory::set_fail_get, true},
        {"block cannot be locked", clip_memory::set_fail_lock, true},
    };
    for (const auto &c : cases) {
        clip_memory::reset();
        if (c.preload)
            clip_memory::preload("text\0"s);
        if (c.fail)
            c.fail(true);
        uint32_t size = 99;
        EXPECT_EQ(clip_get_text(&size), nullptr) << c.why;
        EXPECT_EQ(size, 0u) << c.why;
        EXPECT_EQ(clip_get_text(nullptr), nullptr) << c.why;
        if (c.fail)
            c.fail(false);
    }
}

TEST_F(Clip, GetGivesNullWhenTheCopyCannotBeAllocated)
{
    DOVO_REQUIRE_ALLOC_SEAM();
    clip_memory::preload("hello\0"s);
    uint32_t size = 99;
    char *t;
    {
        dovo_test::AllocFail fail(1, true);
        t = clip_get_text(&size);
    }
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Clip, SetThenGetRoundTrips)
{
    ASSERT_EQ(clip_set_text("round trip", 10), 0);
    uint32_t size = 0;
    EXPECT_EQ(take(clip_get_text(&size)), "round trip");
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(clip_text_length(), 10);
}

TEST_F(Clip, TextLength)
{
    struct { std::string block; int32_t len; } cases[] = {
        {"hello\0"s, 5}, {"\0"s, 0}, {"ab\0cd\0"s, 2}, {"abc", 3},
    };
    for (const auto &c : cases) {
        clip_memory::preload(c.block);
        EXPECT_EQ(clip_text_length(), c.len) << c.block;
    }

    clip_memory::reset();
    EXPECT_EQ(clip_text_length(), 0);  // no text
    clip_memory::preload("text\0"s);
    clip_memory::set_fail_get(true);
    EXPECT_EQ(clip_text_length(), 0);
    clip_memory::set_fail_get(false);
    clip_memory::set_fail_lock(true);
    EXPECT_EQ(clip_text_length(), 0);
    clip_memory::set_fail_lock(false);
    clip_memory::set_held_by_other(true);
    EXPECT_EQ(clip_text_length(), CLIP_TEXT_LENGTH_NOT_OPENED);
}

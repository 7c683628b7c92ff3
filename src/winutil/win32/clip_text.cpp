// Placing and reading the clipboard's text as characters. Every block is
// made before the clipboard is opened, so it is held open only for the
// placing itself; when a block cannot be made the clipboard is emptied all
// the same and left so (CLIP_SET_TEXT_NOT_PLACED), as clip_set_text leaves it.
#include "win32/clip_text.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "clip_platform.h"
#include "trace.h"
#include "win32/text_encoding.h"
#include "winutil.h"

namespace clip_win32 {

namespace {

// A new movable block of size bytes holding n of the given ones and zeros
// after them; null when memory ran out.
HGLOBAL new_block(const void *data, size_t n, size_t size)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (h == nullptr)
        return nullptr;
    void *p = GlobalLock(h);
    if (p == nullptr) {
        GlobalFree(h);
        return nullptr;
    }
    std::memcpy(p, data, n);
    GlobalUnlock(h);
    return h;
}

// A block made for the clipboard, and the format it is placed as.
struct Placing {
    UINT format;
    HGLOBAL block;
};

// Empties the clipboard and places the made blocks in this order; a null
// block in `blocks` (one that could not be made) places nothing. Blocks the
// clipboard did not take are released.
int replace_with(Placing *blocks, size_t count)
{
    bool made = true;
    for (size_t i = 0; i < count; ++i)
        made = made && blocks[i].block != nullptr;
    int status = WINUTIL_OK;
    if (!OpenClipboard(nullptr)) {
        trace::line("OpenClipboard failed: error %lu", GetLastError());
        status = CLIP_SET_TEXT_NOT_OPENED;
    } else {
        EmptyClipboard();
        if (!made)
            status = CLIP_SET_TEXT_NOT_PLACED;
        // The text is placed when its first form is; a later one the
        // clipboard refuses is only missing.
        for (size_t i = 0; made && i < count; ++i) {
            if (SetClipboardData(blocks[i].format, blocks[i].block) != nullptr) {
                blocks[i].block = nullptr;  // the clipboard's now
            } else if (i == 0) {
                trace::line("SetClipboardData(%u) failed: error %lu", blocks[i].format,
                            GetLastError());
                status = CLIP_SET_TEXT_NOT_PLACED;
                made = false;
            }
        }
        CloseClipboard();
    }
    for (size_t i = 0; i < count; ++i) {
        if (blocks[i].block != nullptr)
            GlobalFree(blocks[i].block);
    }
    return status;
}

// The length of a block's text in units of T, up to its first 0, never
// past the block's end.
template <typename T>
size_t units_before_zero(const T *p, size_t size)
{
    size_t n = size / sizeof(T), i = 0;
    while (i < n && p[i] != 0)
        ++i;
    return i;
}

// A malloc'd, terminated copy of the text of the clipboard's block of this
// format; null when there is none or memory ran out.
template <typename T>
T *copy_text(UINT format, size_t *length)
{
    HANDLE h = GetClipboardData(format);
    const T *p = h != nullptr ? static_cast<const T *>(GlobalLock(h)) : nullptr;
    if (p == nullptr)
        return nullptr;
    size_t n = units_before_zero(p, GlobalSize(h));
    T *copy = n < UINT32_MAX ? static_cast<T *>(std::malloc((n + 1) * sizeof(T))) : nullptr;
    if (copy != nullptr) {
        std::memcpy(copy, p, n * sizeof(T));
        copy[n] = 0;
        *length = n;
    }
    GlobalUnlock(h);
    return copy;
}

}  // namespace

HGLOBAL unicode_block(const char *text, size_t size, UINT written_in)
{
    size = clip_os::block_text_length(text, size);
    if (size > INT_MAX)
        return nullptr;
    size_t skip;
    UINT cp = win_text::source_codepage(text, size, written_in, &skip);
    const char *from = text + skip;
    int from_n = static_cast<int>(size - skip);
    int converted = from_n == 0 ? 0 : MultiByteToWideChar(cp, 0, from, from_n, nullptr, 0);
    if (from_n != 0 && converted == 0)
        return nullptr;
    size_t n = static_cast<size_t>(converted);

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (n + 1) * sizeof(wchar_t));
    wchar_t *w = h != nullptr ? static_cast<wchar_t *>(GlobalLock(h)) : nullptr;
    if (w == nullptr) {
        if (h != nullptr)
            GlobalFree(h);
        return nullptr;
    }
    if (n != 0)
        MultiByteToWideChar(cp, 0, from, from_n, w, converted);
    size_t lone = win_text::lone_lf_count(w, n);
    if (lone != 0) {
        // Grown unlocked: a movable block may move.
        GlobalUnlock(h);
        HGLOBAL grown = GlobalReAlloc(h, (n + lone + 1) * sizeof(wchar_t), GMEM_MOVEABLE);
        w = grown != nullptr ? static_cast<wchar_t *>(GlobalLock(grown)) : nullptr;
        if (w == nullptr) {
            GlobalFree(grown != nullptr ? grown : h);
            return nullptr;
        }
        h = grown;
        win_text::expand_lone_lf(w, n);
    }
    w[n + lone] = 0;
    GlobalUnlock(h);
    return h;
}

int set_bytes(const void *bytes, int32_t size, UINT written_in)
{
    if (bytes == nullptr || size < 0)
        return CLIP_SET_TEXT_BAD_ARGUMENT;
    const char *text = static_cast<const char *>(bytes);
    size_t n = static_cast<size_t>(size);
    // The bytes as given, and a 0 after them where they do not end in one.
    bool terminated = n != 0 && text[n - 1] == 0;
    Placing blocks[] = {
        {CF_TEXT, n != 0 ? new_block(text, n, terminated ? n : n + 1) : nullptr},
        {CF_UNICODETEXT, n != 0 ? unicode_block(text, n, written_in) : nullptr},
    };
    return replace_with(blocks, n != 0 ? 2 : 0);
}

int set_wide(const wchar_t *w, size_t n, bool with_ansi)
{
    size_t ansi_n = 0;
    char *ansi = with_ansi ? win_text::bytes_in(CP_ACP, w, n, &ansi_n) : nullptr;
    Placing blocks[] = {
        {CF_UNICODETEXT, new_block(w, n * sizeof(wchar_t), (n + 1) * sizeof(wchar_t))},
        {CF_TEXT, ansi != nullptr ? new_block(ansi, ansi_n, ansi_n + 1) : nullptr},
    };
    std::free(ansi);
    return replace_with(blocks, with_ansi ? 2 : 1);
}

bool get_placed(PlacedText *t)
{
    *t = PlacedText{nullptr, nullptr, 0};
    if (!OpenClipboard(nullptr)) {
        trace::line("OpenClipboard failed: error %lu", GetLastError());
        return false;
    }
    UINT first = 0;
    for (UINT f = EnumClipboardFormats(0); f != 0 && first == 0; f = EnumClipboardFormats(f)) {
        if (f == CF_TEXT || f == CF_UNICODETEXT)
            first = f;
    }
    if (first == CF_UNICODETEXT)
        t->wide = copy_text<wchar_t>(CF_UNICODETEXT, &t->length);
    else if (IsClipboardFormatAvailable(CF_TEXT))
        t->bytes = copy_text<char>(CF_TEXT, &t->length);
    CloseClipboard();
    return t->bytes != nullptr || t->wide != nullptr;
}

}  // namespace clip_win32

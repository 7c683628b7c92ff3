// The clipboard services on Windows: each is the Win32 call it is named
// after. The clipboard is opened with no owner window, so it belongs to the
// calling thread until it is closed.
#include "clip_platform.h"
#include "trace.h"
#include "win32/clip_text.h"
#include "win32/windows_api.h"

namespace {

// A ClipBlock is an HGLOBAL under another name.
HGLOBAL handle(ClipBlock *block) { return reinterpret_cast<HGLOBAL>(block); }
ClipBlock *block(HANDLE handle) { return reinterpret_cast<ClipBlock *>(handle); }

}  // namespace

namespace clip_os {

bool open()
{
    if (OpenClipboard(nullptr) != 0)
        return true;
    trace::line("OpenClipboard failed: error %lu", GetLastError());
    return false;
}

void empty() { EmptyClipboard(); }

bool text_available() { return IsClipboardFormatAvailable(CF_TEXT) != 0; }

ClipBlock *get_text() { return block(GetClipboardData(CF_TEXT)); }

// Beside the bytes, their characters as CF_UNICODETEXT, read in the ANSI
// code page where they are not UTF-8: left to derive it, Windows would read
// UTF-8 text in the ANSI code page too, and Unicode programs (nearly all)
// would paste it garbled. Without that block the text is not placed.
bool set_text(ClipBlock *b)
{
    HGLOBAL unicode = nullptr;
    if (const char *bytes = static_cast<const char *>(GlobalLock(handle(b)))) {
        unicode = clip_win32::unicode_block(bytes, GlobalSize(handle(b)), CP_ACP);
        GlobalUnlock(handle(b));
    }
    if (unicode == nullptr) {
        trace::line("the text's characters could not be made: error %lu", GetLastError());
        return false;
    }
    if (SetClipboardData(CF_TEXT, handle(b)) == nullptr) {
        trace::line("SetClipboardData(CF_TEXT) failed: error %lu", GetLastError());
        GlobalFree(unicode);
        return false;
    }
    if (SetClipboardData(CF_UNICODETEXT, unicode) == nullptr) {
        trace::line("SetClipboardData(CF_UNICODETEXT) failed: error %lu", GetLastError());
        GlobalFree(unicode);
    }
    return true;
}

bool set_command_text(ClipBlock *b, size_t) { return set_text(b); }

void close() { CloseClipboard(); }

ClipBlock *block_alloc(size_t size) { return block(GlobalAlloc(GMEM_MOVEABLE, size)); }

void *block_lock(ClipBlock *b) { return GlobalLock(handle(b)); }

void block_unlock(ClipBlock *b) { GlobalUnlock(handle(b)); }

size_t block_size(ClipBlock *b) { return GlobalSize(handle(b)); }

void block_free(ClipBlock *b) { GlobalFree(handle(b)); }

// The clipboard keeps the block it is given, and its own blocks stay its
// own: text goes in and out as copies.
ClipBlock *block_over(const void *, size_t) { return nullptr; }

char *block_hand_over(ClipBlock *) { return nullptr; }

}  // namespace clip_os

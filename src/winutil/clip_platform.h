// The clipboard services that clip_set_text, clip_get_text and
// clip_text_length are written against, shaped like the Win32 calls they
// stand for. Each platform (Win32, X11, the in-memory fake of the tests)
// supplies one implementation of every function here.
#pragma once

#include <cstddef>

// A movable memory block that text travels in (an HGLOBAL on Windows).
struct ClipBlock;

namespace clip_os {

// OpenClipboard(NULL): true when the clipboard is now open for us. On X11:
// connecting to the display; false when none can be reached.
bool open();

// EmptyClipboard: the clipboard holds no data afterwards. On X11 the
// selection has no owner when this returns (the old owner is told to go).
void empty();

// IsClipboardFormatAvailable(CF_TEXT). On X11 the only way to know is to ask
// the owner for the text; what it sent is kept for get_text() until close().
bool text_available();

// GetClipboardData(CF_TEXT): the clipboard's text block, or null. The block
// stays the clipboard's; it is good until close().
ClipBlock *get_text();

// SetClipboardData(CF_TEXT, block): true when the clipboard took the block
// over (the layer releases it when its time comes); on false the block is
// still the caller's. On X11 this starts the owner process and returns true
// only once that process owns the selection.
bool set_text(ClipBlock *block);

// CloseClipboard.
void close();

// GlobalAlloc(GMEM_MOVEABLE, size): a new block, or null.
ClipBlock *block_alloc(size_t size);

// GlobalLock: the block's bytes, or null.
void *block_lock(ClipBlock *block);

// GlobalUnlock.
void block_unlock(ClipBlock *block);

// GlobalSize: the bytes the block holds, so readers never run past it.
size_t block_size(ClipBlock *block);

// GlobalFree, for a block the clipboard has not taken.
void block_free(ClipBlock *block);

}  // namespace clip_os

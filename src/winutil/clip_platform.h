// The clipboard services that clip_set_text, clip_get_text and
// clip_text_length are written against, shaped like the Win32 calls they
// stand for. Each platform (Win32, X11, the in-memory fake of the tests)
// supplies one implementation of every function here.
#pragma once

#include <cstddef>
#include <cstring>

#ifndef _WIN32
#include "clip_stream.h"
#endif

// A movable memory block that text travels in (an HGLOBAL on Windows).
struct ClipBlock;

namespace clip_os {

// The length of the text in a block's size bytes: up to its first 0 byte,
// never past the block's end (a block from another program need not hold
// a 0).
inline size_t block_text_length(const void *bytes, size_t size)
{
    const void *end = std::memchr(bytes, 0, size);
    return end ? static_cast<size_t>(static_cast<const unsigned char *>(end) -
                                     static_cast<const unsigned char *>(bytes))
               : size;
}

// OpenClipboard(NULL): true when the clipboard is now open for us. On X11:
// connecting to the display; false when none can be reached.
bool open();

// EmptyClipboard: the clipboard holds no data afterwards. On POSIX the
// emptying is told to the display system at close(), and only when
// set_text() has placed no text since: a text takes the old one's place
// in one step, with no empty clipboard between them.
void empty();

// IsClipboardFormatAvailable(CF_TEXT). On X11 the only way to know is to ask
// the owner for the text; what it sent is kept for get_text() until close().
bool text_available();

// GetClipboardData(CF_TEXT): the clipboard's text block, or null. The block
// stays the clipboard's; it is good until close().
ClipBlock *get_text();

#ifndef _WIN32
// Hands the clipboard's text to sink as it arrives, where the clipboard
// reads it in pieces (from another process on X11 and Wayland); else
// CLIP_STREAM_UNSUPPORTED, having read nothing, and the text is to be had
// whole through get_text(). (Windows hands out a whole block only, and
// has no such call.)
ClipStream stream_text(ClipSink *sink);
#endif

// SetClipboardData(CF_TEXT, block): true when the clipboard took the block
// over (the layer releases it when its time comes); on false the block is
// still the caller's. On X11 this starts the owner process and returns true
// only once that process owns the selection.
bool set_text(ClipBlock *block);

// set_text() for the dovo command, whose block holds a text of len bytes
// with no 0 among them, and which ends once the text is placed: on POSIX
// the owner process takes the length as it is, scanning nothing.
bool set_command_text(ClipBlock *block, size_t len);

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

// A block over the caller's size bytes without copying them, where the
// clipboard can serve them so; its text ends at its first 0 byte or at its
// end. On POSIX the owner process is forked from us: the fork is the copy,
// and the bytes need only stay as they are until set_text() returns. Null
// where the clipboard keeps the block itself (Win32, the in-memory fake) or
// memory ran out: the bytes then go into a block of block_alloc().
ClipBlock *block_over(const void *bytes, size_t size);

// The text of a block from get_text(), where the block is a malloc'd buffer
// of our own with a 0 after its text: that buffer, handed over to
// the caller, who releases it with free(); the block holds nothing
// afterwards. Null where the clipboard's block is not ours to give (Win32,
// the in-memory fake): the text is then copied.
char *block_hand_over(ClipBlock *block);

}  // namespace clip_os

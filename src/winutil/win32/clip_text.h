// The Windows clipboard's text as characters, beside the bytes of
// clip_set_text and clip_get_text: what the dovo command places and reads on
// Windows. Each function opens the clipboard, does its work and closes it
// again; the statuses are clip_set_text's (winutil.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/windows_api.h"

namespace clip_win32 {

// A new movable block with the characters the text's size bytes stand for
// (source_codepage of text_encoding.h, the bytes read in written_in
// otherwise), each lone LF as CR LF, and a terminating 0; null when memory
// ran out.
HGLOBAL unicode_block(const char *text, size_t size, UINT written_in);

// As clip_set_text, and beside the CF_TEXT block the same text as
// CF_UNICODETEXT, its bytes read as by unicode_block.
int set_bytes(const void *bytes, int32_t size, UINT written_in);

// Places the n characters as CF_UNICODETEXT, a 0 added; then, when
// with_ansi, their ANSI form (bytes_in CP_ACP, text_encoding.h) as CF_TEXT,
// which readers of bytes take and Windows would otherwise derive itself.
int set_wide(const wchar_t *w, size_t n, bool with_ansi);

// The clipboard's text in the form it was placed in: its CF_TEXT bytes
// when that format is listed before CF_UNICODETEXT (or alone), its
// characters when CF_UNICODETEXT comes first. Exactly one of bytes and wide
// is a new malloc'd copy, terminated, of length characters.
struct PlacedText {
    char *bytes;
    wchar_t *wide;
    size_t length;
};

// False, with both null, when there is no text to be had (as for
// clip_get_text).
bool get_placed(PlacedText *t);

}  // namespace clip_win32

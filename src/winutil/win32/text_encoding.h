// What the bytes of a text stand for on Windows, and the bytes a text is
// written in: the conversions between a program's bytes and the
// clipboard's characters (UTF-16). Windows only; the tool and the clipboard
// layer share them.
#pragma once

#include <cstddef>

#include "win32/windows_api.h"

namespace win_text {

// The code page the size bytes of a text are read in: UTF-8 when they begin
// with its byte-order mark (*skip is then 3, the mark being no character)
// or are valid UTF-8 and not all ASCII; the written-in code page
// otherwise (*skip 0).
UINT source_codepage(const char *bytes, size_t size, UINT written_in, size_t *skip);

// The number of LFs in the n characters that no CR comes before: each of
// them becomes a line end of the clipboard's, CR LF.
size_t lone_lf_count(const wchar_t *w, size_t n);

// Makes each lone LF of the n characters a CR LF, in place; the buffer has
// room for n + lone_lf_count(w, n) characters.
void expand_lone_lf(wchar_t *w, size_t n);

// The n characters as bytes for a file or pipe: in the ANSI code page when
// every one has an exact form there (no best fit, no default character),
// otherwise, or when utf8 is asked, as UTF-8. A new malloc'd buffer with a
// 0 after its *len_out bytes; null when memory ran out or n is too long.
char *bytes_for_file(const wchar_t *w, size_t n, bool utf8, size_t *len_out);

// The n characters in code page cp as the system converts them by default
// (best fit, the default character where nothing fits): in CP_ACP, the
// form a narrow command line gives them. Malloc'd and terminated as
// bytes_for_file.
char *bytes_in(UINT cp, const wchar_t *w, size_t n, size_t *len_out);

}  // namespace win_text

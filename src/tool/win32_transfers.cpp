#include "win32_transfers.h"

#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "dovo_main.h"
#include "dstr.h"
#include "messages.h"
#include "trace.h"
#include "transfers.h"
#include "win32/clip_text.h"
#include "win32/text_encoding.h"
#include "winutil.h"

namespace {

HANDLE os_handle(FILE *stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(FILE *stream)
{
    DWORD mode;
    return GetConsoleMode(os_handle(stream), &mode) != 0;
}

// A console output code page of UTF-8 asks for UTF-8 everywhere: the
// programs of that console read their input so.
bool utf8_asked() { return GetConsoleOutputCP() == CP_UTF8; }

// What text mode would have made of the bytes: the input ends at a byte 26
// and CR LF is LF. In place; returns the new length.
size_t as_text_mode(char *t, size_t len)
{
    if (const void *z = std::memchr(t, 26, len))
        len = static_cast<size_t>(static_cast<const char *>(z) - t);
    t[len] = 0;
    return drop_cr_before_lf(t, len);
}

// Places a whole source read in binary: UTF-16LE text (its byte-order mark
// first, as Windows PowerShell writes it) as characters alone; any other
// as text-mode bytes, which stand for characters in UTF-8 or else in
// written_in.
int place_source(DStr *s, UINT written_in)
{
    size_t len = static_cast<size_t>(s->length);
    const unsigned char *b = s->data;
    if (len >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        size_t n = (len - 2) / sizeof(wchar_t);  // an odd last byte is no character
        return clip_win32::set_wide(reinterpret_cast<const wchar_t *>(s->data + 2), n, false);
    }
    len = as_text_mode(reinterpret_cast<char *>(s->data), len);
    return clip_win32::set_bytes(s->data, static_cast<int32_t>(len + 1), written_in);
}

// Writes the n characters to a console, in pieces it takes at once and
// never between the two halves of a surrogate pair.
bool write_console(HANDLE console, const wchar_t *w, size_t n)
{
    const size_t kPiece = 8192;
    while (n != 0) {
        size_t piece = n <= kPiece ? n : kPiece;
        if (piece < n && w[piece - 1] >= 0xD800 && w[piece - 1] <= 0xDBFF)
            --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, w, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0)
            return false;
        w += written;
        n -= written;
    }
    return true;
}

// The source's text mode is undone: the whole is read in binary and text
// mode applied afterwards to all but UTF-16.
int copy_source(FILE *f, UINT written_in, FILE *err, const wchar_t *name)
{
    _setmode(_fileno(f), _O_BINARY);
    DStr *s = read_whole(f);
    if (s == nullptr) {
        if (name == nullptr) {
            say_unreadable_stdin(err);
            return DOVO_STDIN_FAILED;
        }
        say_naming(err, say_unreadable_file, name);
        return DOVO_BAD_SOURCE;
    }
    int status = place_source(s, written_in);
    trace::line("copy: %d bytes, status %d", static_cast<int>(s->length), status);
    dstr_destroy(s);
    return status;
}

}  // namespace

void say_naming(FILE *err, void (*say)(FILE *, const char *), const wchar_t *name)
{
    size_t n = std::wcslen(name), len;
    char *shown = is_console(err) ? win_text::bytes_in(GetConsoleOutputCP(), name, n, &len)
                                  : win_text::bytes_for_file(name, n, utf8_asked(), &len);
    say(err, shown != nullptr ? shown : "");
    std::free(shown);
}

// Standard input was written in the console's code page when there is a
// console (GetConsoleCP gives 0 when there is none), else in the ANSI one.
int copy_stdin_wide(FILE *in, FILE *err)
{
    UINT console = GetConsoleCP();
    return copy_source(in, console != 0 ? console : CP_ACP, err, nullptr);
}

int copy_file_wide(const wchar_t *name, FILE *err)
{
    FILE *f = _wfopen(name, L"rb");
    if (f == nullptr) {
        say_naming(err, say_unreadable_file, name);
        return DOVO_BAD_SOURCE;
    }
    int status = copy_source(f, CP_ACP, err, name);
    fclose(f);
    return status;
}

int copy_data_wide(const wchar_t *data)
{
    int status = clip_win32::set_wide(data, std::wcslen(data), true);
    trace::line("copy: %zu characters, status %d", std::wcslen(data), status);
    return status;
}

int print_clipboard_wide(FILE *out, FILE *err)
{
    clip_win32::PlacedText t;
    if (!clip_win32::get_placed(&t)) {
        say_no_clipboard_text(err);
        return DOVO_NO_CLIPBOARD_TEXT;
    }
    if (t.bytes != nullptr)
        return print_text(t.bytes, t.length, out, err);

    if (is_console(out)) {
        fflush(out);
        bool written = write_console(os_handle(out), t.wide, t.length);
        std::free(t.wide);
        if (!written) {
            say_write_failed(err);
            return DOVO_WRITE_FAILED;
        }
        return 0;
    }
    size_t len = 0;
    char *bytes = win_text::bytes_for_file(t.wide, t.length, utf8_asked(), &len);
    std::free(t.wide);
    if (bytes == nullptr) {
        say_no_clipboard_text(err);
        return DOVO_NO_CLIPBOARD_TEXT;
    }
    return print_text(bytes, len, out, err);
}

// The conversions of text_encoding.h, all through the system's own
// MultiByteToWideChar and WideCharToMultiByte.
#include "win32/text_encoding.h"

#include <climits>
#include <cstdlib>

namespace win_text {

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

bool all_ascii(const char *bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

// The n characters in code page cp with the given flags, into a new
// terminated buffer; *used_default (when given) tells whether a character
// had no form there. Null when memory ran out or the text is too long.
char *encode(UINT cp, DWORD flags, const wchar_t *w, size_t n, size_t *len_out, BOOL *used_default)
{
    if (n > INT_MAX)
        return nullptr;
    int wn = static_cast<int>(n);
    int len = n == 0 ? 0 : WideCharToMultiByte(cp, flags, w, wn, nullptr, 0, nullptr, used_default);
    if (n != 0 && len == 0)
        return nullptr;
    char *out = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 1));
    if (out == nullptr)
        return nullptr;
    if (len != 0)
        WideCharToMultiByte(cp, flags, w, wn, out, len, nullptr, used_default);
    out[len] = 0;
    *len_out = static_cast<size_t>(len);
    return out;
}

}  // namespace

UINT source_codepage(const char *bytes, size_t size, UINT written_in, size_t *skip)
{
    *skip = 0;
    if (size >= 3 && bytes[0] == kUtf8Mark[0] && bytes[1] == kUtf8Mark[1] && bytes[2] == kUtf8Mark[2]) {
        *skip = 3;
        return CP_UTF8;
    }
    if (size <= INT_MAX && !all_ascii(bytes, size) &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), nullptr,
                            0) != 0)
        return CP_UTF8;
    return written_in;
}

size_t lone_lf_count(const wchar_t *w, size_t n)
{
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (w[i] == L'\n' && (i == 0 || w[i - 1] != L'\r'))
            ++count;
    }
    return count;
}

void expand_lone_lf(wchar_t *w, size_t n)
{
    size_t to = n + lone_lf_count(w, n);
    // From the end, so that nothing is overwritten before it has moved.
    for (size_t from = n; from-- > 0;) {
        w[--to] = w[from];
        if (w[from] == L'\n' && (from == 0 || w[from - 1] != L'\r'))
            w[--to] = L'\r';
    }
}

char *bytes_for_file(const wchar_t *w, size_t n, bool utf8, size_t *len_out)
{
    // A UTF-8 ANSI code page takes no flags, and every character fits it.
    if (!utf8 && GetACP() != CP_UTF8) {
        BOOL used_default = FALSE;
        char *ansi = encode(CP_ACP, WC_NO_BEST_FIT_CHARS, w, n, len_out, &used_default);
        if (ansi == nullptr || !used_default)
            return ansi;
        std::free(ansi);
    }
    return encode(CP_UTF8, 0, w, n, len_out, nullptr);
}

char *bytes_in(UINT cp, const wchar_t *w, size_t n, size_t *len_out)
{
    return encode(cp, 0, w, n, len_out, nullptr);
}

}  // namespace win_text

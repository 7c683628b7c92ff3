// Formatted construction. The output is not measured beforehand: it is
// formatted into a scratch string whose first size is guessed from the
// format, and formatted again in more room until one attempt is known to
// be whole.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dstr.h"
#include "dstr_format_internal.h"
#include "dstr_internal.h"

namespace {

// Where a reader of the format may stand, as bits: in text, just past the
// '%' that opens a conversion, or in its body (position, flags, width,
// precision, size).
enum : unsigned { kText = 1, kOpened = 2, kBody = 4 };

// The characters of a conversion's body on the formatters the library is
// built with: glibc's and mingw-w64's.
bool in_body(char c)
{
    switch (c) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case '$': case '*': case '.': case '-': case '+': case ' ': case '#': case '\'':
    case 'I': case 'h': case 'l': case 'L': case 'q': case 'j': case 'z': case 't': case 'Z':
        return true;
    default:
        return false;
    }
}

// The formatters part ways at the edges: glibc reads "%Z%" as one
// conversion, mingw-w64 ends "%Z" at the Z and opens another at the '%'.
// Every reading is followed at once, and a format is refused when any of
// them meets an n.
unsigned step(unsigned states, char c, bool *stores)
{
    unsigned next = 0;
    if (states & kText)
        next |= c == '%' ? kOpened : kText;
    if (states & (kOpened | kBody)) {
        if (c == 'n')
            *stores = true;
        else if (in_body(c))
            next |= kBody;
        else if (c == '%' && (states & kBody))
            next |= kText | kOpened;
        else
            next |= kText;  // the conversion character; "%%" is text
    }
    return next;
}

// True when fmt holds an n conversion in any of its forms.
bool stores_count(const char *fmt)
{
    bool stores = false;
    unsigned states = kText;
    for (const char *p = fmt; *p != 0 && !stores; p++) {
        if (states == kText) {  // plain text up to the next '%'
            p = std::strchr(p, '%');
            if (p == nullptr)
                break;
        }
        states = step(states, *p, &stores);
    }
    return stores;
}

}  // namespace

namespace dstr_detail {

DStr *vformat(vformat_fn fn, const char *fmt, va_list ap)
{
    // An n conversion stores through a pointer among the values: a format
    // from elsewhere could make it write anywhere.
    if (fmt == nullptr || stores_count(fmt))
        return nullptr;
    // size is how many characters an attempt may store; the scratch keeps
    // room for them, the formatter's 0 and one byte more.
    int64_t guess = 2 * static_cast<int64_t>(std::strlen(fmt));
    if (guess + 2 > INT32_MAX)
        return nullptr;
    int32_t size = guess < 16 ? 16 : static_cast<int32_t>(guess);
    DStr *scratch = dstr_from_text_min(size + 2, "");
    if (scratch == nullptr) {
        // Short of memory: start as small as can be and let retries grow it.
        scratch = dstr_from_text_min(3, "");
        if (scratch == nullptr)
            return nullptr;
        size = 1;
    }
    for (;;) {
        va_list again;
        va_copy(again, ap);
        int n = fn(reinterpret_cast<char *>(scratch->data), static_cast<size_t>(size) + 1, fmt, again);
        va_end(again);
        // The formatter failed (a character with no encoding in the locale,
        // say): what it stored is not the text asked for.
        if (n < 0) {
            dstr_destroy(scratch);
            return nullptr;
        }
        // Some formatters do not terminate a text they had to cut.
        scratch->data[size] = 0;
        scratch->length = static_cast<int32_t>(std::strlen(reinterpret_cast<char *>(scratch->data)));
        // A text that fills its room cannot be told from a cut one.
        if (scratch->length < size)
            return scratch;
        int64_t next = n > size ? n : 2 * static_cast<int64_t>(size);
        if (next + 2 > INT32_MAX || dstr_reserve(scratch, static_cast<int32_t>(next + 2)) != DSTR_OK) {
            dstr_destroy(scratch);
            return nullptr;
        }
        size = static_cast<int32_t>(next);
    }
}

int vformat_append(vformat_fn fn, DStr *s, const char *fmt, va_list ap)
{
    if (!dstr_detail::fillable(s) || fmt == nullptr)
        return DSTR_ERR;
    // s is touched only by the final append, so the values may point into it.
    DStr *scratch = vformat(fn, fmt, ap);
    if (scratch == nullptr)
        return DSTR_ERR;
    int rc = dstr_append(s, scratch);
    dstr_destroy(scratch);
    return rc;
}

}  // namespace dstr_detail

namespace {

// The library's formatter. vsnprintf is called here by name rather than
// through its address, so that a build with _FORTIFY_SOURCE calls the
// checked variant, as it would anywhere else.
int system_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
    return std::vsnprintf(buf, size, fmt, ap);
}

}  // namespace

extern "C" {

DStr *dstr_vformat(const char *fmt, va_list ap)
{
    return dstr_detail::vformat(system_vsnprintf, fmt, ap);
}

int dstr_vformat_append(DStr *s, const char *fmt, va_list ap)
{
    return dstr_detail::vformat_append(system_vsnprintf, s, fmt, ap);
}

DStr *dstr_format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    DStr *s = dstr_vformat(fmt, ap);
    va_end(ap);
    return s;
}

int dstr_format_append(DStr *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int rc = dstr_vformat_append(s, fmt, ap);
    va_end(ap);
    return rc;
}

}  // extern "C"

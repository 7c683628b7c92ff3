// The formatting loop behind dstr_format and dstr_format_append, with the
// formatter as a parameter so that tests can watch its attempts. Not
// installed.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "dstr.h"

namespace dstr_detail {

// Shaped like vsnprintf: store at most size - 1 characters and a 0 at buf,
// return the full length of the output, or what was stored, or a negative
// value; the loop copes with each.
typedef int (*vformat_fn)(char *buf, size_t size, const char *fmt, va_list ap);

// dstr_format with fn in place of vsnprintf. ap is only copied, never
// consumed, so every attempt sees the same values.
DStr *vformat(vformat_fn fn, const char *fmt, va_list ap);

// dstr_format_append with fn in place of vsnprintf.
int vformat_append(vformat_fn fn, DStr *s, const char *fmt, va_list ap);

}  // namespace dstr_detail

// While the library is being filled in, the targets reach its operations
// through weak references and skip those that are not linked in yet.
#pragma once

#include "dstr.h"

#pragma weak dstr_append
#pragma weak dstr_append_char
#pragma weak dstr_append_text
#pragma weak dstr_append_block
#pragma weak dstr_assign
#pragma weak dstr_assign_mid
#pragma weak dstr_mid
#pragma weak dstr_delete
#pragma weak dstr_compare
#pragma weak dstr_compare_n
#pragma weak dstr_compare_nocase
#pragma weak dstr_compare_nocase_n
#pragma weak dstr_equal
#pragma weak dstr_equal_nocase
#pragma weak dstr_equal_text
#pragma weak dstr_find
#pragma weak dstr_find_last
#pragma weak dstr_find_char
#pragma weak dstr_find_last_char
#pragma weak dstr_find_in_set
#pragma weak dstr_find_not_in_set
#pragma weak dstr_find_last_in_set
#pragma weak dstr_find_last_not_in_set
#pragma weak charset_build
#pragma weak charset_invert
#pragma weak charset_scan_forward
#pragma weak charset_scan_backward
#pragma weak dstr_set_at
#pragma weak dstr_insert
#pragma weak dstr_replace
#pragma weak dstr_insert_fill
#pragma weak dstr_repeat_to
#pragma weak dstr_replace_all
#pragma weak dstr_to_upper
#pragma weak dstr_to_lower
#pragma weak dstr_trim_left
#pragma weak dstr_trim_right
#pragma weak dstr_trim
#pragma weak dstr_format
#pragma weak dstr_format_append

// Lets a caller ask at run time whether a function declared weak above has a definition in the
// program. An undefined weak symbol does not stop the link but resolves to a null address, so the
// test has to come before the call.
template <class F>
inline bool linked(F *fn)
{
    return fn != nullptr;
}

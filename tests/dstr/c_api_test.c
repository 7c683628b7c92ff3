/* The headers as a C program sees them: compiled as C11, calling through
 * the plain C interface. */
#include <string.h>

#include "dstr.h"

int c_api_storage(void);

int c_api_storage(void)
{
    DStr *s = dstr_from_text("c");
    if (s == NULL)
        return 1;
    if (dstr_reserve(s, 20) != DSTR_OK || s->capacity != 32)
        return 2;
    char *t = dstr_to_text(s, '?');
    int same = t != NULL && strcmp(t, "c") == 0;
    dstr_free_text(t);
    if (!same)
        return 3;
    CharSet set = {{0}};
    if (charset_contains(&set, 'a'))
        return 4;
    return dstr_destroy(s) == DSTR_OK ? 0 : 5;
}

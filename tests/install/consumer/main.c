/*
 * Checks an installed copy of the string library from a plain C program, giving each failed check
 * its own exit status.
 */
#include <stdio.h>
#include <string.h>

#include <dstr.h>
#include <dstream.h>
#include <dstrlist.h>

int main(void)
{
    if (strcmp(dstr_version(), DSTR_VERSION_STRING) != 0)
        return 5;
    DStr *s = dstr_from_text("installed");
    if (s == NULL || dstr_reserve(s, 100) != DSTR_OK || s->capacity != 128)
        return 1;
    if (strcmp((const char *)s->data, "installed") != 0)
        return 2;
    /* Cutting at both l's gives "insta", "" and "ed", which join without a separator to "instaed". */
    DStrList *parts = dstr_split(s, 'l');
    DStr *joined = parts ? dstrlist_join(parts, NULL) : NULL;
    int ok = joined != NULL && strcmp((const char *)joined->data, "instaed") == 0;
    dstr_destroy(joined);
    dstrlist_destroy(parts);
    if (!ok)
        return 4;
    printf("%s %s\n", (const char *)s->data, dstr_version());
    return dstr_destroy(s) == DSTR_OK ? 0 : 3;
}

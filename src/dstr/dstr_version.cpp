// The library's version, as built: a program can compare it with the
// DSTR_VERSION_* macros of the headers it was compiled against.
#include "dstr.h"

extern "C" const char *dstr_version(void)
{
    return DSTR_VERSION_STRING;
}

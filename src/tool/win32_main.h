// The dovo command on Windows, on the wide command line: its file names
// and -e data are the characters as typed, whatever the ANSI code page
// holds of them.
#pragma once

#include <cstdio>

// As dovo_main (dovo_main.h), on the wide arguments.
int dovo_wmain(int argc, wchar_t **argv, FILE *in, FILE *out, FILE *err);

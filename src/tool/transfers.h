// The four transfers; each returns the command's exit status.
#pragma once

#include <cstdio>

int copy_stdin(FILE *in, FILE *err);
int copy_file(const char *name, FILE *err);
int copy_data(const char *data);
int print_clipboard(FILE *out, FILE *err);

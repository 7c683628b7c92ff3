// The four transfers; each returns the command's exit status. The paste
// (print_clipboard) has a file of its own, paste_output.*.
#pragma once

#include <cstddef>
#include <cstdio>

#include "dstr.h"
#include "paste_output.h"

int copy_stdin(FILE *in, FILE *err);
int copy_file(const char *name, FILE *err);
int copy_data(const char *data);

// What the transfers are made of, for the Windows entry's own.

#ifdef _WIN32
// The whole stream, or null when memory ran out or the stream failed: a
// read error is not the end of the input, and must not reach the clipboard.
DStr *read_whole(FILE *stream);
#endif

// The four transfers; each returns the command's exit status.
#pragma once

#include <cstddef>
#include <cstdio>

#include "dstr.h"

int copy_stdin(FILE *in, FILE *err);
int copy_file(const char *name, FILE *err);
int copy_data(const char *data);
int print_clipboard(FILE *out, FILE *err);

// What the transfers are made of, for the Windows entry's own.

#ifdef _WIN32
// The whole stream, or null when memory ran out or the stream failed: a
// read error is not the end of the input, and must not reach the clipboard.
DStr *read_whole(FILE *stream);
#endif

// Writes the len bytes of t to out, no line end added, and frees t; the
// status of print_clipboard.
int print_text(char *t, size_t len, FILE *out, FILE *err);

#ifdef _WIN32
// Windows programs leave CR LF line ends on the clipboard, and text-mode
// output turns every LF into CR LF itself: a CR before an LF would come out
// twice. Drops such CRs in place, terminates, and returns the new length.
size_t drop_cr_before_lf(char *t, size_t len);
#endif

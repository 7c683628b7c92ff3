// The transfers on Windows, where the clipboard's text is characters: file
// names and -e data come from the wide command line, copies place the
// characters their bytes stand for beside the bytes, and -p writes a text
// placed as characters in a form that keeps every one. Each returns the
// command's exit status, as the transfers of transfers.h do.
#pragma once

#include <cstddef>
#include <cstdio>

int copy_stdin_wide(FILE *in, FILE *err);
int copy_file_wide(const wchar_t *name, FILE *err);
int copy_data_wide(const wchar_t *data);
int print_clipboard_wide(FILE *out, FILE *err);

// Has say (one of messages.h) write its message on err with the name in
// bytes that show as its characters there: in a console's output code
// page, or as -p writes to a file or pipe.
void say_naming(FILE *err, void (*say)(FILE *, const char *), const wchar_t *name);

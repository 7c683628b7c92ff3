// Everything the command says on standard error.
#pragma once

#include <cstdio>

void write_usage(FILE *err);
void say_no_clipboard_text(FILE *err);
void say_write_failed(FILE *err);
void say_bad_parameter(FILE *err, const char *typed);
void say_unreadable_file(FILE *err, const char *name);
void say_unreadable_stdin(FILE *err);

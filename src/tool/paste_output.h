// The paste: the clipboard's text written to standard output, each kind of
// output in the way that costs least and can be undone where it fails.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes the clipboard's text to out, up to its first 0 byte, no line end
// added; the command's exit status. A paste that fails leaves nothing
// behind: into a regular file the text goes as it arrives, and the file is
// cut back to where it stood when it does not come whole; anywhere else it
// is collected whole first.
int print_clipboard(FILE *out, FILE *err);

// Writes the len bytes of t to out, no line end added, and frees t; the
// status of print_clipboard.
int print_text(char *t, size_t len, FILE *out, FILE *err);

#ifdef _WIN32
// Windows programs leave CR LF line ends on the clipboard, and text-mode
// output turns every LF into CR LF itself: a CR before an LF would come out
// twice. Drops such CRs in place, terminates, and returns the new length.
size_t drop_cr_before_lf(char *t, size_t len);
#endif

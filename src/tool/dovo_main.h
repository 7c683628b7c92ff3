// The dovo command as a function, so the tests run exactly what the
// executable runs, on streams of their choosing.
#pragma once

#include <cstdio>

// Exit statuses besides 0 and the failures of clip_set_text, passed through
// as they are (CLIP_SET_TEXT_NOT_OPENED, CLIP_SET_TEXT_NOT_PLACED of winutil.h).
enum DovoStatus {
    DOVO_NO_CLIPBOARD_TEXT = -36,  // -p: no text could be taken from the clipboard
    DOVO_WRITE_FAILED = -37,       // -p: standard output did not take the text
    DOVO_BAD_SOURCE = -55,         // an unrecognised option, or an unreadable file
    DOVO_STDIN_FAILED = -64,       // standard input could not be read
};

// Runs the command on argv[1] (and argv[2] as the data of a bare -e): in stands
// for standard input, out for standard output, err for standard error.
// Returns the exit status.
int dovo_main(int argc, char **argv, FILE *in, FILE *out, FILE *err);

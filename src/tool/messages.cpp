/*
 * Each message is plain text on the stream given; the exit status is left to the caller.
 */
#include "messages.h"

void write_usage(FILE *err)
{
    fprintf(err, "dovo [-[h|p|e<Data>]|source]\n\n");
    fprintf(err, "\t-h\tHelp\n");
    fprintf(err, "\t-p\tOutput clipboard to stdout\n");
    fprintf(err, "\t-eData\tCopy <Data> to clipboard\n");
    fprintf(err, "\tsource\tRead file \"source\" and copy to clipboard\n");
    // For a file named -a one types ---a: choose_mode drops one dash, sees --a and takes -a.
    fprintf(err, "\t\tPrepend with \"--\" if the filename starts with a \"-\"\n\n");
    fprintf(err, "With no options dovo copies from stdin to clipbaord\n");
}

void say_no_clipboard_text(FILE *err)
{
    fprintf(err, "Failed to access clipboard\n");
}

void say_write_failed(FILE *err)
{
    fprintf(err, "Unable to write stdout\n");
}

void say_bad_parameter(FILE *err, const char *typed)
{
    // For --x this shows both dashes, though choose_mode matched it as -x.
    fprintf(err, "Bad parameter: %s\n", typed);
}

void say_unreadable_file(FILE *err, const char *name)
{
    fprintf(err, "Unable to read file %s\n", name);
}

void say_unreadable_stdin(FILE *err)
{
    fprintf(err, "Unable to read stdin\n");
}

/*
 * Runs the one action the arguments select and gives back its exit status; only the paste receives
 * out.
 */
#include "dovo_main.h"

#include "messages.h"
#include "mode_choice.h"
#include "transfers.h"

int dovo_main(int argc, char **argv, FILE *in, FILE *out, FILE *err)
{
    Mode m = choose_mode(argc, argv, kOptionStarts);
    switch (m.kind) {
    case ModeKind::COPY_STDIN:
        return copy_stdin(in, err);
    case ModeKind::COPY_FILE:
        return copy_file(m.arg, err);
    case ModeKind::COPY_DATA:
        return copy_data(m.arg);
    case ModeKind::PRINT:
        return print_clipboard(out, err);
    case ModeKind::USAGE:
        write_usage(err);
        // Asking for help counts as success, though the text goes to err.
        return 0;
    case ModeKind::BAD_PARAMETER:
        say_bad_parameter(err, m.arg);
        return DOVO_BAD_SOURCE;
    }
    return DOVO_BAD_SOURCE;
}

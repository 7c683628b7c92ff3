// Choosing what a run does from its first argument.
#pragma once

enum class ModeKind {
    COPY_STDIN,     // no argument
    COPY_FILE,      // arg: the file name
    COPY_DATA,      // arg: the data after -e
    PRINT,          // -p
    USAGE,          // -h, -?
    BAD_PARAMETER,  // arg: the argument as typed
};

struct Mode {
    ModeKind kind;
    const char *arg;  // points into argv[1]; null when the mode needs none
};

// Looks at argv[1] only.
Mode choose_mode(int argc, char **argv);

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
    const char *arg;  // points into argv; null when the mode needs none
};

// The characters that introduce an option. On Windows '/' does too, as it
// does for the system's own commands; on POSIX systems it begins an
// absolute path, which names the file to copy.
#ifdef _WIN32
constexpr const char kOptionStarts[] = "-/";
#else
constexpr const char kOptionStarts[] = "-";
#endif

// Looks at argv[1], and at argv[2] only for an -e with nothing after the
// letter: its data is then the next argument, when there is one. An
// argument beginning with one of option_starts is an option.
Mode choose_mode(int argc, char **argv, const char *option_starts);

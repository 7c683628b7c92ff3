#include "mode.h"

Mode choose_mode(int argc, char **argv)
{
    if (argc < 2)
        return {ModeKind::COPY_STDIN, nullptr};
    const char *typed = argv[1];
    const char *a = typed;
    // "--x" reads as "-x"; what still begins with "--" was typed with three
    // and names a file that begins with '-'.
    if (a[0] == '-' && a[1] == '-')
        ++a;
    if (a[0] == '-' && a[1] == '-')
        return {ModeKind::COPY_FILE, a + 1};
    if (a[0] != '-' && a[0] != '/')
        return {ModeKind::COPY_FILE, a};

    switch (a[1]) {
    case 'h':
    case 'H':
    case '?':
        return {ModeKind::USAGE, nullptr};
    case 'p':
    case 'P':
        return {ModeKind::PRINT, nullptr};
    case 'e':
    case 'E':
        return {ModeKind::COPY_DATA, a + 2};
    default:  // another letter, or nothing after the '-' or '/'
        return {ModeKind::BAD_PARAMETER, typed};
    }
}

#include "mode_choice.h"

#include <cstring>

Mode choose_mode(int argc, char **argv, const char *option_starts)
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
    if (a[0] == 0 || std::strchr(option_starts, a[0]) == nullptr)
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
        // `dovo -e "two words"` means the words: the option's value as the
        // next word, as most commands take it.
        if (a[2] == 0 && argc > 2)
            return {ModeKind::COPY_DATA, argv[2]};
        return {ModeKind::COPY_DATA, a + 2};
    default:  // another letter, or nothing after the option character
        return {ModeKind::BAD_PARAMETER, typed};
    }
}

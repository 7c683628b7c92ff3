#include "win32_main.h"

#include "dovo_main.h"
#include "messages.h"
#include "mode_choice.h"
#include "win32_transfers.h"

namespace {

// The mode is chosen on a key of each argument: its ASCII characters as
// they are, every other one as a byte that is no option character and no
// letter. So only an ASCII '-' or '/' starts an option (a full-width
// "－ｐ" names a file, where the ANSI form of the command line made it
// "-p"), and a character of the key stands at the same place as in the
// argument. A Windows command line holds at most 32767 characters.
constexpr char kOther = 0x7F;
char key_buffer[32767 + 2];

// The keys of argv[1] and argv[2] (those the mode is chosen on), in
// key_buffer; keys[i] is null where argv[i] is.
void make_keys(int argc, wchar_t **argv, char *keys[3])
{
    char *k = key_buffer, *last = key_buffer + sizeof key_buffer - 1;
    keys[0] = keys[1] = keys[2] = nullptr;
    for (int i = 1; i < argc && i < 3; ++i) {
        keys[i] = k;
        for (const wchar_t *c = argv[i]; *c != 0 && k < last; ++c)
            *k++ = *c < 0x80 ? static_cast<char>(*c) : kOther;
        *k = 0;
        if (k < last)
            ++k;
    }
}

// The argument's characters from where the mode's pointer into its key
// stands.
const wchar_t *wide_at(const char *at, char *keys[3], wchar_t **argv)
{
    int i = keys[2] != nullptr && at >= keys[2] ? 2 : 1;
    return argv[i] + (at - keys[i]);
}

}  // namespace

int dovo_wmain(int argc, wchar_t **argv, FILE *in, FILE *out, FILE *err)
{
    char *keys[3];
    make_keys(argc, argv, keys);
    Mode m = choose_mode(argc < 3 ? argc : 3, keys, kOptionStarts);
    switch (m.kind) {
    case ModeKind::COPY_STDIN:
        return copy_stdin_wide(in, err);
    case ModeKind::COPY_FILE:
        return copy_file_wide(wide_at(m.arg, keys, argv), err);
    case ModeKind::COPY_DATA:
        return copy_data_wide(wide_at(m.arg, keys, argv));
    case ModeKind::PRINT:
        return print_clipboard_wide(out, err);
    case ModeKind::USAGE:
        write_usage(err);
        return 0;
    case ModeKind::BAD_PARAMETER:
        say_naming(err, say_bad_parameter, argv[1]);
        return DOVO_BAD_SOURCE;
    }
    return DOVO_BAD_SOURCE;
}

// The mode chosen for a command line, under both rule sets: '-' alone
// introducing options (POSIX), and '-' or '/' (Windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "mode_choice.h"

namespace {

const char kPosix[] = "-";
const char kWindows[] = "-/";

// The argument is held as a string of its own because the pointer in Mode leads into the argv of a
// CommandLine that ends with choose().
struct Choice {
    ModeKind kind;
    // Null and empty must stay apart: "-h" gives a null argument, shown as "(none)", while "-e"
    // alone gives an empty one, shown as "".
    std::string arg;  // the mode's argument; "(none)" for a null one
};

Choice choose(const char *option_starts, std::vector<std::string> args)
{
    dovo_test::CommandLine line(std::move(args));
    Mode m = choose_mode(line.argc(), line.argv(), option_starts);
    // The argument must point into the argv given, not into a copy.
    if (m.arg != nullptr) {
        bool inside = false;
        // The search starts at 1, so an argument pointing into the program's name does not count.
        // The upper bound includes the terminating 0 byte: for "-e" alone the empty data can only
        // be the end of that word, argv[1] + 2, which a plain < would reject.
        for (int i = 1; i < line.argc(); ++i)
            inside |= m.arg >= line.argv()[i] && m.arg <= line.argv()[i] + line.word(i).size();
        EXPECT_TRUE(inside) << "the argument is not in argv";
    }
    return {m.kind, m.arg ? m.arg : "(none)"};
}

// Turns a kind into a word so that a failed comparison prints "file" rather than a number. Since
// expect_cases() compares these words, each kind needs one of its own: two kinds that both fell
// through to "?" would pass as equal.
std::string kind_name(ModeKind k)
{
    switch (k) {
    case ModeKind::COPY_STDIN: return "stdin";
    case ModeKind::COPY_FILE: return "file";
    case ModeKind::COPY_DATA: return "data";
    case ModeKind::PRINT: return "print";
    case ModeKind::USAGE: return "usage";
    case ModeKind::BAD_PARAMETER: return "bad";
    }
    return "?";
}

struct Case {
    std::vector<std::string> args;
    ModeKind kind;
    // Null demands that the mode carry no argument; "" demands one that is present but empty.
    const char *arg;
};

void expect_cases(const char *option_starts, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // The words are quoted so that an empty one can be seen in a failure: {"-e", ""} shows as
        // '-e' ''.
        std::string shown;
        for (const auto &a : c.args)
            shown += "'" + a + "' ";
        Choice got = choose(option_starts, c.args);
        EXPECT_EQ(kind_name(got.kind), kind_name(c.kind)) << shown << "with " << option_starts;
        EXPECT_EQ(got.arg, c.arg ? c.arg : "(none)") << shown << "with " << option_starts;
    }
}

using K = ModeKind;

// What both rule sets agree on: '-' options, the "--" rules, and -e taking
// the next argument when nothing follows its letter.
const std::vector<Case> kCommon = {
    {{}, K::COPY_STDIN, nullptr},
    {{"-h"}, K::USAGE, nullptr},
    {{"-?"}, K::USAGE, nullptr},
    {{"-Help"}, K::USAGE, nullptr},
    {{"--help"}, K::USAGE, nullptr},
    {{"-p"}, K::PRINT, nullptr},
    {{"-Pxyz", "more"}, K::PRINT, nullptr},
    {{"--p"}, K::PRINT, nullptr},
    {{"-x"}, K::BAD_PARAMETER, "-x"},
    {{"-"}, K::BAD_PARAMETER, "-"},
    {{"--"}, K::BAD_PARAMETER, "--"},
    {{"--x"}, K::BAD_PARAMETER, "--x"},
    {{"-x", "-p"}, K::BAD_PARAMETER, "-x"},
    {{"---x"}, K::COPY_FILE, "-x"},
    {{"----x"}, K::COPY_FILE, "--x"},
    {{"notes.txt", "b"}, K::COPY_FILE, "notes.txt"},
    {{""}, K::COPY_FILE, ""},
    {{"./x"}, K::COPY_FILE, "./x"},
    {{"-e"}, K::COPY_DATA, ""},
    {{"-eabc"}, K::COPY_DATA, "abc"},
    {{"-eabc", "ignored"}, K::COPY_DATA, "abc"},
    {{"-e", "two words"}, K::COPY_DATA, "two words"},
    {{"-E", "x", "ignored"}, K::COPY_DATA, "x"},
    {{"--e", "after"}, K::COPY_DATA, "after"},
    {{"--eabc", "x"}, K::COPY_DATA, "abc"},
    {{"-e", ""}, K::COPY_DATA, ""},
    {{"-e", "-p"}, K::COPY_DATA, "-p"},
    {{"-e-p"}, K::COPY_DATA, "-p"},
};

}  // namespace

// A case belongs in kCommon only if its result is the same with and without '/' as an introducer,
// since the whole table runs under both.
TEST(ChooseMode, BothRuleSets)
{
    expect_cases(kPosix, kCommon);
    expect_cases(kWindows, kCommon);
}

// On POSIX an argument beginning with '/' is an absolute path.
TEST(ChooseMode, SlashBeginsAPathOnPosix)
{
    // The whole first argument is the file's name, even where its second character is an option
    // letter: "/e" followed by "data" names the file "/e", and "data" is ignored.
    expect_cases(kPosix, {
        {{"/etc/passwd"}, K::COPY_FILE, "/etc/passwd"},
        {{"/home/me/notes.txt", "x"}, K::COPY_FILE, "/home/me/notes.txt"},
        {{"/"}, K::COPY_FILE, "/"},
        {{"/p"}, K::COPY_FILE, "/p"},
        {{"/h"}, K::COPY_FILE, "/h"},
        {{"/?"}, K::COPY_FILE, "/?"},
        {{"/eabc"}, K::COPY_FILE, "/eabc"},
        {{"/e", "data"}, K::COPY_FILE, "/e"},
        {{"/-"}, K::COPY_FILE, "/-"},
    });
}

// On Windows '/' introduces an option like '-'.
TEST(ChooseMode, SlashIntroducesAnOptionOnWindows)
{
    // The character after '/' is taken as the option's letter: "/etc/passwd" is 'e' with the data
    // "tc/passwd", and "/home/me/notes.txt" is 'h', whose remaining characters are ignored.
    expect_cases(kWindows, {
        {{"/etc/passwd"}, K::COPY_DATA, "tc/passwd"},
        {{"/home/me/notes.txt"}, K::USAGE, nullptr},
        {{"/"}, K::BAD_PARAMETER, "/"},
        {{"/x"}, K::BAD_PARAMETER, "/x"},
        {{"/-"}, K::BAD_PARAMETER, "/-"},
        {{"/p"}, K::PRINT, nullptr},
        {{"/H"}, K::USAGE, nullptr},
        {{"/?"}, K::USAGE, nullptr},
        {{"/eabc"}, K::COPY_DATA, "abc"},
        {{"/E", "two words"}, K::COPY_DATA, "two words"},
        {{"--/p"}, K::BAD_PARAMETER, "--/p"},  // "--" steps over a '-' only
    });
}

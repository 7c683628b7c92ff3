// dovo: text between the console and the clipboard. On Windows it starts
// from the wide command line, which holds every character as typed.
#include <cstdio>

#ifdef _WIN32
#include "win32_main.h"

int wmain(int argc, wchar_t **argv)
{
    return dovo_wmain(argc, argv, stdin, stdout, stderr);
}
#else
#include "dovo_main.h"
#include "posix/detach.h"

int main(int argc, char **argv)
{
    posix::end_command(dovo_main(argc, argv, stdin, stdout, stderr));
}
#endif

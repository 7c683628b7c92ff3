// dovo: text between the console and the clipboard.
#include <cstdio>

#include "dovo_main.h"

int main(int argc, char **argv)
{
    return dovo_main(argc, argv, stdin, stdout, stderr);
}

/*
 * Runs a program with its standard output's description made non-blocking,
 * as a program that shares a pipe may leave it.
 *
 *   nonblocking PROGRAM [ARGS...]
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: nonblocking PROGRAM [ARGS...]\n");
        return 2;
    }
    int flags = fcntl(1, F_GETFL);
    if (flags < 0 || fcntl(1, F_SETFL, flags | O_NONBLOCK) != 0) {
        perror("nonblocking");
        return 2;
    }
    execvp(argv[1], argv + 1);
    perror("nonblocking");
    return 127;
}

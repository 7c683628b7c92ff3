/* Runs a command and says the peak resident size it reached (its VmHWM,
 * from wait4) in KiB, on the file descriptor named in the first argument:
 *
 *   peak_rss FD COMMAND [ARGS...]
 *
 * The command is forked from this small process, so the size counts the
 * command alone and not the caller's memory, as it would when a large
 * process such as a script's interpreter starts it. Exits with the
 * command's status. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss FD COMMAND [ARGS...]\n");
        return 2;
    }
    int fd = atoi(argv[1]);
    pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        close(fd);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0)
        return 127;
    dprintf(fd, "%ld\n", ru.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#include "posix/detach.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "posix/poll_soon.h"
#include "trace.h"

#if defined(__SANITIZE_ADDRESS__)
#define DOVO_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOVO_LSAN 1
#endif
#endif
#ifdef DOVO_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace posix {

namespace {

// How long the caller waits for the detached process to be ready.
constexpr int kReadyTimeoutMs = 10000;

// The descriptor the detached process reports on, once the others are gone.
constexpr int kReadyFd = 3;

// Closes the descriptors from first to last (-1: to the end).
void close_range_of(int first, int last)
{
    if (last >= 0 && last < first)
        return;
    unsigned end = last < 0 ? ~0u : static_cast<unsigned>(last);
#if defined(__linux__) && defined(SYS_close_range)
    if (syscall(SYS_close_range, static_cast<unsigned>(first), end, 0u) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536)
        max = 65536;
    for (long fd = first; fd < max && fd <= static_cast<long>(end); ++fd)
        close(static_cast<int>(fd));
}

// Standard input, output and error on /dev/null, ready_fd moved to
// kReadyFd (or the next one when keep_fd is there), keep_fd left where it
// is, everything else closed: a caller waiting for the end of our output (a
// shell's $(...) or a pipe) is not kept waiting by us.
int detach_descriptors(int ready_fd, int keep_fd)
{
    const int ready_at = keep_fd == kReadyFd ? kReadyFd + 1 : kReadyFd;
    // The pipe may sit on 0..2 when the caller had closed them.
    int high = fcntl(ready_fd, F_DUPFD, kReadyFd + 1);
    if (high < 0)
        return -1;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0)
        return -1;
    for (int fd = 0; fd <= 2; ++fd)
        if (null_fd != fd && dup2(null_fd, fd) < 0)
            return -1;
    if (high != ready_at && dup2(high, ready_at) < 0)
        return -1;
    if (keep_fd > ready_at) {
        close_range_of(kReadyFd, ready_at - 1);
        close_range_of(ready_at + 1, keep_fd - 1);
        close_range_of(keep_fd + 1, -1);
    } else {
        close_range_of(ready_at + 1, -1);
    }
    return ready_at;
}

#ifdef __linux__
// The span of the process's argument strings, from /proc/self/stat (its
// fields arg_start and arg_end, the 48th and 49th). False when it cannot
// be read.
bool argument_area(char **start, size_t *size)
{
    char buf[2048];
    int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf - 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    // The name in parentheses may hold spaces and parentheses of its own:
    // the fields that count come after the last ')', from the 3rd on.
    char *p = std::strrchr(buf, ')');
    if (p == nullptr)
        return false;
    unsigned long long fields[2] = {};
    for (int field = 2; field < 49; ++field) {
        p = std::strchr(p + 1, ' ');
        if (p == nullptr)
            return false;
        if (field >= 47)
            fields[field - 47] = std::strtoull(p + 1, nullptr, 10);
    }
    if (fields[0] == 0 || fields[1] <= fields[0])
        return false;
    *start = reinterpret_cast<char *>(static_cast<uintptr_t>(fields[0]));
    *size = static_cast<size_t>(fields[1] - fields[0]);
    return true;
}
#endif

// The argument area that retitle() overwrites: false when it leaves it
// alone. Under an emulator such as valgrind the kernel's argument area is
// the emulator's own: the area is ours only when our argv[0] begins it.
bool own_argument_area(char **area, size_t *size)
{
#ifdef __linux__
    return argument_area(area, size) && *area == program_invocation_name;
#else
    (void)area;
    (void)size;
    return false;
#endif
}

// The detached process outlives the command that started it, and that
// command's arguments, the text of an -e among them, would show in ps and
// /proc/<pid>/cmdline for as long as it serves: the user's text, for every
// user of the machine to read. Nothing the process needs lives there (the
// text it serves is never among them: see overwritten_by_title), so the
// whole argument area is overwritten with a plain title (the program's name
// alone where the area is too small for it), and the thread name (what
// ps -e and top show) is set too.
void retitle()
{
#ifdef __linux__
    static const char kTitle[] = "dovo (clipboard owner)";
    prctl(PR_SET_NAME, "dovo-owner", 0, 0, 0);
    char *area;
    size_t size;
    if (!own_argument_area(&area, &size))
        return;
    const char *title = size > std::strlen(kTitle) ? kTitle : "dovo";
    std::memset(area, 0, size);
    std::memcpy(area, title, std::min(size - 1, std::strlen(title)));
#endif
}

// Ends the detached process without the caller's exit handlers or stdio
// buffers, which belong to the process we were forked from.
[[noreturn]] void finish(int status)
{
#ifdef DOVO_LSAN
    if (__lsan_do_recoverable_leak_check() != 0)
        status = 23;
#endif
    _exit(status);
}

// One byte to fd, which is closed; false when nobody read it.
bool send_ready_byte(int fd)
{
    ssize_t n;
    while ((n = write(fd, "R", 1)) < 0 && errno == EINTR) {
    }
    close(fd);
    return n == 1;
}

[[noreturn]] void run_detached(DetachedFn body, void *parm, int ready_fd, int keep_fd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a vanished server or caller shows as a write error
    retitle();
    trace::before_detach();
    int fd = detach_descriptors(ready_fd, keep_fd);
    if (fd < 0) {
        trace::line("detached: its descriptors could not be set up: %m");
        finish(1);
    }
    finish(body(parm, fd));
}

// The middle process only lets go of the session leader's role: it starts
// the detached process in a session of its own and ends, and the caller
// reaps it at once: a caller that goes on running is left no zombie.
[[noreturn]] void run_middle(DetachedFn body, void *parm, int ready_fd, int keep_fd)
{
    if (setsid() < 0)
        _exit(1);
    pid_t pid = fork();
    if (pid == 0)
        run_detached(body, parm, ready_fd, keep_fd);
    _exit(pid < 0 ? 1 : 0);
}

// Waits up to kReadyTimeoutMs for the ready pipe to have something to
// read: the byte, or end of file. The result of poll().
int wait_readable(int fd)
{
    struct pollfd pfd = {fd, POLLIN, 0};
    int rc;
    while ((rc = poll_soon(&pfd, 1, kReadyTimeoutMs)) < 0 && errno == EINTR) {
    }
    return rc;
}

// Waits for our child pid to end, and lets it go.
void reap(pid_t pid)
{
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool overwritten_by_title(const void *bytes, size_t n)
{
    char *area;
    size_t size;
    if (n == 0 || !own_argument_area(&area, &size))
        return false;
    auto p = reinterpret_cast<uintptr_t>(bytes);
    auto a = reinterpret_cast<uintptr_t>(area);
    return p < a + size && a < p + n;
}

void end_command(int status)
{
#ifdef DOVO_LSAN
    std::exit(status);  // the leak check runs among the exit handlers
#else
    // Measured on the virtual machines dovo is benchmarked on, copies of 1
    // KiB and 1 MiB, 400 to 2,000 interleaved runs: 0.02 to 0.09 ms faster
    // (of 2.4 to 4.8 ms) than exit().
    std::fflush(nullptr);
    _exit(status);
#endif
}

bool report_ready(int fd)
{
    return send_ready_byte(fd);
}

bool spawn_detached(DetachedFn body, void *parm, int keep_fd, Parent parent)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const bool once = parent == Parent::EXITS;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        keep_fd = keep_fd > 2 ? keep_fd : -1;
        if (!once)
            run_middle(body, parm, fds[1], keep_fd);
        // Our child is no session leader: it can start a session itself.
        if (setsid() < 0)
            _exit(1);
        run_detached(body, parm, fds[1], keep_fd);
    }
    close(fds[1]);
    if (pid < 0) {
        trace::line("owner: fork failed: %m");
        close(fds[0]);
        return false;
    }
    if (!once)
        reap(pid);

    // One byte once the detached process is ready; end of file if it gave up.
    bool reported = false;
    int rc = wait_readable(fds[0]);
    if (rc > 0) {
        char byte;
        ssize_t n;
        while ((n = read(fds[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        reported = n == 1;
    }
    trace::line("owner: %s", reported  ? "ready"
                             : rc == 0 ? "not ready in time, given up"
                                       : "gave up before it was ready");
    close(fds[0]);
    if (once && !reported) {
        // Given up, or too slow: it must not take the clipboard after our
        // failure has been reported, nor stay behind as a zombie.
        kill(pid, SIGKILL);
        reap(pid);
    }
    return reported;
}

}  // namespace posix

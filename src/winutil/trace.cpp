#include "trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include "win32/windows_api.h"
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace trace {

namespace {

// Room for the longest line: the stamp, a message, the newline. A line
// goes out in one write, whole beside the lines of other processes.
constexpr size_t kLineMax = 512;

const char *trace_path()
{
    const char *path = std::getenv("DOVO_TRACE");
    return path != nullptr && path[0] != 0 ? path : nullptr;
}

#ifdef _WIN32

// Windows has no owner process: a copy leaves its text with the system.
const char *role()
{
    return "command";
}

size_t stamp(char *buf, size_t size)
{
    SYSTEMTIME t;
    GetSystemTime(&t);
    int n = std::snprintf(buf, size, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ %lu %s: ", t.wYear,
                          t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                          static_cast<unsigned long>(GetCurrentProcessId()), role());
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION &a, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION b;
    return other != nullptr && other != INVALID_HANDLE_VALUE &&
           GetFileType(other) == FILE_TYPE_DISK && GetFileInformationByHandle(other, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

void append(const char *path, const char *bytes, size_t n)
{
    // Opened for appending only: each write goes to the end as one piece.
    HANDLE h =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info;
    bool ours = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                !same_file(info, GetStdHandle(STD_INPUT_HANDLE)) &&
                !same_file(info, GetStdHandle(STD_OUTPUT_HANDLE)) &&
                !same_file(info, GetStdHandle(STD_ERROR_HANDLE));
    DWORD written;
    if (ours)
        WriteFile(h, bytes, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(h);
}

#else

// The owner process names itself "dovo-owner" as it detaches (what ps -e
// shows): that name tells its lines from the command's.
const char *role()
{
#ifdef __linux__
    char name[17] = {};
    if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && std::strcmp(name, "dovo-owner") == 0)
        return "owner";
#endif
    return "command";
}

size_t stamp(char *buf, size_t size)
{
    struct timespec ts;
    struct tm t;
    clock_gettime(CLOCK_REALTIME, &ts);
    gmtime_r(&ts.tv_sec, &t);
    int n =
        std::snprintf(buf, size, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ %ld %s: ", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000,
                      static_cast<long>(getpid()), role());
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// Whether st is the file one of the descriptors first to last is open on.
bool open_on(const struct stat &st, int first, int last)
{
    struct stat other;
    for (int fd = first; fd <= last; ++fd)
        if (fstat(fd, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            return true;
    return false;
}

bool is_standard_stream(const struct stat &st)
{
    return open_on(st, 0, 2);
}

void append(const char *path, const char *bytes, size_t n)
{
    // O_NOFOLLOW: a link put where the trace goes does not lead it into
    // another file. O_NONBLOCK: a FIFO there cannot hold us up.
    int fd = open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !is_standard_stream(st)) {
        while (write(fd, bytes, n) < 0 && errno == EINTR) {
        }
    }
    close(fd);
}

#endif

// Control characters (a newline in a variable's value) would break the
// line, or the terminal the trace is read on.
void flatten(char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f)
            s[i] = '?';
    }
}

}  // namespace

void line(const char *format, ...)
{
    const char *path = trace_path();
    if (path == nullptr)
        return;
    const int saved = errno;
#ifdef _WIN32
    const DWORD saved_win = GetLastError();
#endif
    char buf[kLineMax];
    size_t n = stamp(buf, sizeof buf - 1);
    if (n >= sizeof buf - 1)
        n = 0;
    errno = saved;  // for a message's %m
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(buf + n, sizeof buf - 1 - n, format, ap);
    va_end(ap);
    if (m > 0) {
        size_t len = static_cast<size_t>(m) < sizeof buf - 1 - n ? static_cast<size_t>(m)
                                                                 : sizeof buf - 2 - n;
        flatten(buf + n, len);
        n += len;
    }
    buf[n++] = '\n';
    append(path, buf, n);
#ifdef _WIN32
    SetLastError(saved_win);
#endif
    errno = saved;
}

#ifndef _WIN32
namespace {

// Whether the file path names is open on one of the descriptors first to last.
bool path_open_on(const char *path, int first, int last)
{
    struct stat st;
    return stat(path, &st) == 0 && open_on(st, first, last);
}

}  // namespace
#endif

void keep_out_of(int fd)
{
#ifndef _WIN32
    const char *path = trace_path();
    if (path == nullptr)
        return;
    const int saved = errno;
    if (path_open_on(path, fd, fd))
        unsetenv("DOVO_TRACE");
    errno = saved;
#else
    (void)fd;
#endif
}

void before_detach()
{
#ifndef _WIN32
    const char *path = trace_path();
    if (path == nullptr)
        return;
    const int saved = errno;
    char dir[PATH_MAX];
    char full[PATH_MAX];
    if (path_open_on(path, 0, 2)) {  // a standard stream
        unsetenv("DOVO_TRACE");
    } else if (path[0] != '/') {
        int n = getcwd(dir, sizeof dir) != nullptr
                    ? std::snprintf(full, sizeof full, "%s/%s", dir, path)
                    : -1;
        if (n < 0 || static_cast<size_t>(n) >= sizeof full || setenv("DOVO_TRACE", full, 1) != 0)
            unsetenv("DOVO_TRACE");
    }
    errno = saved;
#endif
}

}  // namespace trace

// The C runtime's mkdir, rmdir and remove, for Windows paths.
#include "path_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace path_os {

namespace {

#ifdef _WIN32

int native_mkdir(const char *path) { return _mkdir(path); }
int native_rmdir(const char *path) { return _rmdir(path); }

Outcome call_native(const char *path, int (*fn)(const char *))
{
    return fn(path) == 0 ? Outcome::done : Outcome::failed;
}

#else

int native_mkdir(const char *path) { return mkdir(path, 0777); }
int native_rmdir(const char *path) { return rmdir(path); }

// A backslash is an ordinary file-name character here, so the call gets a
// copy with slashes; the caller's path keeps its Windows form.
Outcome call_native(const char *path, int (*fn)(const char *))
{
    size_t len = strlen(path);
    char *native = static_cast<char *>(malloc(len + 1));
    if (native == nullptr)
        return Outcome::no_memory;
    for (size_t i = 0; i <= len; ++i)
        native[i] = path[i] == '\\' ? '/' : path[i];
    int rc = fn(native);
    free(native);
    return rc == 0 ? Outcome::done : Outcome::failed;
}

#endif

int native_remove(const char *path) { return remove(path); }

}  // namespace

Outcome make_dir(const char *path) { return call_native(path, native_mkdir); }
Outcome remove_dir(const char *path) { return call_native(path, native_rmdir); }
Outcome delete_file(const char *path) { return call_native(path, native_remove); }

}  // namespace path_os

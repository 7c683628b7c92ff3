// Creating and removing directories and deleting files by dir and name.
#include <cstdlib>

#include "path_platform.h"
#include "winutil.h"

namespace {

// Joins dir and name, makes the call and releases the joined path.
// bad_path stands for every reason the call could not be made (a refused
// character, no name, no memory); failed for a call that failed.
int join_and_call(const char *dir, const char *name, path_os::Call call, int bad_path,
                  int failed)
{
    char *path = path_join(dir, name);
    if (path == nullptr)
        return bad_path;
    path_os::Outcome outcome = call(path);
    free(path);
    if (outcome == path_os::Outcome::no_memory)
        return bad_path;
    return outcome == path_os::Outcome::done ? WINUTIL_OK : failed;
}

}  // namespace

int path_make_dir(const char *dir, const char *name)
{
    return join_and_call(dir, name, path_os::make_dir, PATH_MAKE_DIR_BAD_PATH,
                         PATH_MAKE_DIR_FAILED);
}

int path_remove_dir(const char *dir, const char *name)
{
    return join_and_call(dir, name, path_os::remove_dir, PATH_REMOVE_DIR_BAD_PATH,
                         PATH_REMOVE_DIR_FAILED);
}

int path_delete_file(const char *dir, const char *name)
{
    return join_and_call(dir, name, path_os::delete_file, PATH_DELETE_FILE_BAD_PATH,
                         PATH_DELETE_FILE_FAILED);
}

// The file-system calls behind path_make_dir, path_remove_dir and
// path_delete_file. Each takes a path as path_join builds it (backslash
// separators) and says only whether the call succeeded, never why not.
#pragma once

namespace path_os {

enum class Outcome {
    done,
    failed,     // the call was made and failed
    no_memory,  // the call could not be made
};

using Call = Outcome (*)(const char *path);

// mkdir; on POSIX with mode 0777, left to the umask.
Outcome make_dir(const char *path);

// rmdir: removes an empty directory.
Outcome remove_dir(const char *path);

// remove: deletes a file.
Outcome delete_file(const char *path);

}  // namespace path_os

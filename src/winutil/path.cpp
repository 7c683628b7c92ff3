// Windows-style paths: checking, normalising, joining.
#include <cstdlib>
#include <cstring>

#include "winutil.h"

namespace {

// Characters no Windows path may hold; ':' is dealt with apart, since it
// belongs after a drive letter.
bool refused(char c)
{
    switch (c) {
    case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

char *path_check(const char *path)
{
    if (path == nullptr)
        return nullptr;
    size_t len = strlen(path);
    char *copy = static_cast<char *>(malloc(len + 1));
    if (copy == nullptr)
        return nullptr;
    for (size_t i = 0; i < len; ++i) {
        char c = path[i];
        if ((c == ':' && i != 1) || refused(c)) {
            free(copy);
            return nullptr;
        }
        copy[i] = c == '/' ? '\\' : c;
    }
    copy[len] = '\0';
    return copy;
}

char *path_join(const char *dir, const char *name)
{
    if (name == nullptr)
        return nullptr;
    if (dir == nullptr)
        dir = "";
    size_t dir_len = strlen(dir);
    size_t name_len = strlen(name);
    char *joined = static_cast<char *>(malloc(dir_len + name_len + 2));
    if (joined == nullptr)
        return nullptr;
    memcpy(joined, dir, dir_len);
    size_t at = dir_len;
    if (dir_len > 0 && !is_separator(dir[dir_len - 1]))
        joined[at++] = '\\';
    // name goes in as given: a leading separator makes two in a row.
    memcpy(joined + at, name, name_len + 1);
    // The check runs over the whole result, so a drive colon in name
    // survives only after an empty dir.
    char *checked = path_check(joined);
    free(joined);
    return checked;
}

char *path_join_lower(const char *dir, const char *name)
{
    char *path = path_join(dir, name);
    if (path == nullptr)
        return nullptr;
    // ASCII letters only, whatever the locale says.
    for (char *p = path; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    return path;
}

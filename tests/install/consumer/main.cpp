// The installed headers from C++: the same C interface, no C++ layer.
#include <cstdio>
#include <cstring>
#include <string>

#include <dstr.h>
#include <dstream.h>
#include <dstrlist.h>

int main()
{
    if (std::strcmp(dstr_version(), DSTR_VERSION_STRING) != 0)
        return 5;
    std::string word = "installed";
    DStr view = dstr_view(word.data(), static_cast<int32_t>(word.size()));
    // Starts empty, so after the append the string must equal the view exactly.
    DStr *s = dstr_format("%s", "");
    if (s == nullptr || dstr_append(s, &view) != DSTR_OK || dstr_equal(s, &view) != 1)
        return 1;
    DStrList *parts = dstr_split(s, 'l');
    // The empty piece between the two l's counts too: "insta", "", "ed". The count is read before
    // the list is destroyed.
    int ok = parts != nullptr && parts->count == 3;
    dstrlist_destroy(parts);
    if (!ok)
        return 2;
    std::printf("%s %s\n", reinterpret_cast<const char *>(s->data), dstr_version());
    return dstr_destroy(s) == DSTR_OK ? 0 : 3;
}

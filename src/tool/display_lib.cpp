/*
 * Fills a table of function pointers from a shared library, all or nothing.
 */
#include "display_lib.h"

#include <dlfcn.h>

#include "trace.h"

bool open_display_lib(const char *soname, const char *const *names, void **slots, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        slots[i] = nullptr;
    void *lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        trace::line("loader: cannot load %s: %s", soname, dlerror());
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // Drops any older error, so that the dlerror() below tells of this lookup alone.
        dlerror();
        slots[i] = dlsym(lib, names[i]);
        if (slots[i] == nullptr) {
            const char *why = dlerror();
            trace::line("loader: %s has no %s: %s", soname, names[i], why != nullptr ? why : "null");
            for (size_t j = 0; j <= i; ++j)
                slots[j] = nullptr;
            dlclose(lib);
            return false;
        }
    }
    // lib stays open, its handle dropped: closing it could leave the slots dangling.
    return true;
}

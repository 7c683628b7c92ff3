// A display library the dovo executable loads only when a session needs
// it. One program serves X11 and Wayland sessions, and linking both
// libraries made every run load both: libxcb brings libXau, libXdmcp,
// libbsd and libmd, libwayland-client brings libffi, and loading them cost
// an X11 run some 0.25 ms of Wayland libraries and a Wayland run some
// 0.55 ms of X11 ones, most of what a small copy takes beyond its floor.
//
// The libraries stay the system's shared ones, found by their soname
// through the dynamic loader's own search exactly as a NEEDED entry would
// be, so that a security fix to them reaches dovo with the system's
// update. Only the executable does this: winutil calls the libraries
// directly, and its other users (the tests, programs built on it) link
// them as usual. xcb_loader.cpp and wayland_loader.cpp define, hidden in
// the executable, each function of theirs winutil calls, which calls
// through the table filled here; the linker takes those in place of the
// libraries', so dovo links neither.
#pragma once

#include <pthread.h>

#include <cstddef>

// Opens soname (RTLD_NOW | RTLD_LOCAL) and looks up each of the count
// names into slots. True when all are found; false, the slots all null and
// the library closed again, when it cannot be loaded or lacks a name,
// which the trace tells with dlerror()'s reason. A layer whose library is
// missing then finds its display system unreachable.
bool open_display_lib(const char *soname, const char *const *names, void **slots, size_t count);

// A library's table, loaded once, by the first call of any of its
// functions, whichever thread makes it. Names gives the library's kSoname,
// its kNames and their kCount.
template <typename Names>
struct DisplayLib {
    // The library's own symbol i, null when the library could not be loaded.
    static void *slot(unsigned i)
    {
        pthread_once(&once, load);
        return slots[i];
    }

private:
    static void load() { open_display_lib(Names::kSoname, Names::kNames, slots, Names::kCount); }
    static inline pthread_once_t once = PTHREAD_ONCE_INIT;
    static inline void *slots[Names::kCount];
};

// DISPLAY_LIB_FN(name): the library's own function name, through Lib (a
// DisplayLib), null without the library. For the lists of functions,
// X(return type, name, parameters, arguments): the enumerator I_name, the
// name's string, and the function itself, which calls the library's or,
// without the library, does nothing and gives a zero.
#define DISPLAY_LIB_FN(name) reinterpret_cast<decltype(&name)>(Lib::slot(I_##name))
#define DISPLAY_LIB_INDEX(ret, name, params, args) I_##name,
#define DISPLAY_LIB_NAME(ret, name, params, args) #name,
#define DISPLAY_LIB_FORWARD(ret, name, params, args)                       \
    ret name params                                                        \
    {                                                                      \
        using R = ret;                                                     \
        auto *fn = DISPLAY_LIB_FN(name);                                   \
        return fn != nullptr ? fn args : R();                              \
    }

// The executable's loader of the display libraries: a library that cannot
// be loaded, or lacks a function, leaves every slot null (each function
// then acts as if the display could not be reached) and the trace says
// why; one that has them all fills every slot with its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display_lib.h"

namespace {

struct TraceFile {
    std::string path;
    TraceFile()
    {
        char name[] = "/tmp/dovo-display-lib-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        path = name;
        setenv("DOVO_TRACE", name, 1);
    }
    ~TraceFile()
    {
        unsetenv("DOVO_TRACE");
        unlink(path.c_str());
    }
    std::string text() const
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(DisplayLib, FailsWholeAndSaysWhy)
{
    struct Case {
        const char *soname;
        std::vector<const char *> names;
        const char *traced;  // what the trace's line names
    };
    const Case cases[] = {
        {"libdovo-no-such-library.so.0", {"strlen"}, "cannot load libdovo-no-such-library.so.0: "},
        {"libc.so.6", {"strlen", "dovo_no_such_function", "memcpy"},
         "libc.so.6 has no dovo_no_such_function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.soname);
        TraceFile trace;
        std::vector<void *> slots(c.names.size(), &trace);  // not null before
        EXPECT_FALSE(open_display_lib(c.soname, c.names.data(), slots.data(), slots.size()));
        for (void *s : slots)
            EXPECT_EQ(s, nullptr);
        EXPECT_NE(trace.text().find(c.traced), std::string::npos) << trace.text();
    }
}

TEST(DisplayLib, FillsEverySlotWithTheLibrarysOwn)
{
    const char *names[] = {"strlen", "memcpy"};
    void *slots[2] = {};
    ASSERT_TRUE(open_display_lib("libc.so.6", names, slots, 2));
    void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(slots[0], dlsym(libc, "strlen"));
    EXPECT_EQ(slots[1], dlsym(libc, "memcpy"));
    dlclose(libc);
    EXPECT_EQ(reinterpret_cast<size_t (*)(const char *)>(slots[0])("hello"), 5u);
}

}  // namespace

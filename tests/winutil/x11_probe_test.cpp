// The probe reads the plain display names itself, so that it can connect
// before libxcb is loaded; xcb's own reading still decides where it goes,
// and must agree for every name the probe takes.
#include <gtest/gtest.h>
#include <netdb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

#include "x11/x11_probe.h"

namespace {

using x11::plain_display;

struct Taken {
    const char *name;
    const char *host;
    int number;
};

TEST(ProbePlainDisplay, AgreesWithXcbOnEveryNameItTakes)
{
    const Taken taken[] = {
        {":0", "", 0},
        {":12", "", 12},
        {":7.1", "", 7},
        {":07", "", 7},
        {":999999.0", "", 999999},
        {"unix:3", "unix", 3},
        {"unix:3.2", "unix", 3},
        {"localhost:10", "localhost", 10},
        {"localhost:10.0", "localhost", 10},
        {"127.0.0.1:5", "127.0.0.1", 5},
        {"my-host_1.example.org:0", "my-host_1.example.org", 0},
    };
    for (const Taken &t : taken) {
        SCOPED_TRACE(t.name);
        char host[NI_MAXHOST];
        int n = -1;
        ASSERT_TRUE(plain_display(t.name, host, sizeof host, &n));
        EXPECT_STREQ(host, t.host);
        EXPECT_EQ(n, t.number);
        char *xcb_host = nullptr;
        int xcb_n = -1;
        ASSERT_TRUE(xcb_parse_display(t.name, &xcb_host, &xcb_n, nullptr));
        EXPECT_STREQ(host, xcb_host);
        EXPECT_EQ(n, xcb_n);
        std::free(xcb_host);
    }
}

// Every other form is xcb's alone: the probe connects only once the
// library has read it (or gives UNKNOWN, as for the names with a '/').
TEST(ProbePlainDisplay, LeavesEveryOtherFormToXcb)
{
    const char *const left[] = {
        "", "0", "host", ":", ":x", ":0.", ":0.x", ":1a", ":0.1.2", ": 1", ":+1", ":-1",
        ":1234567",          // more digits than a display number has
        "host::0", "::0",    // DECnet
        "[::1]:0", "::1:0",  // IPv6 addresses
        "tcp/localhost:0", "unix/:0", "/tmp/launch-x/org.x:0", "host name:0", "h%st:0",
    };
    for (const char *name : left) {
        SCOPED_TRACE(name);
        char host[NI_MAXHOST] = "untouched";
        int n = -1;
        EXPECT_FALSE(plain_display(name, host, sizeof host, &n));
        EXPECT_STREQ(host, "untouched");
        EXPECT_EQ(n, -1);
    }
    // A host longer than the room given is left too.
    const std::string longer = std::string(NI_MAXHOST, 'h') + ":0";
    char host[NI_MAXHOST];
    int n = -1;
    EXPECT_FALSE(plain_display(longer.c_str(), host, sizeof host, &n));
    char small[4];
    EXPECT_FALSE(plain_display("abcd:0", small, sizeof small, &n));
    EXPECT_TRUE(plain_display("abc:0", small, sizeof small, &n));
    EXPECT_STREQ(small, "abc");
}

}  // namespace

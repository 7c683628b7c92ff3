// The path functions against a model of their rules, with allocation
// failures. The file-system calls go to a stand-in that records the path
// it was given and answers as the input says, so that no input can reach
// the real file system.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "path_platform.h"
#include "winutil.h"

namespace {

using namespace dovo_fuzz;

// What the stand-in for the file-system calls saw and answers.
struct Calls {
    int made = 0;
    std::string path;
    path_os::Outcome answer = path_os::Outcome::done;
};
Calls g_calls;

path_os::Outcome record(const char *path)
{
    ++g_calls.made;
    g_calls.path = path;
    return g_calls.answer;
}

bool refused(unsigned char c, size_t i)
{
    return (c == ':' && i != 1) || std::strchr("*?\"<>|", c) != nullptr;
}

// path_check in the model: the normalised copy, or nothing.
std::optional<std::string> m_check(const std::string &p)
{
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (refused(c, i))
            return std::nullopt;
        out += c == '/' ? '\\' : static_cast<char>(c);
    }
    return out;
}

std::optional<std::string> m_join(const std::optional<std::string> &dir,
                                  const std::optional<std::string> &name)
{
    if (!name)
        return std::nullopt;
    std::string d = dir.value_or("");
    if (!d.empty() && d.back() != '\\' && d.back() != '/')
        d += '\\';
    return m_check(d + *name);
}

std::optional<std::string> pick_text(FuzzedDataProvider &in)
{
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0)
        return std::nullopt;
    std::string t = in.ConsumeRandomLengthString(80);
    return t.substr(0, std::strlen(t.c_str()));
}

const char *ptr(const std::optional<std::string> &t) { return t ? t->c_str() : nullptr; }

// A returned path against the model: null only when it must be or when
// memory ran out.
void check_path(const char *op, char *got, const std::optional<std::string> &want, bool fired)
{
    if (!want) {
        FUZZ_CHECK(got == nullptr, "%s gave \"%s\" for a path it must refuse", op, shown(got).c_str());
        return;
    }
    if (got == nullptr) {
        FUZZ_CHECK(fired, "%s refused \"%s\"", op, shown(*want).c_str());
        return;
    }
    FUZZ_CHECK(*want == got, "%s gave \"%s\", model \"%s\"", op, shown(got).c_str(),
               shown(*want).c_str());
    free(got);
}

}  // namespace

// The stand-in for the platform calls behind path_make_dir,
// path_remove_dir and path_delete_file.
namespace path_os {
Outcome make_dir(const char *path) { return record(path); }
Outcome remove_dir(const char *path) { return record(path); }
Outcome delete_file(const char *path) { return record(path); }
}  // namespace path_os

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    while (in.remaining_bytes() > 0) {
        int op = in.ConsumeIntegralInRange<int>(0, 5);
        std::optional<std::string> dir = pick_text(in), name = pick_text(in);
        Fault fault(in);
        if (op <= 2) {
            std::optional<std::string> want =
                op == 0 ? (name ? m_check(*name) : std::nullopt) : m_join(dir, name);
            if (op == 2 && want)
                for (char &c : *want)
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
            fault.arm();
            char *got = op == 0 ? path_check(ptr(name))
                        : op == 1 ? path_join(ptr(dir), ptr(name))
                                  : path_join_lower(ptr(dir), ptr(name));
            bool fired = fault.disarm();
            static const char *names[] = {"path_check", "path_join", "path_join_lower"};
            check_path(names[op], got, want, fired);
            continue;
        }
        // The file-system functions: the joined path reaches the call, and
        // the call's outcome becomes the status.
        static const int errors[3][2] = {{PATH_MAKE_DIR_BAD_PATH, PATH_MAKE_DIR_FAILED},
                                         {PATH_REMOVE_DIR_BAD_PATH, PATH_REMOVE_DIR_FAILED},
                                         {PATH_DELETE_FILE_BAD_PATH, PATH_DELETE_FILE_FAILED}};
        static const char *names[] = {"path_make_dir", "path_remove_dir", "path_delete_file"};
        int k = op - 3;
        int answer = in.ConsumeIntegralInRange<int>(0, 2);
        g_calls = Calls{};
        g_calls.answer = static_cast<path_os::Outcome>(answer);
        std::optional<std::string> joined = m_join(dir, name);
        fault.arm();
        int rc = k == 0 ? path_make_dir(ptr(dir), ptr(name))
                 : k == 1 ? path_remove_dir(ptr(dir), ptr(name))
                          : path_delete_file(ptr(dir), ptr(name));
        bool fired = fault.disarm();
        if (!joined) {
            FUZZ_CHECK(rc == errors[k][0] && g_calls.made == 0,
                       "%s of a refused path: %d, %d calls", names[k], rc, g_calls.made);
        } else if (g_calls.made == 0) {
            FUZZ_CHECK(fired && rc == errors[k][0], "%s made no call: %d", names[k], rc);
        } else {
            FUZZ_CHECK(g_calls.made == 1 && g_calls.path == *joined,
                       "%s called with \"%s\", model \"%s\"", names[k], shown(g_calls.path).c_str(),
                       shown(*joined).c_str());
            int want = g_calls.answer == path_os::Outcome::done     ? 0
                       : g_calls.answer == path_os::Outcome::failed ? errors[k][1]
                                                                    : errors[k][0];
            FUZZ_CHECK(rc == want, "%s: %d, model %d", names[k], rc, want);
        }
    }
    return 0;
}

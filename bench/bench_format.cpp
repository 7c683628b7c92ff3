// Formatting a typical log record into a new string.
#include <absl/strings/str_format.h>
#include <glib.h>

#include <string>

#include "fixture.h"

namespace {

using namespace bench;

// Formats one fixed record of 79 bytes in several ways and compares the text with what snprintf
// produces. Format and values are macros, so each call receives the same literal format and the
// same argument list. The rows hand a callable to verified(), and its keep flag decides whether
// the callable returns the text or an empty string. The limit formats into a stack buffer and
// builds a string only when the text is kept.
#define RECORD_FORMAT "%s %-10s %6d %08x %9.3f ms %s\n"
// The order and types must match the format. The widths show in the output: "worker-17" gets one
// trailing space, 4711 two leading ones, and 12.345 three.
#define RECORD_VALUES "2024-05-17T09:41:27Z", "worker-17", 4711, 0xdeadbeefu, 12.345, \
                      "request completed"

const std::string &expected()
{
    static const std::string s = [] {
        char buf[256];
        // snprintf returns the length without the terminator. It equals the bytes stored only
        // while the record is shorter than the 256-byte buffer.
        int n = std::snprintf(buf, sizeof buf, RECORD_FORMAT, RECORD_VALUES);
        return std::string(buf, static_cast<size_t>(n));
    }();
    return s;
}

void register_all()
{
    // Takes the size from the reference text, which is therefore already built during
    // registration.
    const Size record{"record", expected().size()};
    add("format.record", record, Role::dovo, "dstr_format", [](benchmark::State &st) {
        verified(st, expected(), [](bool keep) {
            Owned s(dstr_format(RECORD_FORMAT, RECORD_VALUES));
            // A null result becomes an empty string, which cannot equal the expected record.
            return keep && s.get() != nullptr ? str(s.get()) : std::string();
        });
    });
    add("format.record", record, Role::peer, "snprintf+std::string", [](benchmark::State &st) {
        verified(st, expected(), [](bool keep) {
            char buf[256];
            int n = std::snprintf(buf, sizeof buf, RECORD_FORMAT, RECORD_VALUES);
            std::string s(buf, static_cast<size_t>(n));
            benchmark::DoNotOptimize(s.data());
            return keep ? s : std::string();
        });
    });
    add("format.record", record, Role::peer, "absl::StrFormat", [](benchmark::State &st) {
        verified(st, expected(), [](bool keep) {
            std::string s = absl::StrFormat(RECORD_FORMAT, RECORD_VALUES);
            benchmark::DoNotOptimize(s.data());
            return keep ? s : std::string();
        });
    });
    add("format.record", record, Role::peer, "g_string_printf", [](benchmark::State &st) {
        verified(st, expected(), [](bool keep) {
            GString *g = g_string_new(nullptr);
            g_string_printf(g, RECORD_FORMAT, RECORD_VALUES);
            // The text is copied out before the GString that owns it is freed.
            std::string s = keep ? std::string(g->str, g->len) : std::string();
            g_string_free(g, TRUE);
            return s;
        });
    });
    // The formatter alone, into a buffer on the stack.
    add("format.record", record, Role::limit, "snprintf", [](benchmark::State &st) {
        verified(st, expected(), [](bool keep) {
            char buf[256];
            int n = std::snprintf(buf, sizeof buf, RECORD_FORMAT, RECORD_VALUES);
            // Without this the formatted buffer would be unused whenever keep is false.
            benchmark::DoNotOptimize(buf);
            return keep ? std::string(buf, static_cast<size_t>(n)) : std::string();
        });
    });
}

const bool registered = (register_all(), true);

}  // namespace

// The command line: the mode chosen for the first argument, and the status,
// messages, output and clipboard of a whole run of the command's own logic
// on the in-memory clipboard. The input also gives a second argument (the
// data of a bare -e) and chooses standard input (bytes,
// or a stream that fails), whether standard output takes the text, what the
// clipboard holds and how it misbehaves, and allocation failures. File names
// are looked up in a private directory of a few files; names with a '/' are
// only given to the mode choice.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "clip_memory.h"
#include "dovo_main.h"
#include "dovo_usage.h"
#include "fuzz_support.h"
#include "mode_choice.h"
#include "winutil.h"

namespace {

using namespace dovo_fuzz;

// The files of the private directory; "d" is a directory.
const std::map<std::string, std::string> kFiles = {
    {"a", "text of a\n"}, {"-x", "dash x"}, {"--y", "two dashes"}, {"e", ""},
    {"z", std::string("ab\0cd", 5)}, {"-", "just a dash"}, {"P", "capital"},
};

std::string g_dir;  // the private directory
int g_home = -1;    // where the fuzzer runs; restored after every run

void remove_dir()
{
    for (const auto &f : kFiles)
        unlink((g_dir + "/" + f.first).c_str());
    rmdir((g_dir + "/d").c_str());
    rmdir(g_dir.c_str());
}

// What the mode choice must give: the mode, and where its argument starts:
// in which argument, and at which byte of it.
struct MMode {
    ModeKind kind;
    int argi = 1;
    size_t at = 0;
};

bool takes_arg(ModeKind k)
{
    return k == ModeKind::COPY_FILE || k == ModeKind::COPY_DATA || k == ModeKind::BAD_PARAMETER;
}

MMode m_mode(int argc, const std::string &typed, bool slash_options)
{
    if (argc < 2)
        return {ModeKind::COPY_STDIN};
    size_t a = typed.compare(0, 2, "--") == 0 ? 1 : 0;
    if (typed.compare(a, 2, "--") == 0)
        return {ModeKind::COPY_FILE, 1, a + 1};
    if (a < typed.size() && (typed[a] == '-' || (slash_options && typed[a] == '/'))) {
        char letter = a + 1 < typed.size() ? typed[a + 1] : '\0';
        switch (letter) {
        case 'h': case 'H': case '?': return {ModeKind::USAGE};
        case 'p': case 'P': return {ModeKind::PRINT};
        case 'e': case 'E':
            if (a + 2 == typed.size() && argc > 2)
                return {ModeKind::COPY_DATA, 2, 0};
            return {ModeKind::COPY_DATA, 1, a + 2};
        default: return {ModeKind::BAD_PARAMETER, 1, 0};
        }
    }
    return {ModeKind::COPY_FILE, 1, a};
}

// An argument: raw bytes, often after one of the prefixes that matter.
std::string pick_argument(FuzzedDataProvider &in)
{
    static const char *prefixes[] = {"", "-", "--", "---", "/", "-e", "--e", "/E", "-p", "-h", "----"};
    std::string a = prefixes[in.ConsumeIntegralInRange<int>(0, 10)];
    if (in.ConsumeBool()) {
        static const char *names[] = {"a", "-x", "--y", "e", "z", "d", "-", "P", "missing", ".", ".."};
        a += names[in.ConsumeIntegralInRange<int>(0, 10)];
    } else {
        a += in.ConsumeRandomLengthString(40);
    }
    return a.substr(0, strlen(a.c_str()));
}

struct Clipboard {
    bool held = false;  // there is a block
    std::string block;
    bool other = false, fail_alloc = false, fail_lock = false, refuse = false, fail_get = false;
};

// The clipboard's text as a reader sees it: up to its first 0 byte.
std::string text_of(const std::string &block) { return block.substr(0, strlen(block.c_str())); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/dovo-fuzz-cmdline-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        abort();
    g_dir = tmpl;
    for (const auto &f : kFiles) {
        FILE *fp = fopen((g_dir + "/" + f.first).c_str(), "w");
        if (fp == nullptr)
            abort();
        fwrite(f.second.data(), 1, f.second.size(), fp);
        fclose(fp);
    }
    mkdir((g_dir + "/d").c_str(), 0700);
    g_home = open(".", O_RDONLY | O_DIRECTORY);
    if (g_home < 0)
        abort();
    atexit(remove_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    int argc = in.ConsumeIntegralInRange<int>(1, 3);
    std::string typed = pick_argument(in);
    std::string extra = pick_argument(in);
    std::string prog = "dovo";
    char *argv[] = {&prog[0], &typed[0], &extra[0], nullptr};
    argv[argc] = nullptr;

    // The mode choice alone, under both rule sets: '/' introduces an option
    // on Windows only.
    for (bool slash_options : {false, true}) {
        MMode want = m_mode(argc, typed, slash_options);
        Mode mode = choose_mode(argc, argv, slash_options ? "-/" : "-");
        FUZZ_CHECK(mode.kind == want.kind, "mode %d for \"%s\" (argc %d, '/' %s), model %d",
                   static_cast<int>(mode.kind), shown(typed).c_str(), argc,
                   slash_options ? "options" : "paths", static_cast<int>(want.kind));
        if (takes_arg(want.kind))
            FUZZ_CHECK(mode.arg == argv[want.argi] + want.at,
                       "mode argument of \"%s\" (argc %d, '/' %s), model argument %d at %zu",
                       shown(typed).c_str(), argc, slash_options ? "options" : "paths", want.argi,
                       want.at);
    }

    // The run, under the rules of the platform built for.
    MMode want_mode = m_mode(argc, typed, strchr(kOptionStarts, '/') != nullptr);
    bool has_arg = takes_arg(want_mode.kind);
    const std::string &arg = want_mode.argi == 1 ? typed : extra;
    std::string name = has_arg ? arg.substr(want_mode.at) : "";
    if (want_mode.kind == ModeKind::COPY_FILE && name.find('/') != std::string::npos)
        return 0;  // outside the private directory

    // The world of the run.
    Clipboard clip;
    int preset = in.ConsumeIntegralInRange<int>(0, 3);
    if (preset >= 1) {
        clip.held = true;
        clip.block = in.ConsumeRandomLengthString(60);
        if (preset == 2)
            clip.block += '\0';
    }
    uint8_t faults = in.ConsumeIntegral<uint8_t>();
    if ((faults & 0x80) != 0) {
        clip.other = faults & 1;
        clip.fail_alloc = faults & 2;
        clip.fail_lock = faults & 4;
        clip.refuse = faults & 8;
        clip.fail_get = faults & 16;
    }
    int in_kind = in.ConsumeIntegralInRange<int>(0, 7);  // 0: a stream that fails
    std::string input = in.ConsumeRandomLengthString(300);
    bool full_out = in.ConsumeIntegralInRange<int>(0, 5) == 0;

    clip_memory::reset();
    if (clip.held)
        clip_memory::preload(clip.block);
    clip_memory::set_held_by_other(clip.other);
    clip_memory::set_fail_alloc(clip.fail_alloc);
    clip_memory::set_fail_lock(clip.fail_lock);
    clip_memory::set_refuse_data(clip.refuse);
    clip_memory::set_fail_get(clip.fail_get);

    FILE *fin = in_kind == 0       ? fopen("/dev/null", "w")
                : input.empty()    ? fopen("/dev/null", "r")
                                   : fmemopen(&input[0], input.size(), "r");
    char *out_buf = nullptr, *err_buf = nullptr;
    size_t out_len = 0, err_len = 0;
    FILE *fout = full_out ? fopen("/dev/full", "w") : open_memstream(&out_buf, &out_len);
    FILE *ferr = open_memstream(&err_buf, &err_len);
    if (fin == nullptr || fout == nullptr || ferr == nullptr)
        abort();

    Fault fault(in);
    if (chdir(g_dir.c_str()) != 0)
        abort();
    fault.arm();
    int rc = dovo_main(argc, argv, fin, fout, ferr);
    bool fired = fault.disarm();
    if (fchdir(g_home) != 0)
        abort();

    fclose(fin);
    fclose(fout);
    fclose(ferr);
    std::string out = full_out ? std::string() : std::string(out_buf, out_len);
    std::string err(err_buf, err_len);
    free(out_buf);
    free(err_buf);

    // The bracket and the blocks.
    FUZZ_CHECK(!clip_memory::is_open() && clip_memory::opens() == clip_memory::closes(),
               "the clipboard was left open (%d opens, %d closes)", clip_memory::opens(),
               clip_memory::closes());
    FUZZ_CHECK(clip_memory::locks_held() == 0, "%d locks left", clip_memory::locks_held());
    FUZZ_CHECK(clip_memory::loose_blocks() == 0, "%d blocks leaked", clip_memory::loose_blocks());

    // The model of the run. A source copied places its text (its bytes up
    // to the first 0) and a 0.
    int want = 0;
    std::string want_err, want_out;
    bool copies = false, source_ok = true;
    std::string bytes;
    switch (want_mode.kind) {
    case ModeKind::USAGE:
        want_err = kUsageText;
        break;
    case ModeKind::BAD_PARAMETER:
        want_err = "Bad parameter: " + typed + "\n";
        want = -55;
        break;
    case ModeKind::PRINT:
        if (clip.other || !clip.held || clip.fail_get || clip.fail_lock) {
            want_err = "Failed to access clipboard\n";
            want = -36;
        } else if (full_out && !text_of(clip.block).empty()) {
            want_err = "Unable to write stdout\n";
            want = -37;
        } else {
            want_out = text_of(clip.block);
        }
        break;
    case ModeKind::COPY_DATA:
        copies = true;
        bytes = name;
        break;
    case ModeKind::COPY_STDIN:
        copies = true;
        bytes = input;
        if (in_kind == 0) {
            source_ok = false;
            want_err = "Unable to read stdin\n";
            want = -64;
        }
        break;
    case ModeKind::COPY_FILE: {
        copies = true;
        auto f = kFiles.find(name);
        if (f == kFiles.end()) {
            source_ok = false;
            want_err = "Unable to read file " + name + "\n";
            want = -55;
        } else {
            bytes = f->second;
        }
        break;
    }
    }
    Clipboard after = clip;
    if (copies && source_ok) {
        if (clip.other) {
            want = CLIP_SET_TEXT_NOT_OPENED;
        } else if (clip.fail_alloc || clip.fail_lock || clip.refuse) {
            want = CLIP_SET_TEXT_NOT_PLACED;
            after.held = false;
        } else {
            after.held = true;
            after.block = bytes.substr(0, bytes.find('\0')) + '\0';
        }
    }

    bool now_held = clip_memory::has_text();
    std::string now_block = clip_memory::block_bytes();
    bool as_model = rc == want && err == want_err && out == want_out && now_held == after.held &&
                    (!after.held || now_block == after.block);
    if (!as_model && fired) {
        // Memory ran out: reading the source (its message, clipboard as it
        // was), the block (CLIP_SET_TEXT_NOT_PLACED, clipboard emptied), or
        // the copy of -p.
        bool read_failed = copies && source_ok && want_mode.kind != ModeKind::COPY_DATA &&
                           rc == (want_mode.kind == ModeKind::COPY_STDIN ? -64 : -55) &&
                           err == (want_mode.kind == ModeKind::COPY_STDIN
                                       ? std::string("Unable to read stdin\n")
                                       : "Unable to read file " + name + "\n") &&
                           now_held == clip.held && (!clip.held || now_block == clip.block);
        bool block_failed = copies && source_ok && !clip.other &&
                            rc == CLIP_SET_TEXT_NOT_PLACED && err.empty() && !now_held;
        bool print_failed = want_mode.kind == ModeKind::PRINT && rc == -36 &&
                            err == "Failed to access clipboard\n" && out.empty();
        FUZZ_CHECK(read_failed || block_failed || print_failed,
                   "\"%s\" with memory running out: status %d, stderr \"%s\"", shown(typed).c_str(),
                   rc, shown(err).c_str());
        return 0;
    }
    FUZZ_CHECK(rc == want, "\"%s\" (argc %d): status %d, model %d; stderr \"%s\"",
               shown(typed).c_str(), argc, rc, want, shown(err).c_str());
    FUZZ_CHECK(err == want_err, "\"%s\": stderr \"%s\", model \"%s\"", shown(typed).c_str(),
               shown(err).c_str(), shown(want_err).c_str());
    FUZZ_CHECK(out == want_out, "\"%s\": stdout \"%s\", model \"%s\"", shown(typed).c_str(),
               shown(out).c_str(), shown(want_out).c_str());
    FUZZ_CHECK(now_held == after.held && (!after.held || now_block == after.block),
               "\"%s\": clipboard %s \"%s\", model %s \"%s\"", shown(typed).c_str(),
               now_held ? "holds" : "empty", shown(now_block).c_str(), after.held ? "holds" : "empty",
               shown(after.block).c_str());
    return 0;
}

import json, os, platform, re, subprocess, sys, time

out, report, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
# The parts this run measured, as scripts/bench gives them: one digit each
# for the library, X11 and Wayland.
parts = [name for name, on in zip(("the library", "X11", "Wayland"), sys.argv[4]) if on == "1"]
notes_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tool_notes.md")


def cmd(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""


def pkg(name):
    return cmd("dpkg-query", "-W", "-f=${Version}", name) or "?"


def cpu():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "?"


def fmt_t(us):
    if us >= 1e3:
        return "%.2f ms" % (us / 1e3)
    if us >= 1:
        return "%.2f µs" % us
    return "%.0f ns" % (us * 1e3)


# Library cases are named workload/size/role:impl; a row takes the median of
# the repetitions, in CPU time.
lib_path = os.path.join(out, "library.json")
lib = json.load(open(lib_path)) if os.path.exists(lib_path) else {"benchmarks": []}
rows, order = {}, []
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
for b in lib["benchmarks"]:
    if b.get("aggregate_name") != "median" or b.get("error_occurred"):
        continue
    name = re.sub(r"/iterations:\d+.*$", "", b["run_name"])
    workload, size, who = name.split("/", 2)
    role, impl = who.split(":", 1)
    if (workload, size) not in rows:
        rows[(workload, size)] = {"dovo": [], "peer": [], "limit": []}
        order.append((workload, size))
    rows[(workload, size)][role].append((impl, b["cpu_time"] * scale[b.get("time_unit", "us")]))
errors = sorted({re.sub(r"_(mean|median|stddev|cv)$", "", b["name"])
                 for b in lib["benchmarks"] if b.get("error_occurred")})

# The bulk operations, held to the limit at 64 MiB.
BULK = ("append.", "read.", "find.", "replace.", "split.")

# Why a workload cannot reach its target with the algorithm the library is
# bound to; shown where the run found it short.
NOTES = {
    "create.block/1KiB": "dstr_from_block must snap a capacity of 1025 bytes to 2048, above "
        "the allocator's per-thread cache (1032 bytes), and keeps the record in a heap block of "
        "its own: two allocations, one of them slower, where std::string makes one.",
    "create.block/64MiB": "the row is the copy and its page faults, and dovo, the peers and "
        "the limit lie within a few per cent of each other from run to run; dstr_from_block "
        "maps 128 MiB for it (the capacity snapped to the power of two above 64 MiB + 1) and "
        "touches the copied half.",
    "read.memory/1KiB": "dstr_read's requests (16, 16, 32, ... 512, then 1024 bytes) and "
        "capacities (32, 64, ... 2048) are fixed: 1 KiB takes 8 reader calls and 7 "
        "enlargements, where a peer asks once for 64 KiB.",
    "read.file/1KiB": "as from memory at 1 KiB: 8 reader calls and 7 enlargements, here "
        "through stdio, where g_file_get_contents sizes the file and makes one read(2).",
    "read.file": "dstr_read asks fread for 1024 bytes at a time; with the FILE's default 4 KiB "
        "buffer that is one read(2) per 4 KiB, where g_file_get_contents sizes the file and "
        "reads it in one call. A caller can give the FILE a larger buffer (setvbuf) without "
        "changing what the reader is asked for.",
    "format.record": "dstr_format starts with room for twice the format's length and measures "
        "nothing first: an output longer than that takes three vsnprintf attempts (the guess; "
        "the reported length, which is refused because it fills its room exactly; twice that), "
        "where the peers format once.",
    "lines.read": "dstream_read_line hands each line out by deleting it from the front of the "
        "stream's buffer (dstr_delete), which moves the rest of the buffered chunk down, on "
        "average about half of its 1024 bytes for every 80-byte line; getline only moves a "
        "pointer. Profiled at 1 MiB, moving bytes takes 45 % of the time, most of it that move "
        "(the other copies come to some 240 bytes a line); finding the line feed with memchr "
        "20 %.",
    "append.8bytes/64MiB": "each 8-byte piece is a call of its own, which validates the "
        "record and the piece, checks the room and copies through memmove: some 10 ns a call "
        "over the copy, where the limit stores the same pieces inline into a buffer made "
        "once. The peers pay as much or more per call.",
    "equal.nocase": "dstr_equal_nocase compares 16 bytes per step, with the SSE2 instructions "
        "every x86-64 processor has: the library is built for that baseline and chooses no "
        "code at run time. glibc's strncasecmp picks a 32-byte AVX2 or EVEX variant for this "
        "processor at run time. The peers built for the same baseline "
        "(absl::EqualsIgnoreCase, g_ascii_strncasecmp) are far behind dovo.",
    "split.list": "dstr_split makes every piece with dstr_mid: a record and a buffer (snapped to "
        "128 bytes for an 80-byte line), two allocations and two releases per piece where the "
        "peers make one.",
    "join": "dstrlist_join reaches every entry through a pointer to a record of its own and "
        "reads each twice (sizing, then copying), where the peers' vectors hold the lengths "
        "in line.",
}

# At 1 KiB the fresh copy each replace-all run starts from weighs in.
for kind in ("shorter", "equal", "longer"):
    for density in ("dense", "sparse"):
        NOTES["replace.%s.%s/1KiB" % (kind, density)] = (
            "each run starts from a fresh copy in the row's own kind of string, and at 1 KiB "
            "dstr_from_block's copy costs more than std::string's (see create.block at 1 KiB: "
            "the capacity snapped to 2048 and the record in a heap block of its own); less the "
            "create.block times of the copies, dstr_replace_all itself is the quicker.")


def note_for(workload, size):
    return NOTES.get(workload + "/" + size) or NOTES.get(workload)


def peer_result(ratio):
    if ratio <= 1.0:
        return "met", "met"
    if ratio <= 1.05:
        return "tie", "tie (within 5 %)"
    if ratio <= 1.5:
        return "short", "short (≤ 1.5)"
    return "missed", "missed (> 1.5)"


lines = []
w = lines.append
w("# Benchmarks")
w("")
w("Written by `scripts/bench` on %s; its last run (%s) took %d min %d s. The claim is the "
  "ratios: each divides two times measured in the same run, seconds apart, on the same "
  "machine. Absolute times are context only: the machines are shared and noisy." % (
      time.strftime("%Y-%m-%d"), "all parts" if len(parts) == 3 else ", ".join(parts),
      seconds // 60, seconds % 60))
w("")
head = cmd("git", "-C", os.path.dirname(os.path.abspath(__file__)), "log", "-1", "--format=%h %s")
dirty = cmd("git", "-C", os.path.dirname(os.path.abspath(__file__)), "status", "--porcelain",
            "--untracked-files=no", "--", "src", "bench", "scripts")
w("Source: commit %s%s.%s" % (
    "`%s`" % head if head else "unknown", " with changes not committed" if dirty else "",
    " " + os.environ["DOVO_BENCH_REMARK"] if os.environ.get("DOVO_BENCH_REMARK") else ""))
w("")
w("Machine: %s, %s cores, Linux %s. Compiler: g++ %s. Peers: libstdc++ %s, GLib %s, Abseil %s; "
  "Google Benchmark %s; xclip %s, xsel %s, Xvfb %s, wl-clipboard %s, sway %s." % (
    cpu(), os.cpu_count(), platform.release(), cmd("g++", "-dumpfullversion"),
    pkg("libstdc++6"), pkg("libglib2.0-dev"), pkg("libabsl-dev"), pkg("libbenchmark-dev"),
    pkg("xclip"), pkg("xsel"), pkg("xvfb"), pkg("wl-clipboard"), pkg("sway")))
w("")


def when(path):
    return time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(os.path.getmtime(path)))


if lib["benchmarks"]:
    w("## The library")
    w("")
    w("Measured %s. Every case ran three times (at least %s s each; the 64 MiB cases three "
      "iterations each), and a row gives the median CPU time. *Peer* is the fastest peer of the "
      "row, *limit* the least the same work can cost (a copy, a memchr, a memmem over the same "
      "bytes). A ratio is dovo's time divided by theirs: below 1 dovo is faster." % (
          when(lib_path), os.environ.get("DOVO_BENCH_MIN_TIME", "0.05")))
    w("")
    w("Targets: at or ahead of the fastest peer (≤ 1.0), never worse than 1.5; the bulk "
      "operations at 64 MiB (append, read, find, replace-all, split) within 2× of the limit.")
    w("")
    w("| workload | size | dovo | fastest peer | dovo / peer | limit | dovo / limit | target | result |")
    w("|---|---|---|---|---|---|---|---|---|")
    counts = {"met": 0, "tie": 0, "short": 0, "missed": 0}
    shortfalls = []
    for workload, size in order:
        r = rows[(workload, size)]
        if not r["dovo"]:
            continue
        d_impl, d = r["dovo"][0]
        cells = [workload, size, "%s `%s`" % (fmt_t(d), d_impl)]
        results = []
        target = []
        if r["peer"]:
            p_impl, p = min(r["peer"], key=lambda x: x[1])
            cells += ["%s `%s`" % (fmt_t(p), p_impl), "**%.2f**" % (d / p)]
            results.append(peer_result(d / p))
            target.append("peer ≤ 1.0")
        else:
            cells += ["—", "—"]
        if r["limit"]:
            l_impl, l = r["limit"][0]
            cells += ["%s `%s`" % (fmt_t(l), l_impl), "%.2f" % (d / l)]
            if size == "64MiB" and workload.startswith(BULK):
                target.append("limit ≤ 2.0")
                results.append(("met", "limit met") if d / l <= 2.0 else ("missed", "limit missed"))
        else:
            cells += ["—", "—"]
        cells += ["; ".join(target), "; ".join(text for _, text in results)]
        w("| " + " | ".join(cells) + " |")
        for kind, _ in results:
            counts[kind] += 1
        # Ties are within the noise of such rows; what is left is a shortfall.
        if any(kind not in ("met", "tie") for kind, _ in results):
            shortfalls.append((workload, size, "; ".join(text for _, text in results)))
    w("")
    w("Targets met: %d; ties within 5 %%: %d; short of 1.0 but within 1.5: %d; missed: %d." % (
        counts["met"], counts["tie"], counts["short"], counts["missed"]))
    if errors:
        w("")
        w("Left out, having failed their own check of the result: " +
          ", ".join("`%s`" % e for e in errors) + ".")
    w("")
    w("### Shortfalls, and where the library's own algorithm holds a workload back")
    w("")
    # One line per workload and note, naming the sizes it covers.
    grouped = {}
    for workload, size, text in shortfalls:
        note = note_for(workload, size) or "not bound by the algorithm; a shortfall of the code."
        grouped.setdefault((workload, note), []).append("%s %s" % (size, text))
    for (workload, note), parts in grouped.items():
        w("- %s, %s: %s" % (workload, "; ".join(parts), note))
    if not shortfalls:
        w("None: every workload met its target in this run.")
    w("")
    w("The workloads: *create.block* copies a block into a new string; *append.8bytes* builds a "
      "string from 8-byte appends (a million of them at 1e6x8B); *read.memory* and *read.file* "
      "read a whole source through a block reader (a reader over memory, and fread on a file in "
      "the page cache); *lines.read* reads 80-byte lines; *find.rare* looks for a 15-byte phrase "
      "that occurs once, near the end; *replace.\\** replaces a 5-byte token by 2, 5 or 10 bytes, "
      "every 32 bytes (dense) or every 4 KiB (sparse), each run on a fresh copy in the row's own "
      "kind of string; *split.list* splits 80-byte lines into new strings and *split.visit* "
      "visits them in place; *join* joins them again; *format.record* formats a 79-character log "
      "record into a new string; *equal.nocase* compares a text with its upper-cased copy and "
      "*compare.nocase* orders the two case-blind; *trim* and *upper* edit 1 MiB in place. "
      "g_string_replace moves the tail at every match, so it runs only where that stays short.")
    w("")


# --- The tool ---------------------------------------------------------------

# The targets, as ratios to the fastest peer of the same run: (measure,
# size) -> the largest ratio that meets it.
TIME_TARGETS = {
    ("roundtrip", "1KiB"): 0.8, ("roundtrip", "1MiB"): 0.7, ("roundtrip", "64MiB"): 0.7,
    ("copy", "1KiB"): 0.8, ("copy", "1MiB"): 0.8, ("copy", "64MiB"): 0.8,
    ("pipe", "1KiB"): 0.9, ("pipe", "1MiB"): 0.9, ("pipe", "64MiB"): 0.9,
}
TAIL_TARGET = 1.5          # the slowest 64 MiB round trip over their median
OWNER_TARGET = 1.05        # the owner's VmHWM over the text's size
PASTER_FILE_KIB = 8 * 1024  # a paste into a file, whatever the text's size
MEASURES = {
    "roundtrip": "round trip (copy, then paste into a file)",
    "copy": "copy alone",
    "paste": "paste into a file",
    "pipe": "paste into a pipe, read by cat",
}
# The other targets' names, for the list of misses.
OTHER_TARGETS = {
    "tail": "the slowest round trip over their median",
    "owner": "the owner's peak memory",
    "paster": "the peak memory of a paste into a file",
}
SIZES = ("1KiB", "1MiB", "64MiB")


def read_notes():
    """The accounts of misses in bench/tool_notes.md: the text under each
    "## key" heading, by key."""
    notes, key = {}, None
    try:
        for line in open(notes_path):
            if line.startswith("## "):
                key = line[3:].strip()
                notes[key] = []
            elif key is not None:
                notes[key].append(line.rstrip("\n"))
    except OSError:
        pass
    return {k: "\n".join(v).strip() for k, v in notes.items()}


NOTES_BY_KEY = read_notes()


def account(platform_name, measure, size):
    """The account of a miss, the most particular one written."""
    for key in ("%s %s %s" % (platform_name, measure, size), "%s %s" % (platform_name, measure),
                "%s %s" % (measure, size), measure):
        if key in NOTES_BY_KEY:
            return key, NOTES_BY_KEY[key]
    return None, None


def median(xs):
    xs = sorted(xs)
    n = len(xs)
    return (xs[n // 2] + xs[(n - 1) // 2]) / 2 if n else None


def ms(secs):
    return "%.1f ms" % (secs * 1e3) if secs is not None else "—"


def mib(kib):
    return "%.1f MiB" % (kib / 1024) if kib is not None else "—"


def write_tool(platform_name, title, peer_names, intro):
    path = os.path.join(out, "tool-%s.json" % platform_name)
    if not os.path.exists(path):
        return
    r = json.load(open(path))
    shown = {"dovo": "dovo", "floor": "floor"}
    shown.update(peer_names)
    runs = r["runs"]
    w("## %s" % title)
    w("")
    w("Measured %s, in %d s. %s" % (r["started"], r["seconds"], intro))
    w("")
    w("Every figure is a median of interleaved runs: run *i* of every tool (in an order that "
      "rotates) before run *i* + 1 of any, %d runs at 1 KiB, %d at 1 MiB and %d at 64 MiB; the "
      "64 MiB round trips %d runs, each after %g s of idleness, as between a user's copy and "
      "paste, which is where fresh memory shows its tails. Each run starts with no owner of "
      "ours alive, runs the commands directly (no shell), and is checked to give the text "
      "back (the copy of a paste run is not timed). *Peer* is the fastest peer of the row, "
      "*floor* the minimal client of bench/ doing the same work; a ratio is dovo's time over "
      "theirs." % (runs["1KiB"], runs["1MiB"], runs["64MiB"], r["tail_runs"], r["idle_gap"]))
    w("")
    w("| measure | size | dovo | fastest peer | dovo / peer | floor | dovo / floor | target | result |")
    w("|---|---|---|---|---|---|---|---|---|")
    missed, failures, counted = [], [], []
    for measure in MEASURES:
        for size in SIZES:
            ser = r["series"].get("%s/%s" % (measure, size), {})
            med = {t: median(v["times"]) for t, v in ser.items() if v["times"]}
            for t, v in ser.items():
                if v["failures"]:
                    failures.append("%s's %s of %s: %d of %d runs (%s)%s" % (
                        shown.get(t, t), measure, size, len(v["failures"]),
                        len(v["failures"]) + len(v["times"]), ", ".join(sorted(set(v["failures"]))),
                        ", and no more runs after it timed out" if "timed out" in v["failures"]
                        else ""))
            peers = [(med[t], t) for t in r["peers"] if med.get(t)]
            d, f = med.get("dovo"), med.get("floor")
            p, pt = min(peers) if peers else (None, None)
            target = TIME_TARGETS.get((measure, size))
            cells = [MEASURES[measure], size, ms(d),
                     "%s `%s`" % (ms(p), shown[pt]) if p else "—",
                     "**%.2f**" % (d / p) if d and p else "—", ms(f),
                     "%.2f" % (d / f) if d and f else "—",
                     "≤ %.1f" % target if target else "—"]
            if target and d and p:
                ok = d / p <= target
                counted.append(ok)
                cells.append("met" if ok else "**missed**")
                if not ok:
                    missed.append((measure, size, "%.2f× the fastest peer" % (d / p)))
            else:
                cells.append("—" if not target else "not measured")
            w("| " + " | ".join(cells) + " |")
    w("")
    # The tails: the slowest of the 64 MiB round trips over their median.
    ser = r["series"].get("roundtrip/64MiB", {})
    tails = {t: (max(v["times"]) / median(v["times"]), max(v["times"]))
             for t, v in ser.items() if v["times"]}
    if "dovo" in tails:
        ratio, slowest = tails["dovo"]
        ok = ratio <= TAIL_TARGET
        counted.append(ok)
        if not ok:
            missed.append(("tail", "64MiB", "the slowest run %.2f× the median" % ratio))
        w("Tails: the slowest of dovo's %d round trips of 64 MiB took %s, **%.2f× their median** "
          "(target ≤ %.1f×: %s); %s." % (
              len(ser["dovo"]["times"]), ms(slowest), ratio, TAIL_TARGET,
              "met" if ok else "**missed**",
              ", ".join("%s's %.2f×" % (shown.get(t, t), tails[t][0]) for t in tails if t != "dovo")))
        w("")
    # Memory: the owner's, and the paster's.
    w("| memory (VmHWM) | dovo | %s | floor | target | result |" % " | ".join(
        shown[t] for t in r["peers"]))
    w("|---|---|" + "---|" * len(r["peers"]) + "---|---|---|")
    for size, text_kib in (("64MiB", 64 * 1024), ("512MiB", 512 * 1024)):
        own = r["owner_kib"]
        d = own.get("dovo/" + size)
        cells = ["the owner holding %s, after one paste" % size.replace("MiB", " MiB"),
                 "%s, %.2f× the text" % (mib(d), d / text_kib) if d else "—"]
        cells += [mib(own.get("%s/%s" % (t, size))) for t in r["peers"]]
        # The floor's owner ends with its one paste.
        cells += ["—", "≤ %.2f× the text" % OWNER_TARGET]
        if d:
            ok = d / text_kib <= OWNER_TARGET
            counted.append(ok)
            cells.append("met" if ok else "**missed**")
            if not ok:
                missed.append(("owner", size, "%.2f× the text" % (d / text_kib)))
        else:
            cells.append("not measured")
        w("| " + " | ".join(cells) + " |")
    pk = r["paster_kib"]
    for into in ("file", "pipe"):
        d = pk.get("dovo/" + into)
        cells = ["the paste of 64 MiB into a %s" % into, mib(d)]
        cells += [mib(pk.get("%s/%s" % (t, into))) for t in r["peers"]]
        cells.append(mib(pk.get("floor/" + into)))
        if into == "file":
            cells.append("≤ %d MiB" % (PASTER_FILE_KIB // 1024))
            if d:
                ok = d <= PASTER_FILE_KIB
                counted.append(ok)
                cells.append("met" if ok else "**missed**")
                if not ok:
                    missed.append(("paster", "64MiB", mib(d) + " into a file"))
            else:
                cells.append("not measured")
        else:
            cells += ["—", "—"]  # a paste into a pipe holds the text whole by design
        w("| " + " | ".join(cells) + " |")
    w("")
    w("The paster's peak is measured by bench/peak_rss, a small parent of its own, so that it "
      "counts the paste alone; it includes the program and its libraries (some 1.5 MiB for "
      "the floor). The floor's owner ends once it has served its paste. A paste into a pipe collects the whole text before it hands any on, so "
      "that a failed transfer gives nothing; it has no target of memory.")
    w("")
    w("Targets met: %d; missed: %d." % (sum(counted), len(counted) - sum(counted)))
    w("")
    for size, ts in sorted(r.get("untimed", {}).items()):
        if ts:
            w("Not timed at %s, having not given the text back whole when checked first (a "
              "paste right after the copy, from an empty clipboard, into a file and through a "
              "pipe): %s." % (
                  size, ", ".join(shown.get(t, t) for t in ts)))
            w("")
    if failures:
        w("Runs that failed and are left out of the medians: " + "; ".join(failures) + ".")
        w("")
    if missed:
        w("### Where dovo misses its targets on %s" % title.replace("The tool on ", ""))
        w("")
        # One line per account, naming the misses it explains.
        grouped, order = {}, []
        for measure, size, what in missed:
            key, text = account(platform_name, measure, size)
            if key not in grouped:
                grouped[key] = (text, [])
                order.append(key)
            grouped[key][1].append("%s at %s, %s" % (
                MEASURES.get(measure) or OTHER_TARGETS[measure], size, what))
        for key in order:
            text, which = grouped[key]
            w("- **%s**: %s" % ("; ".join(which), " ".join(text.split()) if text else
                                 "no account yet (bench/tool_notes.md)."))
        w("")


mem_floors = {}
try:
    for line in open(os.path.join(out, "floor-mem.txt")):
        mode, med, lo, hi = line.split()
        mem_floors[mode] = (int(med) / 1e9, int(lo) / 1e9, int(hi) / 1e9)
except (OSError, ValueError):
    pass

flags = ""
try:
    for line in open(os.path.join(out, "package", "CMakeCache.txt")):
        if line.startswith("CMAKE_CXX_FLAGS:"):
            flags = line.split("=", 1)[1].strip()
except OSError:
    pass

if any(os.path.exists(os.path.join(out, "tool-%s.json" % p)) for p in ("x11", "wayland")):
    w("## The tool: the build and the floors")
    w("")
    w("The dovo timed is the one the Debian package ships (scripts/package, its files unpacked "
      "and run from there): a Release build with dpkg-buildflags' flags, all hardening on "
      "(`%s`, linked with RELRO, BIND_NOW and PIE), the library linked in statically, libxcb "
      "and libwayland-client loaded dynamically." % flags)
    w("")
    w("The floors are the minimal clients of bench/, plain C on the same libraries: "
      "*floor_x11* owns CLIPBOARD and serves one transfer (one property, or INCR in 1 MiB "
      "pieces) and pastes by converting to UTF8_STRING; *floor_wayland* binds the wlr "
      "data-control manager, offers one type, sets the selection and serves one paste by "
      "vmsplice, and pastes through a pipe; both copies read the text into huge pages and "
      "fork the owner once the server has the selection, and both pastes cut at the first 0 "
      "through one 256 KiB buffer. The memory floors of 64 MiB, timed in the process (median "
      "of ten, the slowest in brackets):")
    w("")
    for mode, what in (("read", "reading the file into huge pages, scanning for a 0 on the way"),
                       ("memchr", "memchr over it, in memory"),
                       ("write", "writing it into an empty file")):
        if mode in mem_floors:
            med, lo, hi = mem_floors[mode]
            w("- %s: %s (%s)" % (what, ms(med), ms(hi)))
    w("")
    w("Targets, every one a ratio to the fastest peer of the same run: the round trip ≤ 0.8× at "
      "1 KiB (where the server's round trips and the process's start are most of the cost) and "
      "≤ 0.7× at 1 MiB and 64 MiB; the copy alone ≤ 0.8×; the paste into a pipe ≤ 0.9×; the "
      "slowest 64 MiB round trip within %.1f× of their median; the owner's peak memory ≤ %.2f× "
      "the text; a paste into a file within %d MiB whatever the text's size. Their accounts "
      "of the misses are kept in bench/tool_notes.md, each under the measure it explains." % (
          TAIL_TARGET, OWNER_TARGET, PASTER_FILE_KIB // 1024))
    w("")

write_tool("x11", "The tool on X11", {"xclip": "xclip", "xsel": "xsel"},
           "dovo (`dovo < file`, `dovo -p`) against `xclip -selection clipboard -i` / `-o` and "
           "`xsel --clipboard --input` / `--output` on a private Xvfb (no reset between "
           "clients, as a desktop's server).")
write_tool("wayland", "The tool on Wayland", {"wl": "wl-clipboard"},
           "dovo against `wl-copy` / `wl-paste -n` on a private headless sway, whose wlr "
           "data-control clipboard all use; no X server runs beside it.")
open(report, "w").write("\n".join(lines) + "\n")

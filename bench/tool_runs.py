#!/usr/bin/env python3
"""Times clipboard commands against each other on one display, for
scripts/bench: dovo, its peers and the floor clients of this folder, each
driven only through its command line.

    tool_runs.py x11|wayland OUT.json WORK DOVO FLOOR_DIR

The display (DISPLAY or WAYLAND_DISPLAY) is the caller's. WORK holds the
test texts in.1KiB, in.1MiB, in.64MiB and in.512MiB, and takes the outputs;
FLOOR_DIR holds the floor clients and peak_rss. Every run is interleaved
with the other tools' (run i of every tool, in an order that rotates,
before run i + 1 of any), starts with no owner of ours alive, and is
checked to give the text back; the processes are started directly
(posix_spawn), with no shell between, and every wait is bounded. Owners
are known by a mark in their environment and stopped by pid. The peak
memory of a paste is taken by peak_rss in runs of its own, and the
owner's from its /proc status after it served a paste.
"""
import glob
import json
import os
import shutil
import signal
import sys
import time

platform, out_json, work, dovo, floors = sys.argv[1:6]
TAG = "DOVO_BENCH_TAG=%d-%d" % (os.getpid(), time.time_ns() % 1000000)
ENV = dict(os.environ)
ENV["DOVO_BENCH_TAG"] = TAG.split("=", 1)[1]
ENV_LIST = [k + "=" + v for k, v in ENV.items()]
SIZES = ("1KiB", "1MiB", "64MiB")

if platform == "x11":
    TOOLS = {
        "dovo": ([dovo], [dovo, "-p"]),
        "xclip": (["xclip", "-selection", "clipboard", "-i"], ["xclip", "-selection", "clipboard", "-o"]),
        # xsel waits for ever for an owner that never answers otherwise.
        "xsel": (["xsel", "--clipboard", "--input"], ["xsel", "--clipboard", "--output", "-t", "60000"]),
        "floor": ([floors + "/floor_x11", "copy"], [floors + "/floor_x11", "paste"]),
    }
    PEERS = ("xclip", "xsel")
else:
    TOOLS = {
        "dovo": ([dovo], [dovo, "-p"]),
        "wl": (["wl-copy"], ["wl-paste", "-n"]),
        "floor": ([floors + "/floor_wayland", "copy"], [floors + "/floor_wayland", "paste"]),
    }
    PEERS = ("wl",)


def which(prog):
    if "/" in prog:
        return prog
    for d in os.environ.get("PATH", "").split(":"):
        p = os.path.join(d, prog)
        if os.access(p, os.X_OK):
            return p
    return prog


TOOLS = {t: ([which(c[0])] + c[1:], [which(p[0])] + p[1:]) for t, (c, p) in TOOLS.items()}
# The programs whose processes may be owners of ours: only theirs are
# looked at for the mark.
PROGRAMS = {os.path.realpath(argv[0]) for pair in TOOLS.values() for argv in pair}
DEVNULL = os.open(os.devnull, os.O_RDWR)


def marked():
    """The pids of the processes of our programs carrying this run's mark."""
    pids = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % d) not in PROGRAMS:
                continue
            with open("/proc/%s/environ" % d, "rb") as f:
                if TAG.encode() in f.read().split(b"\0"):
                    pids.append(int(d))
        except OSError:
            pass
    return pids


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# wl-copy (wl-clipboard 2.1.0) keeps its text in a folder of its own under
# /tmp, in a file named after the one its standard input reads, and leaves
# the folder behind when it is stopped: some 30 GB over one run of this
# script. While it waits it holds nothing in the folder open, so no look
# at /proc tells a folder in use from one left behind, and other programs
# on the machine run wl-copy too: ours read their text under a name of
# this run's own, and only the folders that hold such a name are removed,
# once our owners are stopped and no process has the file open.
WL_BUFFERS = "/tmp/wl-copy-buffer-"
WL_INPUT = "wl-copy-input-" + ENV["DOVO_BENCH_TAG"]


def copy_input(t, src):
    """The file the copy of tool t reads: for wl-copy, src under a name of
    this run's own (a link to it, no dot in it to be read as a type)."""
    if t != "wl":
        return src
    own = os.path.join(os.path.dirname(src), WL_INPUT + "-" + os.path.basename(src).replace(".", "-"))
    if not os.path.exists(own):
        try:
            os.link(src, own)
        except OSError:
            shutil.copyfile(src, own)
    return own


def open_files():
    """Every file some process has open, as far as /proc shows them."""
    held = set()
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                for fd in os.listdir("/proc/%s/fd" % d):
                    held.add(os.readlink("/proc/%s/fd/%s" % (d, fd)))
            except OSError:
                pass
    return held


def sweep_buffers():
    ours = glob.glob(WL_BUFFERS + "*/" + WL_INPUT + "-*")
    if not ours:
        return
    held = open_files()
    for f in ours:
        if f not in held:
            shutil.rmtree(os.path.dirname(f), ignore_errors=True)


def settle():
    """Stops the owners this run started and waits (bounded) for them to go."""
    pids = marked()
    for p in pids:
        try:
            os.kill(p, signal.SIGTERM)
        except OSError:
            pass
    deadline = time.monotonic() + 5
    for p in pids:
        while alive(p) and time.monotonic() < deadline:
            time.sleep(0.002)
        if alive(p):
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
    sweep_buffers()


def spawn(argv, stdin=None, stdout=None, stdin_fd=None, stdout_fd=None, close=(), fd3=None):
    acts = []
    if fd3 is not None:
        acts.append((os.POSIX_SPAWN_DUP2, fd3, 3))
    if stdin_fd is not None:
        acts.append((os.POSIX_SPAWN_DUP2, stdin_fd, 0))
    elif stdin:
        acts.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    else:
        acts.append((os.POSIX_SPAWN_DUP2, DEVNULL, 0))
    if stdout_fd is not None:
        acts.append((os.POSIX_SPAWN_DUP2, stdout_fd, 1))
    elif stdout:
        acts.append((os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600))
    else:
        acts.append((os.POSIX_SPAWN_DUP2, DEVNULL, 1))
    acts.append((os.POSIX_SPAWN_DUP2, DEVNULL, 2))
    for fd in close:
        acts.append((os.POSIX_SPAWN_CLOSE, fd))
    return os.posix_spawn(argv[0], argv, ENV, file_actions=acts)


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


signal.signal(signal.SIGALRM, on_alarm)


def wait(pid, limit=60):
    """wait4 with a bound: the status. (Its peak resident size would count
    this interpreter's, which the child shared until it ran the command.)"""
    signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        _, status, ru = os.wait4(pid, 0)
    except Timeout:
        os.kill(pid, signal.SIGKILL)
        os.wait4(pid, 0)
        raise
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    return os.waitstatus_to_exitcode(status)


def run_copy(t, src):
    return wait(spawn(TOOLS[t][0], stdin=copy_input(t, src))) == 0


def run_paste_file(t, dst, prefix=(), fd3=None):
    return wait(spawn(list(prefix) + TOOLS[t][1], stdout=dst, fd3=fd3)) == 0


def run_paste_pipe(t, prefix=(), fd3=None, into=None):
    """The paste into a pipe that cat empties into /dev/null (or the file
    into), the same consumer for every tool; true when both succeeded."""
    r, w = os.pipe()
    paster = spawn(list(prefix) + TOOLS[t][1], stdout_fd=w, close=(r, w), fd3=fd3)
    cat = spawn([which("cat")], stdin_fd=r, stdout=into, close=(r, w))
    os.close(r)
    os.close(w)
    code = wait(paster)
    return wait(cat) == 0 and code == 0


def same(a, b):
    try:
        if os.path.getsize(a) != os.path.getsize(b):
            return False
        with open(a, "rb") as fa, open(b, "rb") as fb:
            while True:
                x, y = fa.read(1 << 20), fb.read(1 << 20)
                if x != y:
                    return False
                if not x:
                    return True
    except OSError:
        return False


def fresh(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def owner_hwm():
    """The largest VmHWM (KiB) of the owners alive now."""
    best = None
    for p in marked():
        try:
            for line in open("/proc/%d/status" % p):
                if line.startswith("VmHWM:"):
                    kib = int(line.split()[1])
                    best = kib if best is None else max(best, kib)
        except OSError:
            pass
    return best


def measure(kind, t, src, dst):
    """One timed run of kind for tool t: seconds, or None and a failure."""
    settle()
    fresh(dst)
    try:
        if kind in ("paste", "pipe"):
            if not run_copy(t, src):
                return None, "copy failed"
        t0 = time.perf_counter()
        if kind == "roundtrip":
            ok = run_copy(t, src) and run_paste_file(t, dst)
        elif kind == "copy":
            ok = run_copy(t, src)
        elif kind == "paste":
            ok = run_paste_file(t, dst)
        else:
            ok = run_paste_pipe(t)
        secs = time.perf_counter() - t0
    except Timeout:
        return None, "timed out"
    if not ok:
        return None, "failed"
    if kind in ("roundtrip", "paste") and not same(src, dst):
        return None, "gave a different text"
    return secs, None


def paster_memory(t, size, into):
    """The peak memory (KiB) of t's paste of size into a file or a pipe,
    measured by peak_rss, or None."""
    src = os.path.join(work, "in." + size)
    dst = os.path.join(work, "out")
    settle()
    fresh(dst)
    r, w = os.pipe()
    try:
        if not run_copy(t, src):
            return None
        prefix = (floors + "/peak_rss", "3")
        if into == "file":
            ok = run_paste_file(t, dst, prefix, w)
        else:
            ok = run_paste_pipe(t, prefix, w, into=dst)
        os.close(w)
        w = None
        kib = os.read(r, 64).decode().strip()
        # A paste that gave less than the text says nothing of its memory.
        return int(kib) if ok and kib and same(src, dst) else None
    except Timeout:
        return None
    finally:
        os.close(r)
        if w is not None:
            os.close(w)
        fresh(dst)


def series(kind, size, runs, gap, tools):
    """runs interleaved runs of kind at size for tools, with gap seconds of
    idleness before each; per tool its times and failures. A tool that
    timed out runs no more in the series, so that one that hangs costs
    the run one bound, not one per run."""
    src = os.path.join(work, "in." + size)
    dst = os.path.join(work, "out")
    res = {t: {"times": [], "failures": []} for t in tools}
    for i in range(runs):
        order = tools[i % len(tools):] + tools[:i % len(tools)]
        for t in order:
            if "timed out" in res[t]["failures"]:
                continue
            if gap:
                time.sleep(gap)
            secs, err = measure(kind, t, src, dst)
            if err:
                res[t]["failures"].append(err)
            else:
                res[t]["times"].append(secs)
    fresh(dst)
    return res


def works(t, size):
    """Whether t gives a text of size back whole, into a file and through a
    pipe, once, before it is timed."""
    src = os.path.join(work, "in." + size)
    dst = os.path.join(work, "out")
    secs, err = measure("roundtrip", t, src, dst)
    if not err:
        settle()
        fresh(dst)
        try:
            if not (run_copy(t, src) and run_paste_pipe(t, into=dst) and same(src, dst)):
                err = "through a pipe gave a different text"
        except Timeout:
            err = "through a pipe timed out"
        fresh(dst)
    if err:
        sys.stderr.write("== %s: the %s round trip %s; not timed\n" % (t, size, err))
    return err is None


def owner_memory(t, size):
    """The owner's VmHWM (KiB) holding size, after it served one paste."""
    src = os.path.join(work, "in." + size)
    settle()
    try:
        if not run_copy(t, src):
            return None
        wait(spawn(TOOLS[t][1]), 300)
    except Timeout:
        return None
    return owner_hwm()


def log(msg):
    sys.stderr.write("== %s %s\n" % (platform, msg))
    sys.stderr.flush()


# Runs per size; the 64 MiB round trips have idle seconds before each, as
# a user's copy and paste do, which is where fresh memory shows its tails.
# The small sizes take more: a run of 1 KiB is a few milliseconds, of which
# the host's other guests move a tenth or more from one run to the next,
# and medians of 20 put the same build's ratios 0.73 and 0.90 apart.
RUNS = {"1KiB": 60, "1MiB": 40, "64MiB": 10}
ROUNDTRIP_64_RUNS = 12
if os.environ.get("DOVO_BENCH_RUNS"):  # fewer for a quick look
    RUNS = {s: int(os.environ["DOVO_BENCH_RUNS"]) for s in RUNS}
    ROUNDTRIP_64_RUNS = RUNS["64MiB"]
IDLE_GAP = float(os.environ.get("DOVO_BENCH_IDLE_GAP", "2"))
SLOW_PASTE = {"xsel"}  # its 64 MiB paste takes most of a second

result = {"platform": platform, "started": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
          "runs": RUNS, "tail_runs": ROUNDTRIP_64_RUNS, "idle_gap": IDLE_GAP,
          "tools": list(TOOLS), "peers": list(PEERS), "series": {}, "owner_kib": {}, "paster_kib": {},
          "untimed": {}}
t_start = time.monotonic()
try:
    for size in SIZES:
        tools = [t for t in TOOLS if works(t, size)]
        result["untimed"][size] = [t for t in TOOLS if t not in tools]
        for kind in ("roundtrip", "copy", "paste", "pipe"):
            runs, gap = RUNS[size], 0.0
            if size == "64MiB" and kind == "roundtrip":
                runs, gap = ROUNDTRIP_64_RUNS, IDLE_GAP
            log("%s of %s, %d runs%s" % (kind, size, runs, " after %g s idle" % gap if gap else ""))
            result["series"]["%s/%s" % (kind, size)] = series(kind, size, runs, gap, tools)
    for t in TOOLS:
        for into in ("file", "pipe"):
            log("paster memory of %s into a %s at 64MiB" % (t, into))
            kib = paster_memory(t, "64MiB", into)
            if kib is not None:
                result["paster_kib"]["%s/%s" % (t, into)] = kib
        for size in ("64MiB", "512MiB"):
            if size == "512MiB" and t in SLOW_PASTE:
                continue
            log("owner memory of %s holding %s" % (t, size))
            kib = owner_memory(t, size)
            if kib is not None:
                result["owner_kib"]["%s/%s" % (t, size)] = kib
finally:
    settle()
result["seconds"] = time.monotonic() - t_start
with open(out_json, "w") as f:
    json.dump(result, f, indent=1)

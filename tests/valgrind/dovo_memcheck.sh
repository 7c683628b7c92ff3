#!/usr/bin/env bash
# dovo end to end under valgrind memcheck, on a private X server or a
# private headless sway: every run, and every owner process a copy leaves
# behind, must end with no memory error and no leak.
#
#   dovo_memcheck.sh --list | x11|wayland DOVO VALGRIND [VALGRIND OPTIONS...]
#
# The owners are checked when they end: the first on losing the clipboard to
# the next copy, the last when the server goes away. Everything started here
# is stopped by pid; every wait is bounded.
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 2 "DOVO VALGRIND [VALGRIND OPTIONS...]" "$@"
source "$(dirname "$0")/../support/dovo_run.sh" "$1" "$2"
shift 2
mkdir -p "$tmp/vg"
MEMCHECK=("$@" "--log-file=$tmp/vg/%p.log")
T=300  # bound on any one run under valgrind

# Under valgrind a process's executable is valgrind's: every process on our
# server is one of the runs or an owner it left.
owners() { on_clipboard; }

# The way no clipboard can be reached, as an environment for env.
if [ "$CLIPBOARD" = x11 ]; then
    NOWHERE=(DISPLAY=)
else
    NOWHERE=(WAYLAND_DISPLAY=wayland-none)
fi
start_clipboard

# run WANT DESC [ENV=...] ARGS...: d under memcheck, with the environment
# given; WANT is the exit status it must have. The next run's standard
# input is empty again.
run() {
    local want=$1 desc=$2
    shift 2
    local envs=()
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        envs+=("$1")
        shift
    done
    RUN_UNDER=(env "${envs[@]}" "${MEMCHECK[@]}")
    d "$@"
    expect "$desc: status $RC, expected $want ($(head -c 200 "$tmp/err"))" [ "$RC" = "$want" ]
    input ''
}

# ---- the cases -------------------------------------------------------------

# memcheck_runs: every run on the clipboard of the case, and the owners
# they leave.
memcheck_runs() {
    # Files are named relative to the run's directory.
    cd "$tmp" || exit 1
    head -c $((1 << 20)) /dev/urandom | tr '\0' '\001' >"$tmp/large"
    mkdir "$tmp/dir"

    run 0 "usage" -h
    run 201 "bad parameter" -x
    run 0 "copy data" -eHello
    run 0 "print data" -p
    [ "$(cat "$tmp/out")" = Hello ] || bad "print data: got '$(head -c 80 "$tmp/out")'"
    input 'abc\000def\n'
    run 0 "copy stdin with a 0 byte"
    run 0 "print it" -p
    [ "$(cat "$tmp/out")" = abc ] || bad "print after a 0 byte: got '$(head -c 80 "$tmp/out")'"
    run 0 "copy a 1 MiB file (INCR)" large
    run 0 "print it (INCR)" -p
    cmp -s "$tmp/out" "$tmp/large" || bad "1 MiB paste is not exact"
    run 201 "a directory as the file" dir
    grep -qx 'Unable to read file dir' "$tmp/err" || bad "a directory: message '$(cat "$tmp/err")'"
    run 0 "the clipboard kept its text" -p
    cmp -s "$tmp/out" "$tmp/large" || bad "copying a directory changed the clipboard"
    RUN_UNDER=("${MEMCHECK[@]}")
    d_io '>/dev/full' -p
    expect "print to /dev/full: status $RC, expected 219" [ "$RC" = 219 ]
    run 220 "no display: print" "${NOWHERE[@]}" -p
    run 108 "no display: copy" "${NOWHERE[@]}" -eX

    # The last owner ends with the server.
    if [ "$CLIPBOARD" = x11 ]; then
        kill "$XPID"
        wait_until 120 owners_at_most 0 ||
            bad "processes still on the display after the server ended: $(owners)"
        stop_x
    else
        kill "$SWAY_PID"
        wait_until 120 owners_at_most 0 ||
            bad "processes still on the compositor after it ended: $(owners)"
        stop_sway
    fi

    echo "memcheck: $(ls "$tmp/vg" | wc -l) processes checked"
    reports "$tmp/vg" memcheck
}

case_x11() { memcheck_runs; }
case_wayland() { memcheck_runs; }

# ---- run -------------------------------------------------------------------

run_case
finish

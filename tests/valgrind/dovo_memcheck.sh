#!/usr/bin/env bash
# dovo end to end under valgrind memcheck, on a private X server or a
# private headless sway: every run, and every owner process a copy leaves
# behind, must end with no memory error and no leak.
#
#   dovo_memcheck.sh x11|wayland DOVO VALGRIND [VALGRIND OPTIONS...]
#
# The owners are checked when they end: the first on losing the clipboard to
# the next copy, the last when the server goes away. Everything started here
# is stopped by pid; every wait is bounded.
set -u

platform=$1
DOVO=$(readlink -f "$2")
shift 2
MEMCHECK=("$@")
T=300  # bound on any one run under valgrind

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dovo_memcheck.XXXXXX")
mkdir -p "$tmp/vg"
XPID=
failures=0

fail() {
    failures=$((failures + 1))
    echo "FAIL: $*" >&2
}

source "$(dirname "$0")/../support/wayland.sh"

# The processes on our display or compositor: the runs and the owners they
# left.
ours() { if [ "$platform" = x11 ]; then on_display; else on_compositor; fi; }
none_left() { [ -z "$(ours)" ]; }

cleanup() {
    local pid
    if [ -n "$XPID" ] || [ -n "$SWAY_PID" ]; then
        for pid in $(ours); do
            kill -9 "$pid" 2>/dev/null
        done
    fi
    stop_x
    stop_sway
    rm -rf "$tmp"
}
trap cleanup EXIT

# The way no clipboard can be reached, as an environment for env.
if [ "$platform" = x11 ]; then
    start_x
    NOWHERE=(DISPLAY=)
else
    unset DISPLAY
    start_sway
    NOWHERE=(WAYLAND_DISPLAY=wayland-none)
fi

# run WANT DESC [ENV=...] ARGS...: dovo under memcheck, input from RUN_IN,
# output to $tmp/out; WANT is the exit status it must have.
RUN_IN=/dev/null
run() {
    local want=$1 desc=$2
    shift 2
    local envs=()
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        envs+=("$1")
        shift
    done
    env "${envs[@]}" timeout $T "${MEMCHECK[@]}" --log-file="$tmp/vg/%p.log" "$DOVO" "$@" \
        <"$RUN_IN" >"$tmp/out" 2>"$tmp/err"
    local rc=$?
    [ "$rc" = "$want" ] || fail "$desc: status $rc, expected $want ($(head -c 200 "$tmp/err"))"
    RUN_IN=/dev/null
}

# Files are named relative to the run's directory.
cd "$tmp"
printf 'abc\0def\n' >"$tmp/zero"
head -c $((1 << 20)) /dev/urandom | tr '\0' '\001' >"$tmp/large"
mkdir "$tmp/dir"

run 0 "usage" -h
run 201 "bad parameter" -x
run 0 "copy data" -eHello
run 0 "print data" -p
[ "$(cat "$tmp/out")" = Hello ] || fail "print data: got '$(head -c 80 "$tmp/out")'"
RUN_IN=$tmp/zero
run 0 "copy stdin with a 0 byte"
run 0 "print it" -p
[ "$(cat "$tmp/out")" = abc ] || fail "print after a 0 byte: got '$(head -c 80 "$tmp/out")'"
run 0 "copy a 1 MiB file (INCR)" large
run 0 "print it (INCR)" -p
cmp -s "$tmp/out" "$tmp/large" || fail "1 MiB paste is not exact"
run 201 "a directory as the file" dir
grep -qx 'Unable to read file dir' "$tmp/err" || fail "a directory: message '$(cat "$tmp/err")'"
run 0 "the clipboard kept its text" -p
cmp -s "$tmp/out" "$tmp/large" || fail "copying a directory changed the clipboard"
timeout $T "${MEMCHECK[@]}" --log-file="$tmp/vg/%p.log" "$DOVO" -p >/dev/full 2>"$tmp/err"
rc=$?
[ "$rc" = 219 ] || fail "print to /dev/full: status $rc, expected 219"
run 220 "no display: print" "${NOWHERE[@]}" -p
run 108 "no display: copy" "${NOWHERE[@]}" -eX

# The last owner ends with the server.
if [ "$platform" = x11 ]; then
    kill "$XPID"
    wait_until 120 none_left || fail "processes still on the display after the server ended: $(ours)"
    wait "$XPID" 2>/dev/null
    XPID=
else
    kill "$SWAY_PID"
    wait_until 120 none_left || fail "processes still on the compositor after it ended: $(ours)"
    stop_sway
fi

logs=$(ls "$tmp/vg" | wc -l)
for f in "$tmp"/vg/*.log; do
    if [ -s "$f" ]; then
        fail "memcheck report of process ${f##*/}:"
        cat "$f" >&2
    fi
done
echo "memcheck: $logs processes checked"
[ "$failures" -eq 0 ] && echo PASS
exit $((failures > 0))

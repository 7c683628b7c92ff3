#!/usr/bin/env bash
# dovo end to end under valgrind memcheck, on a private X server: every run,
# and every owner process a copy leaves behind, must end with no memory
# error and no leak.
#
#   dovo_memcheck.sh DOVO VALGRIND [VALGRIND OPTIONS...]
#
# The owners are checked when they end: the first on losing the clipboard to
# the next copy, the last when the server goes away. Everything started here
# is stopped by pid; every wait is bounded.
set -u

DOVO=$(readlink -f "$1")
shift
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

source "$(dirname "$0")/../support/xserver.sh"

# The processes on our display: the runs and the owners they left.
none_left() { [ -z "$(on_display)" ]; }

cleanup() {
    local pid
    if [ -n "$XPID" ]; then
        for pid in $(on_display); do
            kill -9 "$pid" 2>/dev/null
        done
        kill -9 "$XPID" 2>/dev/null
        wait "$XPID" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

start_x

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
run 220 "no display: print" DISPLAY= -p
run 108 "no display: copy" DISPLAY= -eX

# The last owner ends with the server.
kill "$XPID"
wait_until 120 none_left || fail "processes still on the display after the server ended: $(on_display)"
wait "$XPID" 2>/dev/null
XPID=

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

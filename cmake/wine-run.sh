#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine; CMake uses it as the
# cross-compiling emulator, so CTest runs every test program through it.
#
#   wine-run.sh [--prefix DIR] [--timeout SECONDS] PROGRAM.exe [ARGS...]
#   wine-run.sh [--prefix DIR] --init     (re)create the prefix, leave no wine running
#   wine-run.sh [--prefix DIR] --stop     end every wine process of the prefix
#
# The prefix defaults to $WINEPREFIX. The program's standard input is passed
# through; output into a pipe goes to a file first and is copied out when
# the program ends, because wine's helper processes keep any pipe they
# inherit open. The exit status is the program's exit code modulo 256 (124
# when it timed out). DOVO_WINE_DEBUG, when set, is wine's WINEDEBUG (wine's
# own messages are kept out of the programs' output otherwise).
set -uo pipefail

prefix=${WINEPREFIX:-}
limit=${WINE_RUN_TIMEOUT:-600}
action=run
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) prefix=$2; shift 2 ;;
        --timeout) limit=$2; shift 2 ;;
        --init) action=init; shift ;;
        --stop) action=stop; shift ;;
        *) break ;;
    esac
done
if [ -z "$prefix" ]; then
    echo "wine-run: no prefix (--prefix DIR or WINEPREFIX)" >&2
    exit 2
fi

wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${DOVO_WINE_DEBUG:--all}
# No Mono or Gecko installer dialogs while the prefix is made, and no menu
# builder: it would write menu entries into the home directory and start a
# desktop of its own, without the display the clipboard tests give theirs.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=d;mshtml=d;winemenubuilder.exe=d}

# Wine is run with the address space laid out without randomization. Its
# loader here is a fixed-address executable (at 0x7d000000) with no
# preloader to hold wine's fixed areas free, and the kernel starts the heap
# of such an executable anywhere in the GiB after it: now and then on the
# page wine maps its shared user data at (0x7ffe0000). That process then
# dies as it starts ("failed to map the shared user data: c0000018", an
# error WINEDEBUG=-all hides): a program run from here ends with status 1
# and says nothing. The setting is inherited by every wine process the run
# starts, the desktop and the programs started by other programs included.
# Where the system forbids it (some container profiles do), wine runs as it
# comes rather than not at all.
norandom=
setarch "$(uname -m)" -R true 2>/dev/null && norandom="setarch $(uname -m) -R"

stop_wine() {
    [ -d "$WINEPREFIX" ] || return 0
    timeout 30 "$wineserver" -k >/dev/null 2>&1
    timeout 30 "$wineserver" -w >/dev/null 2>&1
    return 0
}

# Makes a fresh prefix and waits until the wine processes it started are gone,
# so that nothing of the set-up (no desktop without a display) lingers.
init_prefix() {
    stop_wine
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    local log=$WINEPREFIX.init.log
    if ! (unset DISPLAY WAYLAND_DISPLAY
          timeout 300 $norandom "$wine" wineboot -i </dev/null >"$log" 2>&1); then
        echo "wine-run: wineboot failed for $WINEPREFIX (log: $log)" >&2
        return 1
    fi
    if ! timeout 60 "$wineserver" -w >/dev/null 2>&1; then
        timeout 30 "$wineserver" -k >/dev/null 2>&1
    fi
    [ -f "$WINEPREFIX/system.reg" ] || {
        echo "wine-run: $WINEPREFIX was not created (log: $log)" >&2
        return 1
    }
}

# Creates the prefix on first use; the lock keeps parallel runs from
# creating it twice.
ensure_prefix() {
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock -w 600 9 || { echo "wine-run: $WINEPREFIX.lock still held after 600 s" >&2; exit 1; }
        [ -f "$WINEPREFIX/system.reg" ] || init_prefix
    ) 9>"$WINEPREFIX.lock"
}

case $action in
    init)
        mkdir -p "$(dirname "$WINEPREFIX")"
        ( flock -w 600 9 || exit 1; init_prefix ) 9>"$WINEPREFIX.lock"
        exit $?
        ;;
    stop)
        stop_wine
        exit 0
        ;;
esac

if [ $# -lt 1 ]; then
    echo "usage: wine-run.sh [--prefix DIR] [--timeout SECONDS] PROGRAM [ARGS...]" >&2
    exit 2
fi
ensure_prefix || exit 1

# An output that is a pipe is caught in a file and copied out at the end;
# files and devices (/dev/null, /dev/full) are given to the program as they are.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
out=/dev/stdout err=/dev/stderr
{ [ -p /dev/stdout ] || [ -S /dev/stdout ]; } && out=$tmp/out
{ [ -p /dev/stderr ] || [ -S /dev/stderr ]; } && err=$tmp/err

# A terminal on standard input stays usable for the program.
fg=
[ -t 0 ] && fg=--foreground
# Run in the background so that a TERM for this script reaches the program.
timeout $fg -k 10 "$limit" $norandom "$wine" "$@" <&0 >"$out" 2>"$err" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
    wait "$child"
    rc=$?
    kill -0 "$child" 2>/dev/null || break
done
[ "$out" = /dev/stdout ] || cat "$out"
[ "$err" = /dev/stderr ] || cat "$err" >&2
[ $rc -eq 124 ] && echo "wine-run: $1 timed out after $limit s" >&2
exit $rc

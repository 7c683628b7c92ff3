# Sourced by the scripts that run dovo on a private X server (the end-to-end,
# hostile and memcheck tests): bounded waiting, process state, and the
# server itself. Expects $tmp, a directory of the caller's.

# dovo serves a Wayland compositor before any X server: the X11 tests must
# reach none of the machine's. No WAYLAND_DISPLAY, and a runtime directory of
# our own, where libwayland finds no socket.
unset WAYLAND_DISPLAY WAYLAND_SOCKET
: "${tmp:?xserver.sh needs the folder of the script that sources it}"
# shellcheck disable=SC2174  # $tmp is there: the mode is for runtime
mkdir -p -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime

# wait_until SECONDS CMD...: polls CMD until it succeeds; false on timeout.
# It tries SECONDS / POLL_MS times, POLL_MS milliseconds apart (50 unless
# the caller sets it; slow commands, such as a Windows program's, poll less).
wait_until() {
    local pause=${POLL_MS:-50}
    local n=$(($1 * 1000 / pause))
    shift
    until "$@"; do
        n=$((n - 1))
        [ $n -gt 0 ] || return 1
        sleep "$((pause / 1000)).$(printf %03d $((pause % 1000)))"
    done
}

# The process state letter, or nothing for a process that is gone.
proc_state() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1; }
# No pid is no process: /proc//stat is /proc/stat, whose first word is cpu.
alive() {
    local s
    [ -n "$1" ] || return 1
    s=$(proc_state "$1")
    [ -n "$s" ] && [ "$s" != Z ]
}
gone() { ! alive "$1"; }
# child_of_us PID: PID is a running child of this shell. A pid that ended
# long ago may have been given to another program since (the machine's
# test runs go through the pid range in minutes): only a child is ours.
child_of_us() {
    [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f2)" = "$BASHPID" ] && alive "$1"
}

# stop_pid PID [SECONDS]: ends a program of ours by its pid: asked first,
# by force when it is still there after SECONDS (default 10); reaped when
# it is our child.
stop_pid() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait_until "${2:-10}" gone "$1" || kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null || true  # its status is that of the signal
}

# on_display [EXE]: the running processes whose DISPLAY is ours (and whose
# executable is EXE, when given).
on_display() {
    local p
    for p in /proc/[0-9]*; do
        [ -z "${1:-}" ] || [ "$(readlink "$p/exe" 2>/dev/null)" = "$1" ] || continue
        alive "${p#/proc/}" || continue
        tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "DISPLAY=$DISPLAY" && echo "${p#/proc/}"
    done
}

# start_x [SECONDS [ARGS...]]: Xvfb on a display it picks itself, its files
# in $tmp, with the server arguments ARGS beside ours; sets XPID and DISPLAY.
# With SECONDS (not empty), the server ends by itself after that long: one
# that outlives the script which started it still ends.
start_x() {
    local bound=() tie=(setpriv --pdeathsig TERM)
    [ -z "${1:-}" ] || { bound=(timeout "$1"); tie=(); }
    shift $(($# > 0))
    rm -f "$tmp/displayno"
    # -noreset: a desktop's server never sees its last client leave, and a
    # reset between two of our commands would only race with the next one.
    # setsid: a session of its own, as a desktop's server has, and so a
    # share of the processor of its own; in the test's session it shared one
    # with the test's clients and every other test of the run, and a hundred
    # readers of 64 MiB starved it past their 3 s wait for a piece. (The
    # background child leads no process group: setsid keeps its pid.) Out
    # of the script's process group, a signal to the group no longer ends
    # it: it ends when the script does, but for one meant to outlive it.
    setsid "${tie[@]}" "${bound[@]}" Xvfb -displayfd 9 -nolisten tcp -noreset -screen 0 640x480x24 "$@" \
        9>"$tmp/displayno" </dev/null >"$tmp/xvfb.log" 2>&1 &
    XPID=$!
    if ! wait_until 30 test -s "$tmp/displayno"; then
        echo "Xvfb did not start:" >&2
        cat "$tmp/xvfb.log" >&2
        exit 1
    fi
    DISPLAY=:$(head -n1 "$tmp/displayno")
    export DISPLAY
}

# stop_x: stops the server started by start_x, by its pid.
stop_x() {
    stop_pid "${XPID:-}" 20
    XPID=
}

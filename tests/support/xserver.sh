# Sourced by the scripts that run dovo on a private X server (the end-to-end,
# hostile and memcheck tests): bounded waiting, process state, and the
# server itself. Expects $tmp, a directory of the caller's.

# dovo serves a Wayland compositor before any X server: the X11 tests must
# reach none of the machine's. No WAYLAND_DISPLAY, and a runtime directory of
# our own, where libwayland finds no socket.
unset WAYLAND_DISPLAY WAYLAND_SOCKET
mkdir -p -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime

# wait_until SECONDS CMD...: polls CMD until it succeeds; false on timeout.
wait_until() {
    local n=$(($1 * 20))
    shift
    until "$@"; do
        n=$((n - 1))
        [ $n -gt 0 ] || return 1
        sleep 0.05
    done
}

# The process state letter, or nothing for a process that is gone.
proc_state() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1; }
alive() {
    local s
    s=$(proc_state "$1")
    [ -n "$s" ] && [ "$s" != Z ]
}
gone() { ! alive "$1"; }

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

# start_x: Xvfb on a display it picks itself; sets XPID and DISPLAY.
start_x() {
    rm -f "$tmp/displayno"
    # -noreset: a desktop's server never sees its last client leave, and a
    # reset between two of our commands would only race with the next one.
    Xvfb -displayfd 9 -nolisten tcp -noreset -screen 0 320x200x24 \
        9>"$tmp/displayno" >"$tmp/xvfb.log" 2>&1 &
    XPID=$!
    if ! wait_until 30 test -s "$tmp/displayno"; then
        echo "Xvfb did not start:" >&2
        cat "$tmp/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=:$(head -n1 "$tmp/displayno")
}

# stop_x: stops the server started by start_x, by its pid.
stop_x() {
    [ -n "${XPID:-}" ] || return 0
    kill "$XPID" 2>/dev/null
    wait_until 20 gone "$XPID" || kill -9 "$XPID" 2>/dev/null
    wait "$XPID" 2>/dev/null
    XPID=
}

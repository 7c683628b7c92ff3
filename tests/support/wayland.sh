# Sourced by the scripts that run dovo on a private Wayland compositor (the
# Wayland end-to-end, hostile and memcheck tests): a headless sway, which
# offers the data-control clipboard, and a headless weston, which offers none.
# Brings in xserver.sh (bounded waiting, process state, Xvfb). Expects $tmp,
# a directory of the caller's.

source "$(dirname "${BASH_SOURCE[0]}")/xserver.sh"

# The uid sway runs as: it refuses root, so root starts it as nobody.
SWAY_UID=$(id -u)
[ "$SWAY_UID" != 0 ] || SWAY_UID=65534
SWAY_PID=
SWAY_RUN=
WESTON_PID=
WESTON_RUN=

# wayland_socket DIR: the name of the compositor's socket in DIR, if any.
wayland_socket() {
    local s
    for s in "$1"/wayland-*; do
        [ -S "$s" ] && { basename "$s"; return 0; }
    done
    return 1
}

# use_compositor DIR: clients from here on reach the compositor in DIR.
use_compositor() {
    export XDG_RUNTIME_DIR=$1
    WAYLAND_DISPLAY=$(wayland_socket "$1")
    export WAYLAND_DISPLAY
}

# start_sway: a headless sway without Xwayland, as $SWAY_UID, with a
# runtime directory of its own (outside $tmp, which the uid nobody cannot
# enter); sets SWAY_PID and SWAY_RUN, and points WAYLAND_DISPLAY and
# XDG_RUNTIME_DIR at it.
start_sway() {
    SWAY_RUN=$(mktemp -d "${TMPDIR:-/tmp}/dovo_sway.XXXXXX")
    [ "$(id -u)" != 0 ] || chown "$SWAY_UID:$SWAY_UID" "$SWAY_RUN"
    chmod 700 "$SWAY_RUN"
    printf 'xwayland disable\n' >"$SWAY_RUN/sway.conf"
    local as=()
    [ "$SWAY_UID" = "$(id -u)" ] || as=(setpriv --reuid="$SWAY_UID" --regid="$SWAY_UID" --clear-groups)
    env -i PATH="$PATH" XDG_RUNTIME_DIR="$SWAY_RUN" HOME="$SWAY_RUN" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${as[@]}" sway -c "$SWAY_RUN/sway.conf" >"$tmp/sway.log" 2>&1 &
    SWAY_PID=$!
    if ! wait_until 30 wayland_socket "$SWAY_RUN" >/dev/null; then
        echo "sway did not start:" >&2
        cat "$tmp/sway.log" >&2
        exit 1
    fi
    use_compositor "$SWAY_RUN"
}

# stop_sway: stops the sway of start_sway, and removes its directory.
stop_sway() {
    stop_pid "$SWAY_PID" 20
    [ -z "$SWAY_PID" ] || rm -rf "$SWAY_RUN"
    SWAY_PID=
}

# start_weston: a headless weston (it runs as root) in a new runtime
# directory under $tmp; sets WESTON_PID and WESTON_RUN, and points WAYLAND_DISPLAY and
# XDG_RUNTIME_DIR at it. The fullscreen shell starts no helper clients.
start_weston() {
    stop_weston  # one at a time: the one before would be lost otherwise
    WESTON_RUN=$(mktemp -d "$tmp/weston.XXXXXX")
    env -i PATH="$PATH" XDG_RUNTIME_DIR="$WESTON_RUN" HOME="$WESTON_RUN" \
        weston --backend=headless-backend.so --shell=fullscreen-shell.so --no-config \
        --socket=wayland-weston >"$tmp/weston.log" 2>&1 &
    WESTON_PID=$!
    if ! wait_until 30 test -S "$WESTON_RUN/wayland-weston"; then
        echo "weston did not start:" >&2
        cat "$tmp/weston.log" >&2
        exit 1
    fi
    use_compositor "$WESTON_RUN"
}

stop_weston() {
    stop_pid "$WESTON_PID" 20
    WESTON_PID=
}

# on_compositor [EXE]: the running processes whose runtime directory is the
# one XDG_RUNTIME_DIR names now (and whose executable is EXE, when given).
on_compositor() {
    local p
    for p in /proc/[0-9]*; do
        [ -z "${1:-}" ] || [ "$(readlink "$p/exe" 2>/dev/null)" = "$1" ] || continue
        alive "${p#/proc/}" || continue
        tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" &&
            echo "${p#/proc/}"
    done
}

# ---- wl-copy ---------------------------------------------------------------

# wl-copy (wl-clipboard 2.1.0) keeps its text in a folder of its own,
# /tmp/wl-copy-buffer-XXXXXX, in a file named after the one its standard
# input reads. It removes the folder when it ends by itself (its selection
# replaced, its compositor gone), but not when a signal stops it, as
# stop_bg does; and while it waits, /proc shows the folder nowhere (no
# descriptor, its own directory unchanged). So each wl-copy started here
# reads its text under a name of its own, which tells its folder, and
# stop_bg removes that folder once that wl-copy is gone.
WL_COPY_STARTS=0
declare -gA WL_COPY_INPUT=()  # background pid -> the name its wl-copy reads

# wl_copy_start FILE [ARGS...]: wl-copy (with ARGS) in the foreground of a
# background job we can stop, reading the bytes of FILE under a name of its
# own; LAST is the job's pid.
wl_copy_start() {
    local input
    WL_COPY_STARTS=$((WL_COPY_STARTS + 1))
    input=$tmp/wl-copy-input-${tmp##*.}-$WL_COPY_STARTS
    ln -f "$1" "$input" 2>/dev/null || cp "$1" "$input"
    shift
    timeout 300 wl-copy --foreground "$@" <"$input" >/dev/null 2>"$tmp/wl-copy.err" &
    BG+=($!)
    LAST=$!
    WL_COPY_INPUT[$LAST]=${input##*/}
}

# wl_copy_buffers PID...: "WL_COPY FOLDER" for each of the background jobs
# PID of wl_copy_start whose wl-copy still runs: its pid (the one program
# its timeout runs) and its folder, the one that holds the name only it
# reads. Asked before the jobs are stopped.
wl_copy_buffers() {
    local pid w f
    for pid in "$@"; do
        [ -n "${WL_COPY_INPUT[$pid]:-}" ] || continue
        w=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null)
        w=${w%% *}
        for f in /tmp/wl-copy-buffer-*/"${WL_COPY_INPUT[$pid]}"; do
            [ -n "$w" ] && [ -e "$f" ] && echo "$w ${f%/*}"
        done
        unset "WL_COPY_INPUT[$pid]"
    done
}

# drop_wl_copy_buffer WL_COPY FOLDER: removes the folder of a wl-copy that
# was stopped, once it is gone and no process (a paste it was serving)
# has its file open; kept when either outlasts the wait.
drop_wl_copy_buffer() {
    local folder=$2
    wait_until 10 gone "$1" || return 0
    wait_until 10 eval '[ -z "$(find /proc/[0-9]*/fd -lname "$folder/*" 2>/dev/null | head -n1)" ]' ||
        return 0
    rm -rf "$folder"
}

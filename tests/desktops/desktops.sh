#!/usr/bin/env bash
# End-to-end tests of the built dovo on the desktops users run, headless:
# KDE's KWin (data-control), GNOME's mutter (no data-control: dovo goes
# through its Xwayland, which mutter keeps in step with its Wayland
# clipboard), and a GTK 3 program of ours (gtk_clip) reading dovo's copies
# and setting text dovo -p reads, on sway, on Xvfb, on KWin and on mutter.
#
#   desktops.sh --list | CASE DOVO [GTK_CLIP MUTTER_KEYBOARD]
#
# Cases: kwin, gtk-sway, gtk-x11, mutter; the last three need GTK_CLIP and
# MUTTER_KEYBOARD, built where GTK 3 is found, and are skipped without.
# Each case starts its own servers and stops everything it started by pid;
# mutter runs in mount, net and pid namespaces of its own, since its
# Xwayland takes the first free display number and cannot be given another.
# Every command is bounded by a timeout: on KWin a paste of an empty
# clipboard waits for ever. Test texts are the test's own, in the case's
# scratch folder (for mutter, in the /tmp of its namespace).
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 1 "DOVO [GTK_CLIP MUTTER_KEYBOARD]" "$@"

# mutter's Xwayland takes :0 (or the first free number) and its sockets and
# lock files in /tmp: in namespaces of its own, with a /tmp of its own, it
# meets no other test's display. The pid namespace ends whatever is left
# in it when the case ends, however it ends.
if [ "$1" = mutter ] && [ -z "${DOVO_DESKTOP_NS:-}" ]; then
    command -v unshare >/dev/null || { echo "FAIL [mutter]: missing unshare" >&2; exit 1; }
    as_root=()
    [ "$(id -u)" = 0 ] || as_root=(--map-root-user)
    # Absolute names: a working directory in /tmp is hidden there.
    args=("$1")
    for p in "${@:2}"; do args+=("$(readlink -f "$p")"); done
    exec unshare "${as_root[@]}" --mount --net --pid --fork --kill-child --mount-proc \
        env DOVO_DESKTOP_NS=1 bash "$(readlink -f "$0")" "${args[@]}"
fi
if [ -n "${DOVO_DESKTOP_NS:-}" ]; then
    # What the run needs of the machine's /tmp (this script, a build there) is
    # bound back in place, from the old /tmp held open on descriptor 8.
    keep=()
    for p in "$0" "${@:2}"; do
        p=$(readlink -f "$p")
        case $p in /tmp/?*) p=${p#/tmp/}; keep+=("${p%%/*}") ;; esac
    done
    exec 8</tmp
    mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
    for p in "${keep[@]}"; do
        [ -e "/tmp/$p" ] || mkdir "/tmp/$p"
        mount --no-canonicalize --bind "/proc/self/fd/8/$p" "/tmp/$p" || exit 1
    done
    exec 8<&-
    cd / || exit 1
    unset TMPDIR
    # As the system makes it: mutter refuses a directory others cannot
    # write, and its own mkdir would leave it so under our umask.
    mkdir -m 1777 /tmp/.X11-unix || exit 1
fi

case $1 in
mutter | gtk-x11) where=x11 ;;
*) where=wayland ;;
esac
source "$(dirname "$0")/../support/dovo_run.sh" "$where" "$2"
GTK=${3:+$(readlink -f "$3")}
KEYBOARD=${4:+$(readlink -f "$4")}
T=60  # bound on any one command, generous for the sanitizer build

# gtk_clip is a peer, not under test: its leaks are GTK's. GTK keeps its
# settings in memory and looks for no accessibility bus.
GTK_ENV=("${HOSTILE[@]}" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory)
KWIN_PID=
KWIN_RUN=
WTYPE_PID=
MUTTER_PID=
MUTTER_SESSION_PID=
KEYBOARD_PID=

# ---- the desktops ----------------------------------------------------------

# start_kwin: a headless KWin in a runtime directory of its own under $tmp;
# sets KWIN_PID and points WAYLAND_DISPLAY and XDG_RUNTIME_DIR at it, once
# it offers data-control.
start_kwin() {
    local exe
    exe=$(command -v kwin_wayland)
    KWIN_RUN=$(mktemp -d "$tmp/kwin.XXXXXX")
    mkdir "$KWIN_RUN/home"
    # QPainter compositing: a handful of threads instead of llvmpipe's. KWin
    # ends by itself in the end, should this script be killed.
    run_kwin() {
        timeout 900 env -i PATH="$PATH" HOME="$KWIN_RUN/home" XDG_RUNTIME_DIR="$KWIN_RUN" \
            KWIN_COMPOSE=Q KWIN_FORCE_OWN_QPA=1 "$@" --virtual --socket wayland-kwin >"$tmp/kwin.log" 2>&1 &
        KWIN_PID=$!
        wait_until 30 eval '[ -S "$KWIN_RUN/wayland-kwin" ] || gone $KWIN_PID'
    }
    run_kwin "$exe"
    if gone "$KWIN_PID"; then
        # kwin_wayland carries a file capability that a container's bounding
        # set may lack, and then it cannot be run at all. The dynamic loader
        # runs it without the capability; its Qt platform plugin, which
        # serves only a program named kwin_wayland, is then told to serve
        # anyway (KWIN_FORCE_OWN_QPA above).
        wait "$KWIN_PID"
        run_kwin "$(readelf -l "$exe" | sed -n 's/.*interpreter: \(.*\)]$/\1/p')" "$exe"
    fi
    export XDG_RUNTIME_DIR=$KWIN_RUN WAYLAND_DISPLAY=wayland-kwin
    if ! wait_until 30 eval 'timeout 10 wayland-info 2>/dev/null | grep -q zwlr_data_control_manager_v1'; then
        echo "KWin did not start, or offers no data-control:" >&2
        cat "$tmp/kwin.log" >&2
        exit 1
    fi
}

stop_kwin() {
    stop_pid "$KWIN_PID" 20
    KWIN_PID=
}

# hold_keyboard: a virtual keyboard on sway's seat for the rest of the run
# (wtype, waiting), without which no window gets focus; sets WTYPE_PID.
hold_keyboard() {
    timeout 900 wtype -s 899000 >"$tmp/wtype.log" 2>&1 &
    WTYPE_PID=$!
    local ipc
    # shellcheck disable=SC2034  # read by the eval below
    ipc=$(echo "$SWAY_RUN"/sway-ipc.*.sock)
    wait_until 30 eval 'timeout 10 swaymsg -s "$ipc" -t get_inputs | grep -q "\"type\": \"keyboard\""' ||
        die "no keyboard on sway's seat: $(cat "$tmp/wtype.log")"
}

# start_mutter: a headless mutter with its Xwayland, in a D-Bus session of
# its own and a runtime directory under $tmp, given a keyboard; sets
# MUTTER_PID and points the session's variables at it, as a GNOME session
# does: WAYLAND_DISPLAY, DISPLAY, XAUTHORITY (mutter's Xwayland admits only
# clients with the cookie it writes) and the session bus.
start_mutter() {
    local run
    run=$(mktemp -d "$tmp/mutter.XXXXXX")
    mkdir "$run/home"
    env -i PATH="$PATH" HOME="$run/home" XDG_RUNTIME_DIR="$run" dbus-run-session -- \
        bash -c 'echo $$ >"$1/pid"; echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/bus"
                 exec mutter --headless --wayland --virtual-monitor 1280x800' _ "$run" \
        >"$tmp/mutter.log" 2>&1 &
    MUTTER_SESSION_PID=$!
    local up='[ -s "$run/pid" ] && wayland_socket "$run" >/dev/null &&
              grep -q "Using public X11 display" "$tmp/mutter.log"'
    if ! wait_until 30 eval "$up"; then
        echo "mutter did not start:" >&2
        cat "$tmp/mutter.log" >&2
        exit 1
    fi
    MUTTER_PID=$(cat "$run/pid")
    use_compositor "$run"
    DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$tmp/mutter.log" | head -n1)
    XAUTHORITY=$(echo "$run"/.mutter-Xwaylandauth.*)
    DBUS_SESSION_BUS_ADDRESS=$(cat "$run/bus")
    export DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS
    wait_until 30 eval 'timeout 10 xdpyinfo >/dev/null 2>&1' || die "mutter's Xwayland does not answer"

    timeout 900 "${HOSTILE[@]}" "$KEYBOARD" >"$tmp/keyboard.out" 2>&1 &
    KEYBOARD_PID=$!
    wait_until 40 grep -qx ready "$tmp/keyboard.out" ||
        die "no keyboard on mutter's seat: $(cat "$tmp/keyboard.out")"
}

stop_mutter() {
    stop_pid "$KEYBOARD_PID"
    stop_pid "$MUTTER_PID" 20
    # dbus-run-session ends its bus once mutter has ended.
    stop_pid "$MUTTER_SESSION_PID" 20
    MUTTER_PID=
    MUTTER_SESSION_PID=
}

# The servers of this script go first, then those of dovo_run.sh.
stop_desktops() {
    stop_bg
    stop_pid "$WTYPE_PID"
    WTYPE_PID=
    stop_kwin
    stop_mutter
}
trap 'stop_desktops; cleanup' EXIT

# owners_leave WHAT: once WHAT has gone away, no owner of dovo is left on it.
owners_leave() {
    local pid
    if ! wait_until 10 owners_at_most 0; then
        bad "owners outlived $1: $(owners | tr '\n' ' ')"
        for pid in $(owners); do stop_pid "$pid"; done
    else
        ok
    fi
}

# ---- the other programs ----------------------------------------------------

# wl_has FILE: wl-paste gives exactly the bytes of FILE.
wl_has() { timeout 20 wl-paste -n 2>/dev/null | cmp -s - "$1"; }
# wl_copy FILE: wl-copy takes the selection with the file's bytes, in the
# foreground of a background job we can stop.
wl_copy() {
    wl_copy_start "$1"
    wait_until 20 wl_has "$1" || bad "wl-copy did not take the selection: $(cat "$tmp/wl-copy.err")"
}

# gtk_reads DESC FILE: the GTK program reads exactly the bytes of FILE.
gtk_reads() {
    timeout "$T" "${GTK_ENV[@]}" "$GTK" read >"$tmp/gtk.out" 2>"$tmp/gtk.err"
    local rc=$?
    expect "$1: gtk_clip read ended $rc ($(head -c 300 "$tmp/gtk.err"))" [ $rc = 0 ]
    expect "$1: GTK read $(wc -c <"$tmp/gtk.out") bytes, not the $(wc -c <"$2") of the text" \
        same "$tmp/gtk.out" "$2"
}
# gtk_sets FILE: the GTK program takes the clipboard with the text of FILE,
# in the background.
gtk_sets() {
    bg_until ready "$tmp/gtk-set.out" timeout 300 "${GTK_ENV[@]}" "$GTK" set "$1" ||
        bad "gtk_clip set did not take the clipboard: $(head -c 300 "$tmp/gtk-set.out.err")"
}
# pastes DESC FILE: dovo -p gives exactly the bytes of FILE.
pastes() {
    paste "$tmp/out"
    expect "$1: dovo -p ended $RC ($(cat "$tmp/out.err"))" [ "$RC" = 0 ]
    expect "$1: dovo -p gave $(wc -c <"$tmp/out") bytes, not the $(wc -c <"$2") of the text" \
        same "$tmp/out" "$2"
}

# BRIDGED is set where the two programs meet on different clipboards that
# the desktop keeps in step (mutter: dovo on X11, GTK on Wayland). It does so
# after the copy has returned, in its own time: there each check first waits
# for the text to arrive. Elsewhere both share one clipboard, and a copy that
# has returned is there at once.
BRIDGED=
# bridged CMD...: where BRIDGED is set, waits (bounded) until CMD succeeds.
bridged() { [ -z "$BRIDGED" ] || wait_until 20 "$@" || true; }
gtk_has() { timeout "$T" "${GTK_ENV[@]}" "$GTK" read 2>/dev/null | cmp -s - "$1"; }
dovo_has() { timeout "$T" "$DOVO" -p 2>/dev/null | cmp -s - "$1"; }

# expect_gtk: a GTK 3 program reads dovo's copies exactly, dovo -p reads
# the GTK program's text exactly, and each gives way when the other copies.
# GTK_ENV names the backend.
expect_gtk() {
    local f=$tmp/gtk-text big=$tmp/gtk-big
    printf 'from dovo: gr\303\274\303\237e \342\210\236 "quoted"\ttab\nline two\n' >"$f"
    timeout "$T" "$DOVO" <"$f"
    RC=$?
    expect "copy for GTK: status $RC" [ "$RC" = 0 ]
    bridged gtk_has "$f"
    gtk_reads "dovo -> GTK" "$f"
    timeout "$T" "$DOVO" -e
    : >"$tmp/empty"
    bridged gtk_has "$tmp/empty"
    gtk_reads "dovo -e alone -> GTK: an empty text" "$tmp/empty"
    # Some 1 MiB, as lines of text (GTK takes only valid UTF-8).
    head -c 786432 /dev/urandom | base64 >"$big"
    timeout "$T" "$DOVO" <"$big"
    bridged gtk_has "$big"
    gtk_reads "1 MiB: dovo -> GTK" "$big"

    printf 'from GTK: caf\303\251 \342\202\254\ttab\nline two' >"$f"
    gtk_sets "$f"
    expect "dovo's owner leaves when GTK copies" wait_until 10 owners_at_most 0
    bridged dovo_has "$f"
    pastes "GTK -> dovo -p" "$f"
    stop_bg
    gtk_sets "$big"
    bridged dovo_has "$big"
    pastes "1 MiB: GTK -> dovo -p" "$big"

    # The GTK program still runs, and dovo's copy replaces its text.
    printf 'dovo again' >"$f"
    timeout "$T" "$DOVO" <"$f"
    bridged gtk_has "$f"
    gtk_reads "dovo after GTK -> GTK" "$f"
    pastes "dovo after GTK -> dovo -p" "$f"
    stop_bg
}

# ---- the cases -------------------------------------------------------------

case_kwin() {
    start_kwin
    # Nothing on the clipboard: the paste gives up by itself.
    gives_up "-p of KWin's empty clipboard"

    local f=$tmp/text i
    printf 'from dovo: gr\303\274\303\237e\ttab\nline two\n' >"$f"
    cp "$f" "$tmp/in"
    d
    check "stdin copy" 0 "" ""
    expect "dovo -> wl-paste" wl_has "$f"
    pastes "dovo -> dovo -p" "$f"
    expect "types listed: $(timeout 20 wl-paste -l | tr '\n' ' ')" \
        eval 'timeout 20 wl-paste -l | grep -qxF "text/plain;charset=utf-8"'
    for i in $(seq 1 255); do printf "\\$(printf %03o "$i")"; done >"$f"
    timeout "$T" "$DOVO" <"$f"
    expect "bytes 1-255 -> wl-paste" wl_has "$f"
    pastes "bytes 1-255 -> dovo -p" "$f"
    wl_copy "$f"
    pastes "wl-copy of bytes 1-255 -> dovo -p" "$f"
    stop_bg

    expect_handover wl-copy wl_copy 'wl-paste=wl-paste -n'
    expect_data_option
    expect_one_owner

    # Every copy is there at once, for dovo and for wl-paste.
    for i in $(seq 1 10); do
        input "round $i"
        d
        d -p
        [ "$(cat "$tmp/out")" = "round $i" ] || { bad "copy then paste, round $i"; break; }
        [ "$(timeout 20 wl-paste -n)" = "round $i" ] || { bad "copy then wl-paste, round $i"; break; }
    done
    [ "$i" = 10 ] && ok

    make_text "$f" 1048576
    timeout "$T" "$DOVO" <"$f"
    expect "1 MiB: dovo -> wl-paste" wl_has "$f"
    pastes "1 MiB: dovo -> dovo -p" "$f"
    wl_copy "$f"
    pastes "1 MiB: wl-copy -> dovo -p" "$f"
    stop_bg

    if [ -n "$GTK" ]; then
        GTK_ENV+=(GDK_BACKEND=wayland)
        expect_gtk
    fi

    timeout "$T" "$DOVO" -e 'kept to the end'
    stop_kwin
    owners_leave "KWin"
}

case_gtk-sway() {
    start_sway
    hold_keyboard
    GTK_ENV+=(GDK_BACKEND=wayland)
    expect_gtk
    stop_sway
    owners_leave "sway"
}

case_gtk-x11() {
    start_x
    GTK_ENV+=(GDK_BACKEND=x11)
    expect_gtk
    stop_x
    owners_leave "Xvfb"
}

case_mutter() {
    start_mutter
    d -p
    check "-p of a fresh GNOME desktop" 220 "" "Failed to access clipboard\n"

    # mutter offers no data-control: dovo's copy is on Xwayland's CLIPBOARD.
    local f=$tmp/text
    printf 'from dovo: gr\303\274\303\237e\ttab\nline two\n' >"$f"
    cp "$f" "$tmp/in"
    d
    check "stdin copy" 0 "" ""
    expect "dovo -> xclip" eval 'timeout 20 xclip -selection clipboard -o | cmp -s - "$f"'
    pastes "dovo -> dovo -p" "$f"

    # GTK on Wayland: mutter hands the X11 CLIPBOARD to it and back.
    GTK_ENV+=(GDK_BACKEND=wayland)
    BRIDGED=1
    expect_gtk

    # A program that sees only DISPLAY reaches the same clipboard.
    expect "DISPLAY alone: dovo -p" \
        eval '[ "$(unset WAYLAND_DISPLAY; timeout "$T" "$DOVO" -p)" = "dovo again" ]'

    stop_mutter
    owners_leave "mutter"
}

# ---- run -------------------------------------------------------------------

case $CASE in
kwin) need_tools kwin_wayland wayland-info wl-copy wl-paste readelf timeout ;;
gtk-sway) need_tools sway wtype swaymsg setpriv timeout ;;
gtk-x11) need_tools Xvfb timeout ;;
mutter) need_tools mutter dbus-run-session xdpyinfo xclip timeout ;;
esac
case $CASE in
gtk-* | mutter) [ -n "$GTK" ] && [ -n "$KEYBOARD" ] || skip "needs gtk_clip and mutter_keyboard (GTK 3)" ;;
esac
run_here
finish

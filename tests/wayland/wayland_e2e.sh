#!/usr/bin/env bash
# End-to-end tests of the built dovo on a private headless sway, which
# offers the data-control clipboard.
#
#   wayland_e2e.sh --list | CASE DOVO WL_PEER [NONBLOCKING]
#
# Each case starts its own sway (as an unprivileged uid, in a runtime
# directory of its own), runs against it with wl-copy, wl-paste and wl_peer
# as the other programs, and stops everything it started by pid. The choice
# case starts weston and Xvfb too. Every command is bounded by a timeout.
# Test texts are the test's own, in the case's scratch folder.
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 2 "DOVO WL_PEER [NONBLOCKING]" "$@"
source "$(dirname "$0")/../support/dovo_run.sh" wayland "$2"
source "$(dirname "$0")/../support/trace.sh"
PEER=$(readlink -f "$3")
NONBLOCKING=${4:+$(readlink -f "$4")}
T=60  # bound on any one command, generous for the sanitizer build

# wl_has FILE [TYPE]: wl-paste gives exactly the bytes of FILE.
wl_has() {
    timeout 20 wl-paste -n ${2:+-t "$2"} 2>/dev/null | cmp -s - "$1"
}
# wl_copy FILE [TYPE]: wl-copy takes the selection with the file's bytes,
# in the foreground of a background job we can stop.
wl_copy() {
    wl_copy_start "$1" ${2:+-t "$2"}
    wait_until 20 wl_has "$1" || bad "wl-copy did not take the selection: $(cat "$tmp/wl-copy.err")"
}
# peer_serves TYPE=TEXT...: wl_peer takes the selection (see wl_peer.c).
peer_serves() {
    bg_until ready "$tmp/peer.out" timeout 120 "$PEER" serve "$@" ||
        bad "wl_peer serve $* did not take the selection"
}


# ---- the cases -------------------------------------------------------------

case_modes() {
    d -p
    check "-p of a fresh compositor: no selection" 220 "" "Failed to access clipboard\n"

    input 'hello\n'
    d
    check "stdin copy" 0 "" ""
    clip_is "stdin copy read back" 'hello\n'
    printf 'hello\n' >"$tmp/want"
    expect "stdin copy -> wl-paste" wl_has "$tmp/want"

    input ''
    d
    check "empty stdin" 0 "" ""
    clip_is "empty stdin gives an empty text" ''
    : >"$tmp/want"
    expect "empty text -> wl-paste" wl_has "$tmp/want"
    expect_data_option

    printf 'from a file\n' >"$tmp/notes.txt"
    (cd "$tmp" && timeout "$T" "$DOVO" notes.txt)
    expect "file copy status" [ $? = 0 ]
    clip_is "file copy read back" 'from a file\n'

    d -h
    check "-h" 0 "" "$USAGE"

    # Every byte value but 0 goes through untranslated, both ways.
    local i
    for i in $(seq 1 255); do printf "\\$(printf %03o "$i")"; done >"$tmp/bytes"
    timeout "$T" "$DOVO" <"$tmp/bytes"
    expect "bytes 1-255 -> wl-paste" wl_has "$tmp/bytes"
    expect "bytes 1-255 -> dovo -p" cmp -s "$tmp/bytes" <(timeout "$T" "$DOVO" -p)
    wl_copy "$tmp/bytes"
    expect "wl-copy of bytes 1-255 -> dovo -p" cmp -s "$tmp/bytes" <(timeout "$T" "$DOVO" -p)
    stop_bg
    # Every reader sees the text up to its first 0 byte.
    input 'ab\000cd'
    d
    clip_is "text up to the first 0 byte" 'ab'
    printf 'ab' >"$tmp/want"
    expect "wl-paste also sees up to the first 0" wl_has "$tmp/want"

    expect_copies_in_a_row 20 'wl-paste -n'

    expect_set_empty 'wl-paste -n'
}

case_interop() {
    local f=$tmp/text t
    expect_handover wl-copy wl_copy 'wl-paste=wl-paste -n'

    # Every text type gives the same bytes; the list is exactly those.
    printf 'caf\303\251 \351' >"$f"
    timeout "$T" "$DOVO" <"$f"
    for t in 'text/plain;charset=utf-8' text/plain UTF8_STRING STRING TEXT; do
        expect "type $t" wl_has "$f" "$t"
    done
    expect "types listed: $(timeout "$T" wl-paste -l | tr '\n' ' ')" \
        [ "$(timeout "$T" wl-paste -l | sort | tr '\n' ' ')" = \
            'STRING TEXT UTF8_STRING text/plain text/plain;charset=utf-8 ' ]
    expect "other types refused" bash -c '! timeout 20 wl-paste -n -t image/png >/dev/null 2>&1'

    # dovo's owner leaves when wl-copy takes the selection.
    local pid
    pid=$(owners | head -n1)
    printf 'wl-copy again' >"$f"
    wl_copy "$f"
    expect "dovo's owner leaves when wl-copy takes the selection" wait_until 10 gone "${pid:-0}"
    stop_bg

    # The type asked for: the first one offered of the preferred order, each
    # offered with a text of its own here.
    local all=('text/plain;charset=utf-8=charset' UTF8_STRING=utf8 text/plain=plain STRING=string
               TEXT=text)
    local i
    for i in 0 1 2 3 4; do
        peer_serves "${all[@]:i}" image/png=png
        clip_is "preference: offered from ${all[i]%=*} on" "${all[i]##*=}"
        stop_bg
    done
    peer_serves TEXT=last STRING=string-first
    clip_is "preference does not follow the offer's order" 'string-first'
    stop_bg
    peer_serves image/png=png application/octet-stream=bytes
    d -p
    check "no text type" 220 "" "Failed to access clipboard\n"
    stop_bg
}

case_owners() {
    expect_one_owner
    expect_one_fork
    # The text outlives the command, and its owner serves many at once.
    readers_at_once 'wl-paste -n' 3 3
    # Another program takes the selection: the owner leaves.
    expect_taken_back wl-copy wl_copy

    # The compositor goes away: the owner leaves by itself.
    local pid
    pid=$(owners | head -n1)
    expect "an owner before the compositor stops" [ -n "$pid" ]
    stop_sway
    [ -n "$pid" ] && expect "owner leaves with the compositor" wait_until 10 gone "$pid"
}

case_descriptors() {
    expect_descriptors "its compositor connection"

    # The owner serves on the command's connection. With descriptor 3 the
    # caller's, that connection is on another number: the owner keeps it
    # there and none of the caller's below or above it, and a paste at once
    # finds the text.
    local pid
    exec 3>"$tmp/held-on-3" 7>"$tmp/held-on-7"
    echo "on another descriptor" | timeout "$T" "$DOVO"
    exec 3>&- 7>&-
    clip_is "the owner on the connection it took over serves" 'on another descriptor\n'
    wait_until 10 owners_at_most 1
    pid=$(owners | head -n1)
    expect "an owner runs" [ -n "$pid" ]
    [ -n "$pid" ] && expect_detached "$pid" "its compositor connection"
}

case_manager() { expect_manager_keeps 'wl-paste -n'; }

case_outputs() { expect_paste_outputs "$NONBLOCKING"; }

case_large() {
    expect_large 'wl-paste=wl-paste -n' -- wl-copy=wl_copy
    expect_sources
}

# session_run VARS CMD...: CMD with the session's variables as VARS says
# (NAME=VALUE words; the others unset), where WAYLAND_SOCKET=PATH hands CMD
# a connection to the socket at PATH.
session_run() {
    local vars=() v sock=()
    for v in $1; do
        case $v in
        WAYLAND_SOCKET=*) sock=("$PEER" socket "${v#*=}") ;;
        *) vars+=("$v") ;;
        esac
    done
    shift
    env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u DISPLAY -u XDG_RUNTIME_DIR "${vars[@]}" "${sock[@]}" "$@"
}

# session WANT DESC VARS: a copy by dovo in a session of VARS (as for
# session_run) lands where WANT says (wayland: sway's selection; x11: the X
# server's CLIPBOARD; none: status 108, and neither has it), with not a
# word, and dovo -p in the same session reads it back.
session() {
    local want=$1 desc=$2 words=$3 text="in a session with $2" got=none
    session_run "$words" timeout "$T" "$DOVO" "-e$text" >"$tmp/out" 2>"$tmp/err"
    RC=$?
    if [ "$want" = none ]; then check "$desc: copy" 108 "" ""; else check "$desc: copy" 0 "" ""; fi
    if [ "$(session_run "$on_sway" timeout 20 wl-paste -n 2>/dev/null)" = "$text" ]; then
        got=wayland
    elif [ "$(session_run "$on_x" timeout 20 xclip -selection clipboard -o 2>/dev/null)" = "$text" ]; then
        got=x11
    fi
    expect "$desc: the copy went to $got, not $want" [ "$got" = "$want" ]
    session_run "$words" timeout "$T" "$DOVO" -p >"$tmp/out" 2>"$tmp/err"
    RC=$?
    if [ "$want" = none ]; then
        check "$desc: -p" 220 "" "Failed to access clipboard\n"
    else
        check "$desc: -p" 0 "$text" ""
    fi
}

case_choice() {
    # sway (data-control), weston (none), and an X server; runtime
    # directories whose default socket wayland-0 is sway's, or weston's.
    start_x
    start_weston
    local x=$DISPLAY sr=$SWAY_RUN sn wr=$WESTON_RUN wn=wayland-weston
    sn=$(wayland_socket "$sr")
    mkdir -m 700 "$tmp/sway0" "$tmp/weston0" "$tmp/none0"
    ln -s "$sr/$sn" "$tmp/sway0/wayland-0"
    ln -s "$wr/$wn" "$tmp/weston0/wayland-0"
    on_sway="XDG_RUNTIME_DIR=$sr WAYLAND_DISPLAY=$sn" on_x="DISPLAY=$x"

    session wayland "WAYLAND_DISPLAY of sway, and DISPLAY" "XDG_RUNTIME_DIR=$sr WAYLAND_DISPLAY=$sn DISPLAY=$x"
    session x11 "WAYLAND_DISPLAY of weston, and DISPLAY" "XDG_RUNTIME_DIR=$wr WAYLAND_DISPLAY=$wn DISPLAY=$x"
    session x11 "WAYLAND_DISPLAY of no socket, and DISPLAY" "XDG_RUNTIME_DIR=$sr WAYLAND_DISPLAY=wayland-none DISPLAY=$x"
    session x11 "a relative WAYLAND_DISPLAY without XDG_RUNTIME_DIR, and DISPLAY" "WAYLAND_DISPLAY=$sn DISPLAY=$x"
    session wayland "WAYLAND_SOCKET to sway, and DISPLAY" "WAYLAND_SOCKET=$sr/$sn DISPLAY=$x"
    session x11 "WAYLAND_SOCKET to weston, and DISPLAY" "WAYLAND_SOCKET=$wr/$wn DISPLAY=$x"
    session x11 "DISPLAY alone, sway at the default socket" "XDG_RUNTIME_DIR=$tmp/sway0 DISPLAY=$x"
    session x11 "an empty WAYLAND_DISPLAY, DISPLAY, sway at the default socket" \
        "XDG_RUNTIME_DIR=$tmp/sway0 WAYLAND_DISPLAY= DISPLAY=$x"
    session wayland "neither, sway at the default socket" "XDG_RUNTIME_DIR=$tmp/sway0"
    session wayland "an empty WAYLAND_DISPLAY alone, sway at the default socket" \
        "XDG_RUNTIME_DIR=$tmp/sway0 WAYLAND_DISPLAY="
    # libwayland has a word of its own for this one, which must not show.
    local long
    long=wayland-$(printf '%0120d' 0)
    session x11 "a WAYLAND_DISPLAY too long for a socket, and DISPLAY" \
        "XDG_RUNTIME_DIR=$sr WAYLAND_DISPLAY=$long DISPLAY=$x"
    session none "a WAYLAND_DISPLAY too long for a socket alone" "XDG_RUNTIME_DIR=$sr WAYLAND_DISPLAY=$long"
    session none "neither, weston at the default socket" "XDG_RUNTIME_DIR=$tmp/weston0"
    session none "neither, no default socket" "XDG_RUNTIME_DIR=$tmp/none0"
    session none "neither, no XDG_RUNTIME_DIR" ""
    session none "WAYLAND_DISPLAY of weston alone" "XDG_RUNTIME_DIR=$wr WAYLAND_DISPLAY=$wn"
    session none "WAYLAND_SOCKET to weston alone" "WAYLAND_SOCKET=$wr/$wn"

    # The library's callers too, where nothing can be opened.
    session_run "XDG_RUNTIME_DIR=$tmp/none0" timeout "$T" "$PEER" length >"$tmp/out"
    expect "clip_text_length, neither: $(cat "$tmp/out")" [ "$(cat "$tmp/out")" = -110 ]
    session_run "XDG_RUNTIME_DIR=$tmp/none0" timeout "$T" "$PEER" set-empty >"$tmp/out"
    expect "clip_set_text size 0, neither: $(cat "$tmp/out")" [ "$(cat "$tmp/out")" = -148 ]
    stop_weston
    stop_x
    use_compositor "$sr"
}

# ---- DOVO_TRACE ------------------------------------------------------------

PASTE='wl-paste -n'
LAYER=wayland

case_trace_copy_paste() { expect_traced_copy_paste; }
case_trace_changes_nothing() { expect_trace_changes_nothing; }

# No compositor where WAYLAND_DISPLAY points, and no X display either.
case_trace_no_compositor() {
    WAYLAND_DISPLAY=no-such-compositor expect_failure_traced ' command: layers: Wayland, then X11' \
        ' command: wayland: no compositor at WAYLAND_DISPLAY=no-such-compositor WAYLAND_SOCKET=\(unset\): ' \
        ' command: x11: no connection to DISPLAY=\(unset\)'
}


# ---- run -------------------------------------------------------------------

need_tools sway wl-copy wl-paste setpriv timeout
[ "$CASE" != choice ] || need_tools weston Xvfb xclip
start_clipboard
run_here
leave_no_owner "$PEER" set-empty
stop_sway
finish

#!/usr/bin/env bash
# End-to-end tests of the built dovo on dc_compositor, our own compositor,
# offering the standard data-control protocol alone (ext), the wlroots one
# alone (wlr), or both:
#
#   compositor_e2e.sh --list | ext|wlr|both|not_placed DOVO DC_COMPOSITOR WL_PEER
#
# wl-copy and wl-paste are the other programs. They speak only the wlroots
# protocol, so the compositor shows them its manager in every mode: the
# selection they meet is the one dovo sets and reads through the protocol
# under test. The compositor tells which manager each program bound, which
# shows the protocol dovo chose. The case not_placed offers both and
# refuses the selection to dovo and wl_peer. The compositor runs as any
# uid, in a runtime directory under the case's scratch folder; everything
# started here is stopped by pid, and every command is bounded by a
# timeout. Test texts are the test's own.
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 3 "DOVO DC_COMPOSITOR WL_PEER" "$@"
source "$(dirname "$0")/../support/dovo_run.sh" wayland "$2"
MODE=$CASE
COMPOSITOR=$(readlink -f "$3")
PEER=$(readlink -f "$4")
T=60  # bound on any one command, generous for the sanitizer build
CPID=

# The harness stops dovo's owners while our compositor runs.
clipboard_up() { [ -n "$CPID" ]; }
trap 'cleanup; stop_pid "$CPID" 20' EXIT

# start_compositor [ARGS...]: dc_compositor in $MODE (with ARGS), on the
# socket wayland-dc of our runtime directory, which WAYLAND_DISPLAY names.
start_compositor() {
    local peers=() p
    for p in wl-copy wl-paste; do peers+=(--peer "$(readlink -f "$(command -v $p)")"); done
    "$COMPOSITOR" wayland-dc --offer "$MODE" --lifetime 400 "${peers[@]}" "$@" \
        >"$tmp/compositor.out" 2>"$tmp/compositor.log" &
    CPID=$!
    wait_until 30 grep -qx ready "$tmp/compositor.out" ||
        die "dc_compositor did not start: $(cat "$tmp/compositor.log")"
    export WAYLAND_DISPLAY=wayland-dc
}

# wl_has FILE [ARGS...]: wl-paste (with ARGS) gives exactly the bytes of FILE.
wl_has() {
    local f=$1
    shift
    timeout 20 wl-paste -n "$@" >"$tmp/wl-paste.out" 2>/dev/null && cmp -s "$tmp/wl-paste.out" "$f"
}
# wl_copy FILE [ARGS...]: wl-copy (with ARGS) takes the selection with the
# file's bytes, in the foreground of a background job we can stop.
wl_copy() {
    local f=$1
    shift
    wl_copy_start "$f" "$@"
    wait_until 20 wl_has "$f" "$@" || bad "wl-copy $* did not take the selection: $(cat "$tmp/wl-copy.err")"
}
# dovo_has FILE: dovo -p gives exactly the bytes of FILE, with status 0.
dovo_has() {
    timeout "$T" "$DOVO" -p >"$tmp/dovo-p.out" 2>"$tmp/dovo-p.err" && cmp -s "$tmp/dovo-p.out" "$1"
}

# ---- the cases --------------------------------------------------------------

# dovo copies, and wl-paste and dovo -p read exactly the text: each given as
# NAME=the text's bytes (printf %b) and, after a second =, what a reader
# sees when that differs.
copies_of_dovo() {
    local c name text seen
    for c in 'word=hello, world\n' 'cut at its 0 byte=ab\000cd=ab' 'empty='; do
        name=${c%%=*}
        text=${c#*=}
        seen=${text#*=}
        text=${text%%=*}
        input "$text"
        d
        check "dovo copies the $name text" 0 "" ""
        printf '%b' "$seen" >"$tmp/want"
        expect "dovo's $name text -> wl-paste" wl_has "$tmp/want"
        expect "dovo's $name text -> dovo -p" dovo_has "$tmp/want"
    done
    make_text "$tmp/big" $((6 << 20))
    timeout "$T" "$DOVO" <"$tmp/big"
    expect "dovo copies 6 MiB" [ $? = 0 ]
    expect "dovo's 6 MiB -> wl-paste" wl_has "$tmp/big"
    expect "dovo's 6 MiB -> dovo -p" dovo_has "$tmp/big"
    expect "dovo's 6 MiB, each text type" wl_has "$tmp/big" -t STRING
}

# wl-copy copies, and dovo -p reads exactly the text; dovo's owner leaves
# when wl-copy takes the selection, and wl-copy when dovo does.
copies_of_wl_copy() {
    local size pid
    put 'to be replaced'
    wait_until 10 owners_at_most 1
    pid=$(owners | head -n1)
    printf 'from wl-copy\n' >"$tmp/text"
    wl_copy "$tmp/text"
    expect "wl-copy -> dovo -p" dovo_has "$tmp/text"
    expect "dovo's owner leaves when wl-copy takes the selection" wait_until 10 gone "${pid:-0}"
    put 'from dovo'
    expect "wl-copy leaves when dovo takes the selection" wait_until 10 gone "$LAST"
    stop_bg
    for size in 0 $((6 << 20)); do
        make_text "$tmp/text" "$size"
        wl_copy "$tmp/text"
        expect "wl-copy of $size bytes -> dovo -p" dovo_has "$tmp/text"
        stop_bg
    done
}

# A primary selection beside the clipboard changes nothing dovo sees.
beside_primary() {
    printf 'primary' >"$tmp/primary"
    put 'clipboard'
    wl_copy "$tmp/primary" --primary
    clip_is "the clipboard, with a primary selection beside it" 'clipboard'
    put 'again'
    expect "dovo's copy beside a primary selection -> wl-paste" \
        [ "$(timeout "$T" wl-paste -n)" = again ]
    expect "the primary selection stays" wl_has "$tmp/primary" --primary
    stop_bg
}

# No selection: when its owner goes, after clip_set_text with size 0, and
# from a fresh compositor.
no_selection() {
    local pid
    put 'owned'
    wait_until 10 owners_at_most 1
    pid=$(owners | head -n1)
    expect "an owner runs" [ -n "$pid" ]
    [ -z "$pid" ] || stop_pid "$pid"
    d -p
    check "-p once the owner is gone" 220 "" "Failed to access clipboard\n"
    expect_set_empty 'wl-paste -n'
}

# Only the peers see more than the mode offers: wl-paste under another
# name finds the wlroots manager in the modes that offer it, and none in ext.
offered_to_others() {
    cp "$(command -v wl-paste)" "$tmp/other-paste"
    put 'for anyone'
    if [ "$MODE" = ext ]; then
        expect "a program that is no peer finds no wlroots manager" \
            bash -c '! timeout 20 "$1" -n >/dev/null 2>&1' _ "$tmp/other-paste"
    else
        expect "a program that is no peer finds the wlroots manager" \
            [ "$(timeout 20 "$tmp/other-paste" -n)" = 'for anyone' ]
    fi
}

# Every bind dovo made (the command's, and wl_peer's through the library)
# was of the manager of $WANT; wl-copy and wl-paste used the wlroots one.
protocol_chosen() {
    local ours theirs
    ours=$(awk -v a="$DOVO" -v b="$PEER" '$NF == a || $NF == b {print $2}' "$tmp/compositor.log" |
        sort | uniq -c)
    theirs=$(grep -E ' exe .*/wl-(copy|paste)$' "$tmp/compositor.log" | cut -d' ' -f2 | sort -u)
    echo "dovo bound:" $ours
    expect "dovo bound $WANT alone (bound: $(echo $ours))" \
        [ "$(echo "$ours" | awk '{print $2}')" = "$WANT" ]
    expect "wl-clipboard bound the wlroots manager ($theirs)" \
        [ "$theirs" = zwlr_data_control_manager_v1 ]
}

# ---- the cases -------------------------------------------------------------

# run_mode WANT: every check, on the compositor in $MODE, where dovo must
# choose the manager WANT.
run_mode() {
    WANT=$1
    need_tools wl-copy wl-paste timeout
    start_compositor
    d -p
    check "-p of a fresh compositor: no selection" 220 "" "Failed to access clipboard\n"
    copies_of_dovo
    copies_of_wl_copy
    expect_copies_in_a_row 10 'wl-paste -n'
    beside_primary
    no_selection
    offered_to_others
    stop_bg
    protocol_chosen

    # The compositor ends cleanly when asked, with dovo's owner still on it
    # (which then leaves too), and takes its socket with it.
    put 'left behind'
    wait_until 10 owners_at_most 1
    expect "an owner before the compositor stops" [ "$(owner_count)" = 1 ]
    kill "$CPID"
    wait_until 20 gone "$CPID"
    wait "$CPID"
    rc=$?
    expect "dc_compositor ends with 0 on SIGTERM (status $rc)" [ $rc = 0 ]
    CPID=
    expect "dovo's owner leaves with the compositor" wait_until 10 owners_at_most 0
    expect "its socket is gone" [ ! -e "$XDG_RUNTIME_DIR/wayland-dc" ]
}

case_ext() { run_mode ext_data_control_manager_v1; }
case_wlr() { run_mode zwlr_data_control_manager_v1; }
case_both() { run_mode ext_data_control_manager_v1; }

# A compositor that lets neither dovo nor wl_peer have the selection: their
# source is cancelled as soon as it is set. The old text is wl-copy's.
case_not_placed() {
    MODE=both
    need_tools wl-copy wl-paste timeout
    start_compositor --refuse "$DOVO" --refuse "$PEER"
    printf 'the old text' >"$tmp/old"
    old_text() { wl_copy "$tmp/old"; }
    expect_not_placed old_text
    stop_bg
}

# ---- run -------------------------------------------------------------------

run_case
finish

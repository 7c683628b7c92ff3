#!/usr/bin/env bash
# End-to-end tests of the built dovo on a private X server.
#
#   dovo_e2e.sh --list | CASE DOVO X11_PEER [NONBLOCKING]
#
# Each case starts its own Xvfb on a display the server picks (-displayfd),
# runs against it with xclip, xsel and x11_peer as the other programs, and
# stops everything it started by pid. Every command is bounded by a
# timeout. Test texts are the test's own, in the case's scratch folder.
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 2 "DOVO X11_PEER [NONBLOCKING]" "$@"
source "$(dirname "$0")/../support/dovo_run.sh" x11 "$2"
source "$(dirname "$0")/../support/trace.sh"
PEER=$(readlink -f "$3")
NONBLOCKING=${4:+$(readlink -f "$4")}
T=60  # bound on any one command, generous for the sanitizer build

# The clipboard gives exactly the bytes of FILE, as xclip reads it.
clipboard_has() { timeout 20 xclip -selection clipboard -o 2>/dev/null | cmp -s - "$1"; }
# peer_owns ARGS...: x11_peer takes the clipboard (see x11_peer.cpp).
peer_owns() {
    bg_until ready "$tmp/peer.out" timeout 120 "$PEER" "$@" || bad "x11_peer $* did not take the clipboard"
}
target_refused() { ! timeout "$T" xclip -selection clipboard -o -t "$1" >/dev/null 2>&1; }

# xclip_in FILE / xsel_in FILE: another program takes the clipboard with the
# file's bytes, running in the foreground of a background job we can stop.
xclip_in() {
    bg timeout 300 xclip -selection clipboard -quiet -i "$1" >/dev/null 2>"$tmp/xclip.err"
    wait_until 20 clipboard_has "$1" ||
        bad "xclip did not take the clipboard: $(proc_state "$LAST") $(cat "$tmp/xclip.err")"
}
xsel_in() {
    # Not through bg: an asynchronous command's own redirection is what
    # keeps its standard input from being /dev/null.
    timeout 300 xsel --nodetach --clipboard --input <"$1" >/dev/null 2>&1 &
    BG+=($!)
    LAST=$!
    wait_until 20 clipboard_has "$1" || bad "xsel did not take the clipboard"
}

# peer_display MODE WHERE FROM: x11_peer MODE (mute or refusing) listening
# as a display of the first free number from FROM on, locally (the
# abstract name, which xcb tries first) or over TCP (WHERE: local or tcp);
# PEER_NO gets its number. Parallel runs look for a free number at the same
# time: the peer's bind tells, and a number taken meanwhile is passed over.
peer_display() {
    local mode=$1 where=$2 socket
    PEER_NO=$3
    for _ in $(seq 1 20); do
        while [ -e "/tmp/.X11-unix/X$PEER_NO" ] || [ -e "/tmp/.X$PEER_NO-lock" ] ||
            grep -q "@/tmp/.X11-unix/X$PEER_NO\$" /proc/net/unix; do PEER_NO=$((PEER_NO + 1)); done
        if [ "$where" = local ]; then socket=@/tmp/.X11-unix/X$PEER_NO; else socket=tcp:$((6000 + PEER_NO)); fi
        bg_until ready "$tmp/$mode.out" timeout 120 "$PEER" "$mode" "$socket" && return 0
        PEER_NO=$((PEER_NO + 1))
    done
    return 1
}

# ---- the cases -------------------------------------------------------------

case_modes() {
    input 'hello\n'
    d
    check "stdin copy" 0 "" ""
    clip_is "stdin copy read back" 'hello\n'

    input ''
    d
    check "empty stdin" 0 "" ""
    clip_is "empty stdin gives an empty text" ''

    expect_data_option

    printf 'from a file\n' >"$tmp/notes.txt"
    printf 'dash file' >"$tmp/-x"
    (cd "$tmp" && timeout "$T" "$DOVO" notes.txt)
    RC=$?
    expect "file copy status" [ "$RC" = 0 ]
    clip_is "file copy read back" 'from a file\n'
    (cd "$tmp" && timeout "$T" "$DOVO" ---x)
    clip_is "---x reads the file -x" 'dash file'
    (cd "$tmp" && timeout "$T" "$DOVO" ./notes.txt)
    clip_is "a relative name for a file" 'from a file\n'

    d -h
    check "-h" 0 "" "$USAGE"

    # Bytes go through untranslated: CR LF, high bytes, tabs.
    input 'a\r\nb\t\351\377\001z'
    d
    clip_is "bytes untranslated" 'a\r\nb\t\351\377\001z'
    # Every reader sees the text up to its first 0 byte.
    input 'ab\000cd'
    d
    clip_is "text up to the first 0 byte" 'ab'
    expect "xclip also sees up to the first 0" \
        [ "$(timeout "$T" xclip -selection clipboard -o | od -An -c | tr -d ' ')" = ab ]

    # No race between placing and reading: every copy is there at once.
    local i
    for i in $(seq 1 20); do
        input "round $i"
        d
        d -p
        [ "$(cat "$tmp/out")" = "round $i" ] || { bad "copy then paste, round $i"; break; }
    done
    [ "$i" = 20 ] && ok
}

case_options() {
    put keep
    local a
    for a in -x - -- --x -1; do
        d "$a"
        check "bad parameter '$a'" 201 "" "Bad parameter: $a\n"
    done
    d -x -p
    check "only the first argument counts" 201 "" "Bad parameter: -x\n"
    clip_is "bad parameters leave the clipboard" 'keep'

    for a in -p -P -pxyz --p; do
        d "$a"
        check "print spelled '$a'" 0 "keep" ""
    done
    d -p -x
    check "arguments after -p are ignored" 0 "keep" ""
    for a in -h -H -? -Help --h --help; do
        d "$a"
        check "usage spelled '$a'" 0 "" "$USAGE"
    done
    for a in -E --e; do
        d "${a}spelled $a"
        check "copy spelled '$a'" 0 "" ""
        clip_is "copy spelled '$a' read back" "spelled $a"
    done

    # A bare -e takes the next argument as its data; data after the letter
    # leaves the next argument ignored.
    d -e "two words"
    check "-e with its data as the next argument" 0 "" ""
    clip_is "-e \"two words\" read back" 'two words'
    d -E "upper" "ignored"
    clip_is "-E and the next argument, a third ignored" 'upper'
    d --e "after --e"
    clip_is "--e and the next argument" 'after --e'
    d -eabc "ignored"
    clip_is "-eabc ignores the next argument" 'abc'

    # An argument beginning with '/' is an absolute path, never an option.
    printf 'named absolutely\n' >"$tmp/abs notes.txt"
    d "$tmp/abs notes.txt"
    check "an absolute path names the file" 0 "" ""
    clip_is "the file named by its absolute path" 'named absolutely\n'
    put keep
    for a in /nofile-of-dovo /x-of-dovo /p /h /? /eabc /; do
        [ -e "$a" ] && [ "$a" != / ] && continue  # the machine has such a file
        d "$a"
        check "'$a' is a file name" 201 "" "Unable to read file $a\n"
    done
    clip_is "unreadable absolute paths leave the clipboard" 'keep'

    put keep
    mkdir -p "$tmp/adir"
    d adir
    check "a directory as the file" 201 "" "Unable to read file adir\n"
    clip_is "a directory leaves the clipboard" 'keep'
    d missing-file
    check "a missing file" 201 "" "Unable to read file missing-file\n"
    d ""
    check "an empty file name" 201 "" "Unable to read file \n"
    d ---missing
    check "the name as used after the -- rule" 201 "" "Unable to read file -missing\n"
    printf 'file a' >"$tmp/a"
    (cd "$tmp" && timeout "$T" "$DOVO" a b)
    clip_is "two file names: the first is copied" 'file a'

    # A standard input that cannot be read.
    put keep
    d_io '<&-'
    check "closed stdin" 192 "" "Unable to read stdin\n"
    d_io '<"$tmp/adir"'
    check "a directory as stdin" 192 "" "Unable to read stdin\n"
    clip_is "unreadable stdin leaves the clipboard" 'keep'

    # A standard output that does not take the text.
    d_io '>/dev/full' -p
    check "-p > /dev/full" 219 "" "Unable to write stdout\n"
    d_io '>&-' -p
    check "-p with stdout closed" 219 "" "Unable to write stdout\n"
    put ''
    d_io '>/dev/full' -p
    check "-p of an empty text to /dev/full writes nothing and succeeds" 0 "" ""

    # clip_set_text with size 0: no text at all afterwards.
    put something
    expect "clip_set_text size 0" timeout "$T" "$PEER" set-empty >/dev/null
    d -p
    check "-p after size 0" 220 "" "Failed to access clipboard\n"
    expect "clip_text_length of no text is 0" [ "$(timeout "$T" "$PEER" length)" = 0 ]
    put 'twelve bytes'
    expect "clip_text_length" [ "$(timeout "$T" "$PEER" length)" = 12 ]
}

case_interop() {
    local f=$tmp/text
    expect_handover xclip xclip_in 'xclip -o=xclip -selection clipboard -o' 'xsel -o=xsel --clipboard --output'

    printf 'from xsel' >"$f"
    xsel_in "$f"
    local xsel_pid=$LAST
    clip_is "xsel -> dovo -p" 'from xsel'
    input 'dovo again'
    d
    expect "xsel leaves when dovo takes the clipboard" wait_until 10 gone "$xsel_pid"
    expect "persists after dovo has exited" [ "$(timeout "$T" xsel -b -o)" = 'dovo again' ]

    # Every text target gives the same bytes; others are refused.
    printf 'caf\303\251 \351' >"$f"
    timeout "$T" "$DOVO" <"$f"
    local t
    for t in UTF8_STRING STRING TEXT text/plain 'text/plain;charset=utf-8'; do
        expect "target $t" cmp -s "$f" <(timeout "$T" xclip -selection clipboard -o -t "$t")
    done
    expect "targets offered" [ "$(timeout "$T" xclip -selection clipboard -o -t TARGETS | tr '\n' ' ')" = \
        'TARGETS TIMESTAMP UTF8_STRING STRING TEXT text/plain text/plain;charset=utf-8 ' ]
    expect "TIMESTAMP is a server time" test -n "$(timeout "$T" xclip -selection clipboard -o -t TIMESTAMP)"
    expect "other targets refused" target_refused image/png

    # Reading asks for the best text target the owner lists in TARGETS:
    # UTF8_STRING, then text/plain;charset=utf-8, text/plain, STRING, TEXT,
    # and the next listed when one is refused. No text target at all is no
    # text.
    for t in 'text/plain;charset=utf-8' text/plain STRING TEXT; do
        peer_owns serve "$t" "only $t"
        clip_is "an owner offering only $t" "only $t"
    done
    peer_owns serve TEXT 'as TEXT' STRING 'as STRING' text/plain 'as text/plain'
    clip_is "text/plain before STRING and TEXT" 'as text/plain'
    peer_owns serve text/plain 'as text/plain' 'text/plain;charset=utf-8' 'as utf-8 text/plain'
    clip_is "text/plain;charset=utf-8 before text/plain" 'as utf-8 text/plain'
    peer_owns serve 'text/plain;charset=utf-8' 'as utf-8 text/plain' UTF8_STRING 'as UTF8_STRING'
    clip_is "UTF8_STRING first" 'as UTF8_STRING'
    peer_owns serve UTF8_STRING '!refuse' STRING 'after a refusal'
    clip_is "a listed target refused: the next one listed" 'after a refusal'
    peer_owns serve image/png nothing
    d -p
    check "no text target" 220 "" "Failed to access clipboard\n"

    # An owner that refuses TARGETS is asked for UTF8_STRING, then STRING,
    # then TEXT, as before.
    for t in UTF8_STRING STRING TEXT; do
        peer_owns serve-untargeted "$t" "untargeted $t"
        clip_is "an owner without TARGETS: $t" "untargeted $t"
    done
    peer_owns serve-untargeted STRING 'as STRING' UTF8_STRING 'as UTF8_STRING'
    clip_is "an owner without TARGETS: UTF8_STRING first" 'as UTF8_STRING'
    peer_owns serve-untargeted text/plain 'never asked for'
    d -p
    check "an owner without TARGETS is not asked for text/plain" 220 "" "Failed to access clipboard\n"
    stop_bg
}

case_descriptors() { expect_descriptors "its X connection"; }

case_owners() {
    expect_one_owner
    expect_one_fork
    # A library caller runs on: its copy leaves it no child at all.
    expect "clip_set_text leaves no child" [ "$(timeout "$T" "$PEER" set library)" = "0 no-child" ]
    clip_is "the library's copy" 'library'
    # The caller's session hangs up the moment the copy has returned: the
    # owner is out of its reach by then. (The caller lives on to say so.)
    expect "a copy whose session hangs up" timeout "$T" setsid -w \
        bash -c 'echo hangup | "$1" && trap "" HUP && kill -HUP 0' _ "$DOVO"
    clip_is "the copy outlives its caller's session" 'hangup\n'
    # Another program takes the clipboard: the owner leaves.
    expect_taken_back xclip xclip_in

    # An owner that does not answer, or starts INCR and stops: -p gives up.
    peer_owns silent
    expect "dovo gave up its selection" wait_until 10 owners_at_most 0
    d -p
    check "a silent owner gives no text, in bounded time" 220 "" "Failed to access clipboard\n"
    peer_owns incr-stall
    d -p
    check "a stalled INCR gives no text, in bounded time" 220 "" "Failed to access clipboard\n"
    stop_bg

    # Several requestors at once, over INCR.
    readers_at_once 'xclip -selection clipboard -o' 3 1

    # The server goes away: the owner leaves by itself.
    put last
    local pid
    wait_until 10 owners_at_most 1
    pid=$(owners | head -n1)
    expect "an owner before the server stops" [ -n "$pid" ]
    stop_x
    [ -n "$pid" ] && expect "owner leaves with the server" wait_until 10 gone "$pid"
}

case_manager() { expect_manager_keeps 'xclip -selection clipboard -o'; }

case_outputs() { expect_paste_outputs "$NONBLOCKING"; }

case_large() {
    expect_large 'xclip=xclip -selection clipboard -o' 'xsel=xsel --clipboard --output' \
        -- xclip=xclip_in xsel=xsel_in
    expect_sources
}

# A large file is read while the display is reached: one that cannot be
# read (a standard input open for writing only) gives its message and
# status whether or not the display can be reached, and leaves the
# clipboard as it was; one read whole gives the display's status.
case_large_source_order() {
    local live=$DISPLAY dead=5000 disp
    while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
    make_text "$tmp/big" $((6 << 20))
    put keep
    d_io '0>>"$tmp/big"'
    check "a large write-only stdin" 192 "" "Unable to read stdin\n"
    clip_is "the unreadable large stdin leaves the clipboard" 'keep'
    for disp in unset ":$dead"; do
        if [ "$disp" = unset ]; then unset DISPLAY; else export DISPLAY=$disp; fi
        d_io '0>>"$tmp/big"'
        check "a large write-only stdin, display $disp" 192 "" "Unable to read stdin\n"
        d "$tmp/big"
        check "a large file, display $disp" 108 "" ""
    done
    export DISPLAY=$live
    clip_is "the clipboard after the unreachable displays" 'keep'
    d "$tmp/big"
    check "a large file, the display live" 0 "" ""
    paste "$tmp/got"
    expect "the large file read back" same "$tmp/got" "$tmp/big"
}

case_nodisplay() {
    # Unset, unreachable, and nonsense displays: no clipboard to open. The
    # display our server had may be taken by a parallel run once it stopped,
    # so the dead one is a number no server uses.
    local live=$DISPLAY dead=5000
    stop_x
    while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
    dead=:$dead
    local disp
    for disp in unset "$dead" nonsense; do
        if [ "$disp" = unset ]; then unset DISPLAY; else export DISPLAY=$disp; fi
        input 'text'
        d
        check "copy, display $disp" 108 "" ""
        d -etext
        check "-e, display $disp" 108 "" ""
        d -p
        check "-p, display $disp" 220 "" "Failed to access clipboard\n"
        expect "clip_text_length, display $disp" [ "$(timeout "$T" "$PEER" length)" = -110 ]
        expect "clip_set_text size 0, display $disp" [ "$(timeout "$T" "$PEER" set-empty)" = -148 ]
    done
    # A display that takes the connection and never answers: its socket
    # listens and accepts nothing, locally and over TCP. Every wait on it is
    # bounded.
    local mute where t0
    for where in local tcp; do
        peer_display mute $where $((${dead#:} + 1)) || bad "the mute display ($where) did not listen"
        mute=$PEER_NO
        if [ $where = local ]; then export DISPLAY=:$mute; else export DISPLAY=127.0.0.1:$mute; fi
        input 'text'
        t0=$(date +%s%N)
        d
        check "copy, mute display ($where)" 108 "" ""
        echo "copy to a mute display ($where): $RC after $((($(date +%s%N) - t0) / 1000000)) ms"
        d -etext
        check "-e, mute display ($where)" 108 "" ""
        t0=$(date +%s%N)
        d -p
        check "-p, mute display ($where)" 220 "" "Failed to access clipboard\n"
        echo "-p of a mute display ($where): $RC after $((($(date +%s%N) - t0) / 1000000)) ms"
        expect "clip_text_length, mute display ($where)" [ "$(timeout "$T" "$PEER" length)" = -110 ]
        stop_bg
    done

    # A display that refuses us: it wants a cookie we do not have (sudo,
    # cron, another user's server). libxcb has the server's reason to tell;
    # the copy tells nothing, -p its one message.
    local cookie
    cookie=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
    xauth -q -f "$tmp/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    start_x "" -auth "$tmp/server.auth"
    xauth -q -f "$tmp/client.auth" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
    : >"$tmp/no.auth"
    export XAUTHORITY=$tmp/no.auth
    input 'text'
    d
    check "copy, a display that refuses us" 108 "" ""
    d -etext
    check "-e, a display that refuses us" 108 "" ""
    d -p
    check "-p, a display that refuses us" 220 "" "Failed to access clipboard\n"
    expect "clip_text_length, a display that refuses us" [ "$(timeout "$T" "$PEER" length)" = -110 ]
    # With the cookie it takes us: the refusal was for want of it.
    export XAUTHORITY=$tmp/client.auth
    d -eadmitted
    check "-e with the cookie" 0 "" ""
    clip_is "-p with the cookie" 'admitted'
    unset XAUTHORITY
    stop_x

    d -h
    check "usage needs no display" 0 "" "$USAGE"
    d -x
    check "bad parameter needs no display" 201 "" "Bad parameter: -x\n"
    export DISPLAY=$live
}

# A display on which no client can take the clipboard (x11_peer refusing:
# our server, but for SetSelectionOwner naming an owner). The old text is
# dovo's on our server; every other request passes, so a paste through the
# refusing display is served.
case_not_placed() {
    local live=$DISPLAY
    peer_display refusing local 7000 || bad "the refusing display did not listen"
    export DISPLAY=:$PEER_NO
    old_text() { DISPLAY=$live put 'the old text'; }
    expect_not_placed old_text
    DISPLAY=$live put 'served'
    clip_is "-p through the refusing display" 'served'
    export DISPLAY=$live
    stop_bg
}

# ---- DOVO_TRACE ------------------------------------------------------------

PASTE='xclip -selection clipboard -o'
LAYER=x11

case_trace_copy_paste() { expect_traced_copy_paste; }
case_trace_changes_nothing() { expect_trace_changes_nothing; }
case_trace_stays_out() { expect_trace_stays_out; }
case_trace_shared() { expect_trace_shared; }

# A display nobody serves: the copy's trace names it and why.
case_trace_no_display() {
    local dead=5000
    while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done
    DISPLAY=:$dead expect_failure_traced ' command: layers: X11 only' \
        " command: x11: no connection to DISPLAY=:$dead: no connection, or refused"
}


# ---- run -------------------------------------------------------------------

need_tools Xvfb xclip xsel timeout
start_clipboard
run_here
leave_no_owner "$PEER" set-empty
stop_x
finish

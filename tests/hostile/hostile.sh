#!/usr/bin/env bash
# Hostile clipboards: the built dovo against peers that misbehave, on a
# private X server.
#
#   hostile.sh --list | CASE DOVO HOSTILE_OWNER HOSTILE_REQUESTOR
#
# Each case starts its own Xvfb on a display the server picks (-displayfd)
# and stops everything it started by pid; every wait is bounded. The texts
# are the test's own, in the case's scratch folder, removed afterwards.
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 3 "DOVO HOSTILE_OWNER HOSTILE_REQUESTOR" "$@"
source "$(dirname "$0")/../support/dovo_run.sh" x11 "$2"
OWNER=$(readlink -f "$3")
REQUESTOR=$(readlink -f "$4")
T=150  # bound on any one command, generous for the sanitizer build

# hostile OWNER_MODE [PIECES]: the misbehaving owner takes the clipboard.
hostile_owner() {
    bg_until ready "$tmp/owner.out" "${HOSTILE[@]}" "$OWNER" "$@" || bad "hostile owner not ready"
}

case_silent-owner() {
    # One timeout (3 s), not one per target asked for.
    hostile_owner silent
    gives_up "owner that never answers" 5500
}

case_incr-stall() {
    hostile_owner stall 3
    gives_up "INCR that stops half-way"
}

case_incr-wrong-type() {
    hostile_owner wrong-type 2
    gives_up "INCR with a piece that is not text"
}

case_incr-missing-piece() {
    # A piece announced and gone before it is read is no end of the text.
    hostile_owner missing 2
    gives_up "INCR piece whose property is gone"
}

case_incr-owner-vanish() {
    hostile_owner vanish 2
    gives_up "owner that exits half-way through INCR"
}

case_not-text() {
    hostile_owner not-text
    gives_up "owner that answers with no text"
}

case_reversed-answers() {
    # The answer to the text, asked for beside TARGETS, comes first: it is
    # kept while TARGETS is waited for, and used once that lists it.
    hostile_owner reversed
    paste "$tmp/out"
    expect "paste of answers in reverse order: status $RC, $(cat "$tmp/out.err")" [ "$RC" = 0 ]
    expect "paste of answers in reverse order: not exact" \
        [ "$(cat "$tmp/out")" = "answered out of order" ]
}

case_incr-endless() {
    # A piece every second, for ever: each wait is short, the whole is not.
    hostile_owner trickle 0 $((T + 60))
    gives_up "INCR that never ends" 100000
}

case_incr-beyond-limit() {
    # A text of 1 GiB, the longest dovo holds, is read whole; one that never
    # ends, sent as fast as it is taken, is refused once it is longer, not
    # followed further.
    hostile_owner endless $((1 << 30)) $T
    got=$(timeout $T "$DOVO" -p 2>"$tmp/out.err" | wc -c)
    expect "a text of 1 GiB: $got bytes, $(cat "$tmp/out.err")" [ "$got" = $((1 << 30)) ]
    stop_bg
    hostile_owner endless 0 $T
    refused_past_limit "INCR beyond the longest text" "$tmp/owner.out" sent $((4 * 256000))
}

case_requestor-vanish() {
    make_text "$tmp/text" $((4 << 20))
    copy "$tmp/text"
    # One paste runs while the requestor leaves half-way, one after it.
    bg timeout $T "${HOSTILE[@]}" "$REQUESTOR" vanish 3 >"$tmp/req.out" 2>&1
    req=$LAST
    paste "$tmp/during" &
    during=$!
    wait "$req"
    expect "requestor did not get half-way: $(cat "$tmp/req.out")" grep -qx 'taken 3' "$tmp/req.out"
    wait "$during"
    expect "paste during the vanishing: not exact" same "$tmp/during" "$tmp/text"
    paste "$tmp/after"
    echo "paste after a requestor vanished mid-INCR: $RC after ${ELAPSED} ms"
    expect "paste after: status $RC" [ "$RC" = 0 ]
    expect "paste after: not exact" same "$tmp/after" "$tmp/text"
    expect "paste after: took ${ELAPSED} ms" [ "$ELAPSED" -lt 8000 ]
    expect "the owner stopped serving" [ -n "$(owners)" ]
}

case_requestor-stall() {
    make_text "$tmp/text" $((4 << 20))
    copy "$tmp/text"
    bg "${HOSTILE[@]}" "$REQUESTOR" stall 2 30 >"$tmp/req.out" 2>&1
    req=$LAST
    wait_until 30 grep -qx 'taken 2' "$tmp/req.out" || bad "requestor did not get half-way"
    pastes_in_turn 2 "$tmp/text" "beside a stalled transfer" 8000
    # The stalled transfer is dropped within a few seconds: the owner, whose
    # selection another copy takes now, does not wait for it any longer.
    owner=$(owners)
    printf 'next' >"$tmp/next"
    copy "$tmp/next"
    t0=$(ms)
    wait_until 20 gone "$owner" || bad "the old owner still serves the stalled transfer after 20 s"
    echo "old owner gone $(($(ms) - t0)) ms after losing the selection beside a stalled transfer"
    expect "the stalled transfer kept the old owner $(($(ms) - t0)) ms" [ $(($(ms) - t0)) -lt 8000 ]
    stop_pid "$req"
}

case_server-killed() {
    # The server dies mid-transfer, on both sides of it. Each transfer is
    # held half-way by a peer, so neither dovo can have finished first.
    # The reader: an owner stops sending after the pieces it has taken.
    hostile_owner stall 50 $T
    "$DOVO" -p >"$tmp/out" 2>"$tmp/out.err" &
    reader=$!
    BG+=("$reader")
    wait_until 60 grep -qx stalled "$tmp/owner.out" || bad "the paste never got under way"
    kill -9 "$XPID"
    wait "$XPID" 2>/dev/null
    XPID=
    t0=$(ms)
    wait_until 30 gone "$reader" || bad "dovo -p still running 30 s after the server died"
    wait "$reader"
    rc=$?
    echo "server killed mid-paste: dovo -p ended with $rc after $(($(ms) - t0)) ms"
    expect "dovo -p: status $rc, not 220" [ "$rc" = 220 ]
    expect "dovo -p printed a part of the text" [ ! -s "$tmp/out" ]
    expect "dovo -p: its message alone" [ "$(cat "$tmp/out.err")" = 'Failed to access clipboard' ]
    stop_bg
    # The owner: a requestor stops taking pieces, and the owner waits for it.
    start_x
    make_text "$tmp/text" $((4 << 20))
    copy "$tmp/text"
    owner=$(owners)
    expect "one owner, not '$owner'" [ "$(echo "$owner" | wc -w)" = 1 ]
    bg "${HOSTILE[@]}" "$REQUESTOR" stall 2 $T >"$tmp/req.out" 2>&1
    wait_until 30 grep -qx 'taken 2' "$tmp/req.out" || bad "the requestor did not get half-way"
    kill -9 "$XPID"
    wait "$XPID" 2>/dev/null
    XPID=
    t0=$(ms)
    wait_until 30 gone "$owner" || bad "the owner still running 30 s after the server died"
    echo "server killed mid-transfer: the owner gone after $(($(ms) - t0)) ms"
}

case_forged-clear() {
    # Any client can send a SelectionClear; only the server's means the
    # selection is lost.
    make_text "$tmp/text" 1000
    copy "$tmp/text"
    owner=$(owners)
    timeout $T "${HOSTILE[@]}" "$REQUESTOR" forge-clear >"$tmp/req.out" 2>&1
    expect "the forged SelectionClear was not sent: $(cat "$tmp/req.out")" grep -qx sent "$tmp/req.out"
    wait_until 2 gone "$owner" && bad "the owner left on a forged SelectionClear"
    paste "$tmp/out"
    expect "paste after a forged SelectionClear: status $RC" [ "$RC" = 0 ]
    expect "paste after a forged SelectionClear: not exact" same "$tmp/out" "$tmp/text"
}

case_early-requests() {
    # A request timed before the owner took the selection is refused; the
    # times compare by their difference, as they wrap after 2^32 ms.
    make_text "$tmp/text" 1000
    copy "$tmp/text"
    for asked in "-1 refused" "-60000 refused" "0x80000001 refused" "0 served" "1 served" \
        "0x7fffffff served" "now served"; do
        set -- $asked
        got=$(timeout $T "${HOSTILE[@]}" "$REQUESTOR" at "$1" 2>&1)
        expect "a request at the owner's time $1: $got, not $2" [ "$got" = "$2" ]
    done
    paste "$tmp/out"
    expect "paste beside early requests: status $RC" [ "$RC" = 0 ]
}

case_hog-requestor() {
    # Two programs ask for the text into 32 properties each, again every
    # second, and never take a piece (one of them takes the INCR property,
    # which asks for the first piece); ordinary pastes all get the text.
    make_text "$tmp/text" $((4 << 20))
    copy "$tmp/text"
    bg "${HOSTILE[@]}" "$REQUESTOR" hog 32 60 >"$tmp/hog1.out" 2>&1
    bg "${HOSTILE[@]}" "$REQUESTOR" hog 32 60 take-header >"$tmp/hog2.out" 2>&1
    hogging() { grep -qx hogging "$tmp/hog1.out" && grep -qx hogging "$tmp/hog2.out"; }
    wait_until 30 hogging || bad "the hogs did not start"
    slowest=0
    for round in $(seq 1 8); do
        sleep 1
        readers=()
        for i in 1 2 3 4 5; do
            (paste "$tmp/out$round.$i" && echo "$ELAPSED" >"$tmp/out$round.$i.ms") &
            readers+=($!)
        done
        for i in 1 2 3 4 5; do
            wait "${readers[$((i - 1))]}"
            expect "paste $round.$i beside the hogs: $(cat "$tmp/out$round.$i.err")" \
                same "$tmp/out$round.$i" "$tmp/text"
            took=$(cat "$tmp/out$round.$i.ms")
            [ "$took" -gt "$slowest" ] && slowest=$took
        done
    done
    echo "40 pastes of 4 MiB beside two hogs, 5 at a time over 8 s: the slowest took $slowest ms"
}

case_bad-atom-requests() {
    # Requests sent by a client (SendEvent) that name no atom as their
    # property take no room from real ones.
    make_text "$tmp/text" $((4 << 20))
    copy "$tmp/text"
    got=$(timeout $T "${HOSTILE[@]}" "$REQUESTOR" bad-atom 5000 2>&1)
    expect "a request after 5000 with bad atoms: $got" [ "$got" = served ]
    pastes_in_turn 5 "$tmp/text" "after 5000 requests with bad atoms"
}

# many_pastes MIB: 100 pastes at once of one large text of MIB MiB: every
# one exact, none refused.
many_pastes() {
    size=$(($1 << 20))
    make_text "$tmp/text" $size
    want=$(sha256sum <"$tmp/text" | cut -d' ' -f1)
    copy "$tmp/text"
    # The sanitizer keeps what a process frees for a while, up to 256 MiB of
    # it (here the server's replies of up to 2 MiB each): a hundred readers
    # would hold gigabytes of it.
    [ "${DOVO_SANITIZE:-0}" = 1 ] && export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16"
    t0=$(ms)
    readers=()
    for i in $(seq 1 100); do
        (
            timeout $T "$DOVO" -p 2>"$tmp/err$i" | sha256sum | cut -d' ' -f1 >"$tmp/sum$i"
            echo "${PIPESTATUS[0]} $(($(ms) - t0))" >"$tmp/rc$i"
        ) &
        readers+=($!)
        BG+=($!)
    done
    for pid in "${readers[@]}"; do wait "$pid"; done
    exact=0 last=0
    for i in $(seq 1 100); do
        read -r rc took <"$tmp/rc$i"
        [ "$took" -gt "$last" ] && last=$took
        if [ "$rc" = 0 ] && [ "$(cat "$tmp/sum$i")" = "$want" ]; then
            exact=$((exact + 1))
        else
            bad "paste $i: status $rc, $(cat "$tmp/err$i")"
        fi
    done
    echo "100 concurrent pastes of $((size >> 20)) MiB: $exact exact, the last done after $last ms"
}

case_many-pastes-1m() { many_pastes 1; }
case_many-pastes-64m() { many_pastes 64; }

case_file-undo() {
    # The text goes into a file as it arrives; a paste that fails leaves
    # the file as it was, appended to or written on after dovo, whatever
    # the owner did half-way.
    owner_of_mode() { hostile_owner "$mode" 3; }
    for mode in vanish wrong-type missing stall; do
        expect_undone "$mode" owner_of_mode
    done
    hostile_owner trickle 0 $T
    kill_x() {
        kill -9 "$XPID"
        wait "$XPID" 2>/dev/null
        XPID=
    }
    expect_undone_at_death kill_x
}

case_concurrent-pastes() {
    make_text "$tmp/text" $((16 << 20))
    copy "$tmp/text"
    pastes_at_once 20 "$tmp/text"
}

# ---- run -------------------------------------------------------------------

start_clipboard
run_case
finish

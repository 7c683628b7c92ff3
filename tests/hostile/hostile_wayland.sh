#!/usr/bin/env bash
# Hostile Wayland clipboards: the built dovo against sources, pasters and
# compositors that misbehave, on a private headless sway.
#
#   hostile_wayland.sh --list | CASE DOVO SOURCE PASTER COMPOSITOR
#
# SOURCE, PASTER and COMPOSITOR are hostile_wl_source, hostile_wl_paster and
# hostile_wl_compositor. Each case starts its own sway and stops everything
# it started by pid; every wait is bounded. The texts are the test's own, in
# the case's scratch folder, removed afterwards.
set -u

source "$(dirname "$0")/../support/cases.sh"
cases_start 4 "DOVO SOURCE PASTER COMPOSITOR" "$@"
source "$(dirname "$0")/../support/dovo_run.sh" wayland "$2"
SOURCE=$(readlink -f "$3")
PASTER=$(readlink -f "$4")
COMPOSITOR=$(readlink -f "$5")
T=150  # bound on any one command, generous for the sanitizer build

# hostile_source MODE [BYTES] [LIFETIME]: the misbehaving source takes the
# selection.
hostile_source() {
    bg_until ready "$tmp/source.out" "${HOSTILE[@]}" "$SOURCE" "$@" ||
        bad "hostile source not ready: $(cat "$tmp/source.out.err")"
}

has_size() { [ "$(stat -c %s "$1" 2>/dev/null)" = "$2" ]; }

# hostile_paster MODE N: the misbehaving paster asks for the text.
hostile_paster() {
    bg_until asked "$tmp/paster.out" "${HOSTILE[@]}" "$PASTER" "$@" ||
        bad "hostile paster did not ask: $(cat "$tmp/paster.out.err")"
    PASTER_PID=$LAST
}

case_silent-source() {
    hostile_source silent
    gives_up "source that never writes"
}

case_close-early() {
    # The pipe's end is the text's end: what came is the text, at once.
    hostile_source close-early 1000
    paste "$tmp/out"
    echo "source that closes after 1000 bytes: dovo -p ended with $RC after ${ELAPSED} ms"
    expect "close-early: status $RC" [ "$RC" = 0 ]
    expect "close-early: the bytes written" [ "$(wc -c <"$tmp/out")" = 1000 ]
    expect "close-early: took ${ELAPSED} ms" [ "$ELAPSED" -lt 2000 ]
    hostile_source close-early 0
    paste "$tmp/out"
    expect "close at once: status $RC" [ "$RC" = 0 ]
    expect "close at once: an empty text" [ ! -s "$tmp/out" ]
}

case_stall() {
    hostile_source stall 100000
    gives_up "source that stops half-way"
}

case_not-text() {
    hostile_source not-text
    gives_up "source that offers no text type" 2000
}

case_trickle() {
    # A byte every second, for ever: each wait is short, the whole is not.
    hostile_source trickle 0 $((T + 60))
    gives_up "source that never ends" 100000
}

case_beyond-limit() {
    # A text of 1 GiB, the longest dovo holds, is read whole; a source that
    # never ends, writing as fast as it can, is refused once the text is
    # longer, not followed further.
    hostile_source close-early $((1 << 30)) $T
    got=$(timeout $T "$DOVO" -p 2>"$tmp/out.err" | wc -c)
    expect "a text of 1 GiB: $got bytes, $(cat "$tmp/out.err")" [ "$got" = $((1 << 30)) ]
    stop_bg
    hostile_source endless 0 $T
    # Slack: what the pipe held and one more write of 1 MiB beyond.
    refused_past_limit "a source beyond the longest text" "$tmp/source.out" wrote $((2 << 20))
}

case_compositor-killed() {
    # The compositor dies while dovo -p waits for the rest of a text.
    hostile_source stall 100000 $T
    "$DOVO" -p >"$tmp/out" 2>"$tmp/out.err" &
    reader=$!
    BG+=("$reader")
    sleep 1
    expect "the paste ended before the compositor was killed" alive "$reader"
    kill -9 "$SWAY_PID"
    t0=$(ms)
    wait_until 30 gone "$reader" || bad "dovo -p still running 30 s after the compositor died"
    wait "$reader"
    rc=$?
    echo "compositor killed mid-transfer: dovo -p ended with $rc after $(($(ms) - t0)) ms"
    expect "dovo -p: status $rc, not 220" [ "$rc" = 220 ]
    expect "dovo -p printed a part of the text" [ ! -s "$tmp/out" ]
    expect "dovo -p: its message alone" [ "$(cat "$tmp/out.err")" = 'Failed to access clipboard' ]
    expect "dovo -p noticed before its 3 s wait ran out" [ $(($(ms) - t0)) -lt 2500 ]
    rm -rf "$SWAY_RUN"
    SWAY_PID=
}

case_compositor-killed-owner() {
    # The compositor dies while dovo's owner writes to a paster that does
    # not read: the owner goes at once.
    make_text "$tmp/text" $((16 << 20))
    copy "$tmp/text"
    owner=$(owners)
    expect "one owner, not '$owner'" [ "$(echo "$owner" | wc -w)" = 1 ]
    hostile_paster stall 60
    kill -9 "$SWAY_PID"
    t0=$(ms)
    wait_until 30 gone "$owner" || bad "the owner still running 30 s after the compositor died"
    echo "compositor killed while the owner writes: owner gone after $(($(ms) - t0)) ms"
    expect "the owner went at once" [ $(($(ms) - t0)) -lt 2000 ]
    rm -rf "$SWAY_RUN"
    SWAY_PID=
}

case_stalled-paster() {
    # A paster that takes nothing keeps nobody waiting, and is dropped.
    make_text "$tmp/text" $((16 << 20))
    copy "$tmp/text"
    t0=$(ms)
    hostile_paster stall 8
    pastes_in_turn 3 "$tmp/text" "beside a paster that does not read" 4000
    expect "wl-paste beside it" same "$tmp/text" <(timeout $T wl-paste -n)
    wait "$PASTER_PID"
    got=$(sed -n 's/^got //p' "$tmp/paster.out")
    echo "the paster that did not read for 8 s got $got bytes: $(tr '\n' ' ' <"$tmp/paster.out")"
    expect "the stalled paster was dropped, its pipe closed" grep -qx end "$tmp/paster.out"
    expect "the stalled paster got a part only" [ "${got:-0}" -lt $((16 << 20)) ]
    expect "the owner still serves" [ -n "$(owners)" ]
    paste "$tmp/after"
    expect "paste after: exact" same "$tmp/after" "$tmp/text"
}

case_vanishing-paster() {
    make_text "$tmp/text" $((16 << 20))
    copy "$tmp/text"
    hostile_paster vanish 100000
    wait "$PASTER_PID"
    expect "the paster took its part: $(cat "$tmp/paster.out")" grep -qx 'took 100000' "$tmp/paster.out"
    paste "$tmp/after"
    echo "paste after a paster vanished mid-text: $RC after ${ELAPSED} ms"
    expect "paste after: status $RC" [ "$RC" = 0 ]
    expect "paste after: exact" same "$tmp/after" "$tmp/text"
    expect "the owner still serves" [ -n "$(owners)" ]
}

case_replaced-mid-paste() {
    # An owner replaced while a paster has not read yet finishes that paste
    # and only then goes: the paster gets every byte after the owner is gone.
    make_text "$tmp/text" $((16 << 20))
    copy "$tmp/text"
    old=$(owners)
    hostile_paster stall 3
    echo replaced | timeout $T "$DOVO"
    expect "the copy that replaced it: status $?" [ $? = 0 ]
    wait "$PASTER_PID"
    got=$(sed -n 's/^got //p' "$tmp/paster.out")
    echo "the paster that read only after its owner was replaced got $got bytes"
    expect "the paster got the whole text" [ "${got:-0}" = $((16 << 20)) ]
    expect "and its end" grep -qx end "$tmp/paster.out"
    expect "the replaced owner has gone" wait_until 10 gone "$old"
    expect "the new owner serves" same <(timeout $T "$DOVO" -p) <(echo replaced)
}

case_replaced-before-read() {
    # A text the paster's pipe holds whole goes into it at once, by
    # reference to the owner's pages; the owner is replaced and goes before
    # the paster reads a byte, and the pipe still holds the exact text.
    make_text "$tmp/text" $((768 << 10))
    copy "$tmp/text"
    old=$(owners)
    hostile_paster stall 4 "$tmp/got"
    echo replaced | timeout $T "$DOVO"
    expect "the copy that replaced it: status $?" [ $? = 0 ]
    expect "the replaced owner has gone" wait_until 10 gone "$old"
    wait "$PASTER_PID"
    expect "the paster read to the end: $(tr '\n' ' ' <"$tmp/paster.out")" grep -qx end "$tmp/paster.out"
    expect "the paster got the exact text" same "$tmp/got" "$tmp/text"
}

case_file-undo() {
    # The text goes into a file as it arrives; a paste that fails leaves
    # the file as it was, appended to or written on after dovo.
    # It stops before and after the 4 MiB from which the text is written
    # beside its reads.
    local bytes
    for bytes in 100000 6000000; do
        stalling_source() { hostile_source stall "$bytes" $T; }
        expect_undone "a source that stops after $bytes bytes" stalling_source
    done
    hostile_source trickle 0 $T
    kill_sway() { kill -9 "$SWAY_PID"; }
    expect_undone_at_death kill_sway
    rm -rf "$SWAY_RUN"
    SWAY_PID=
}

case_concurrent-pastes() {
    make_text "$tmp/text" $((16 << 20))
    copy "$tmp/text"
    pastes_at_once 20 "$tmp/text"
}

case_shared-stdout() {
    # A paster that asks through its own standard output, a pipe another
    # program writes to afterwards, while the reader pauses: the owner
    # leaves that pipe as it found it, and every byte of both arrives.
    make_text "$tmp/text" $((1 << 20))
    make_text "$tmp/more" 10000013
    copy "$tmp/text"
    {
        timeout $T "${HOSTILE[@]}" "$PASTER" stdout 0 2>"$tmp/paster.err"
        wait_until 60 has_size "$tmp/got1" $((1 << 20))
        timeout $T cat "$tmp/more" 2>"$tmp/more.err"
        echo $? >"$tmp/more.rc"
    } | {
        timeout $T head -c $((1 << 20)) >"$tmp/got1"
        sleep 1
        timeout $T cat >"$tmp/got2"
    }
    expect "the paster: $(cat "$tmp/paster.err")" [ ! -s "$tmp/paster.err" ]
    expect "the text through the paster's standard output" same "$tmp/got1" "$tmp/text"
    expect "the writer after it: status $(cat "$tmp/more.rc"), $(cat "$tmp/more.err")" \
        [ "$(cat "$tmp/more.rc")" = 0 ]
    expect "the writer after it: $(wc -c <"$tmp/got2") of 10000013 bytes" same "$tmp/got2" "$tmp/more"
    paste "$tmp/after"
    expect "paste after: exact" same "$tmp/after" "$tmp/text"
}

case_terminal-stdout() {
    # The same through a terminal (script's): the text reaches it, and its
    # description keeps the flags it had.
    head -c 100000 /dev/urandom | base64 -w0 >"$tmp/text"  # no line end to translate
    copy "$tmp/text"
    cat >"$tmp/on_tty" <<'END'
grep '^flags:' /proc/$$/fdinfo/1 >"$FLAGS.before"
"$@" stdout 0 || exit 1
for i in $(seq 1200); do
    [ "$(stat -c %s "$OUT")" -ge "$SIZE" ] && break
    sleep 0.05
done
grep '^flags:' /proc/$$/fdinfo/1 >"$FLAGS.after"
END
    OUT=$tmp/tty.out SIZE=$(wc -c <"$tmp/text") FLAGS=$tmp/flags \
        timeout $T script -qfec "bash $tmp/on_tty ${HOSTILE[*]} $PASTER" /dev/null >"$tmp/tty.out"
    expect "the text on the terminal" same "$tmp/tty.out" "$tmp/text"
    expect "the terminal's flags: $(cat "$tmp/flags.before"), then $(cat "$tmp/flags.after")" \
        same "$tmp/flags.before" "$tmp/flags.after"
    expect "and they were told" [ -s "$tmp/flags.after" ]
}

case_read-end() {
    # A paster that hands over the read end of a pipe holding bytes of its
    # own: nothing is read from it, and the text stays as it was.
    make_text "$tmp/text" $((1 << 20))
    copy "$tmp/text"
    hostile_paster read-end 60000
    wait "$PASTER_PID"
    paste "$tmp/after"
    expect "paste after: status $RC" [ "$RC" = 0 ]
    expect "paste after: the text as it was" same "$tmp/after" "$tmp/text"
}

case_few-descriptors() {
    # 70 pastes that never read, held under a limit of 64 descriptors (soft
    # and hard, then soft alone): the owner keeps its connection and serves
    # the paste that follows them.
    make_text "$tmp/text" $((1 << 20))
    for limit in -n -Sn; do
        (ulimit $limit 64 && exec timeout $T "$DOVO" <"$tmp/text")
        expect "copy under ulimit $limit 64: status $?" [ $? = 0 ]
        wait_until 10 owners_at_most 1  # the one before serves on what it held
        owner=$(owners)
        bg_until asked "$tmp/many.out" "${HOSTILE[@]}" "$PASTER" many 70 ||
            bad "the paster did not ask: $(cat "$tmp/many.out.err")"
        paste "$tmp/after"
        echo "paste beside 70 held under ulimit $limit 64: $RC after ${ELAPSED} ms"
        expect "paste beside them ($limit): status $RC" [ "$RC" = 0 ]
        expect "paste beside them ($limit): exact" same "$tmp/after" "$tmp/text"
        expect "the owner still serves ($limit)" alive "$owner"
        expect "its soft limit raised to the hard one ($limit)" \
            awk '/^Max open files/ { exit $4 != $5 }' "/proc/$owner/limits"
        stop_pid "$LAST"
    done
    paste "$tmp/after"
    expect "paste once they have gone: exact" same "$tmp/after" "$tmp/text"
}

case_silent-compositor() {
    # A compositor that takes the connection and never answers: after the
    # bound of its wait dovo turns to X11, or reports no clipboard.
    bg_until ready "$tmp/comp.out" "${HOSTILE[@]}" "$COMPOSITOR" "$tmp/runtime/wayland-silent" $T ||
        bad "the silent compositor did not start"
    export XDG_RUNTIME_DIR=$tmp/runtime WAYLAND_DISPLAY=wayland-silent
    t0=$(ms)
    timeout $T "$DOVO" -etext >"$tmp/out" 2>"$tmp/err"
    rc=$?
    echo "copy with a silent compositor and no X server: $rc after $(($(ms) - t0)) ms"
    expect "copy: status $rc, not 108" [ "$rc" = 108 ]
    expect "copy: nothing said" [ ! -s "$tmp/err" ]
    gives_up "-p with a silent compositor" 8000
    start_x
    t0=$(ms)
    timeout $T "$DOVO" -etext >"$tmp/out" 2>"$tmp/err"
    rc=$?
    echo "copy with a silent compositor beside Xvfb: $rc after $(($(ms) - t0)) ms"
    expect "copy beside Xvfb: status $rc" [ "$rc" = 0 ]
    expect "the copy went to X11" [ "$(timeout 20 xclip -selection clipboard -o)" = text ]
}

# ---- run -------------------------------------------------------------------

start_clipboard
run_case
finish

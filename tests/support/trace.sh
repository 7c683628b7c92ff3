# Sourced after dovo_run.sh by the end-to-end scripts: the checks of
# DOVO_TRACE that both clipboards share. PASTE is the other program's paste
# command (xclip, wl-paste), LAYER the trace's name of the layer that serves
# ("x11", "wayland").

# The texts the traced runs copy: nothing of them may reach a trace.
TRACE_TEXT='Qv7Jk-trace-secret-9zX'
TRACE_STDIN='Wm3Rp-stdin-secret-4hY'
TRACE_ENV='Hb8Ns-env-secret-2qL'

# trace_well_formed FILE: every line is "TIME PID ROLE: MESSAGE".
trace_well_formed() {
    [ -s "$1" ] && ! grep -Evq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z [0-9]+ (command|owner): [^[:cntrl:]]+$' "$1"
}

# trace_clean FILE: no text copied, nor its first bytes, nor the secret of
# the environment, is anywhere in the file.
trace_clean() {
    local s
    for s in "$TRACE_TEXT" "$TRACE_STDIN" "$TRACE_ENV" "${TRACE_TEXT:0:5}" "${TRACE_STDIN:0:5}"; do
        ! grep -Fq -- "$s" "$1" || return 1
    done
}

trace_has() { grep -Eq -- "$2" "$1"; }
mode_of() { stat -c %a "$1"; }

# A copy and two pastes, traced to a relative name from the directory the
# command starts in, under umask 000: the command's and the owner's lines
# both reach that file (the owner works from "/"), which is 0600, and which
# holds the layer, the owner's service, and not a byte of the texts.
expect_traced_copy_paste() {
    local name=dovo-trace-$$.log
    # shellcheck disable=SC2154  # the case's scratch folder, made by the harness
    local dir=$tmp/traced log=$tmp/traced/$name
    mkdir -p "$dir"
    (
        cd "$dir" && umask 000
        export DOVO_TRACE=$name DOVO_TEST_SECRET=$TRACE_ENV
        timeout "$T" "$DOVO" "-e$TRACE_TEXT" </dev/null >"$tmp/out" 2>"$tmp/err"
        echo "$?" >"$tmp/rc"
    )
    expect "traced copy: status $(cat "$tmp/rc"), stderr $(head -c 200 "$tmp/err")" \
        [ "$(cat "$tmp/rc")" = 0 -a ! -s "$tmp/out" -a ! -s "$tmp/err" ]
    expect "another program pastes the traced copy" [ "$(timeout "$T" $PASTE)" = "$TRACE_TEXT" ]
    printf '%s' "$TRACE_STDIN" >"$tmp/in"
    (cd "$dir" && DOVO_TRACE=$name timeout "$T" "$DOVO" <"$tmp/in" >/dev/null 2>&1)
    (cd "$dir" && DOVO_TRACE=$name timeout "$T" "$DOVO" -p >"$tmp/out" 2>"$tmp/err")
    expect "dovo -p, traced, reads the stdin copy" [ "$(cat "$tmp/out")" = "$TRACE_STDIN" ]
    : >"$tmp/in"
    # The owner's line for the paste follows its answer by a moment.
    wait_until 10 trace_has "$log" '^.* owner: .*asked for [^ ]+: serv(ed|ing)' ||
        bad "no owner's line for the paste served: $(tail -n 5 "$log" 2>&1)"
    expect "the trace is 0600 under umask 000: $(mode_of "$log")" [ "$(mode_of "$log")" = 600 ]
    expect "the trace's lines are well formed: $(grep -Ev '^[0-9-]{10}T' "$log" | head -n 3)" \
        trace_well_formed "$log"
    expect "the trace holds no byte of the texts, nor the environment's secret" trace_clean "$log"
    expect "the command's lines name the layer" trace_has "$log" " command: $LAYER: connected"
    expect "the command's lines name the choice and its variables" trace_has "$log" \
        ' command: layers: .*DISPLAY='
    expect "the owner's lines say it took the clipboard" trace_has "$log" " owner: $LAYER: .*serving [0-9]+ bytes"
    expect "the copy's size and status" trace_has "$log" " command: copy: ${#TRACE_TEXT} bytes, status 0"
    expect "the owners' lines went to the command's file, not to /$name" [ ! -e "/$name" ]
}

# dovo_transcript OUT: status, output and messages of a few runs of each
# mode, success and failure, one after the other, into OUT.
dovo_transcript() {
    local out=$1
    : >"$out"
    local args
    for args in "-eone two" "-p" "" "-p" "-x" "-h" "$tmp/no-such-file"; do
        [ -n "$args" ] || printf 'stdin text\n' >"$tmp/in"
        if [ -n "$args" ]; then d "$args"; else d; fi
        : >"$tmp/in"
        { echo "== $args: $RC"; cat "$tmp/out"; echo "-- stderr"; cat "$tmp/err"; } >>"$out"
    done
}

# Unset or empty, DOVO_TRACE leaves no file anywhere the runs could have
# made one; set, it changes no byte of the output, messages or statuses.
expect_trace_changes_nothing() {
    local quiet=$tmp/quiet
    mkdir -p "$quiet"
    (cd "$quiet" && unset DOVO_TRACE && dovo_transcript "$tmp/plain.txt")
    (cd "$quiet" && DOVO_TRACE= && export DOVO_TRACE && dovo_transcript "$tmp/empty.txt")
    expect "unset or empty DOVO_TRACE leaves no file: $(ls -A "$quiet")" [ -z "$(ls -A "$quiet")" ]
    (cd "$quiet" && export DOVO_TRACE=$tmp/on.log && dovo_transcript "$tmp/traced.txt")
    expect "empty DOVO_TRACE: the same output" cmp -s "$tmp/plain.txt" "$tmp/empty.txt"
    expect "traced: the same output, messages and statuses" cmp -s "$tmp/plain.txt" "$tmp/traced.txt"
    expect "traced: the failures traced" trace_has "$tmp/on.log" ' command: copy: the file could not be read'
    expect "traced: well formed" trace_well_formed "$tmp/on.log"
}

# A copy that fails (nothing to connect to: the caller sets the session's
# variables) says why: every layer's refusal, and that no clipboard opened.
# REFUSAL...: the patterns of the layers' lines.
expect_failure_traced() {
    local log=$tmp/fail.log
    rm -f "$log"
    printf 'text' >"$tmp/in"
    DOVO_TRACE=$log d
    : >"$tmp/in"
    check "a traced copy with no clipboard" 108 "" ""
    local r
    for r in "$@"; do
        expect "the failure names its cause: $r" trace_has "$log" "$r"
    done
    expect "the failure names its end" trace_has "$log" ' command: no clipboard: no layer could be reached'
    expect "the failing copy's status" trace_has "$log" ' command: copy: 4 bytes, status -148'
}

# Where the trace must not go: through a link, into the paste's output or
# the copy's input, into a FIFO nobody reads; and a trace that cannot be
# written fails nothing.
expect_trace_stays_out() {
    printf 'victim\n' >"$tmp/victim"
    ln -sf "$tmp/victim" "$tmp/link"
    DOVO_TRACE=$tmp/link d -elinked
    check "traced through a link: the copy" 0 "" ""
    expect "a link is not followed" [ "$(cat "$tmp/victim")" = victim ]

    put "$TRACE_TEXT"
    printf 'head\n' >"$tmp/pasted"
    DOVO_TRACE=$tmp/pasted d_io '>>"$tmp/pasted"' -p
    expect "traced into the paste's own output: status $RC" [ "$RC" = 0 ]
    expect "the paste's output holds the text alone" [ "$(cat "$tmp/pasted")" = "head
$TRACE_TEXT" ]

    printf '%s' "$TRACE_STDIN" >"$tmp/in"
    DOVO_TRACE=$tmp/in d
    check "traced into the copy's input" 0 "" ""
    expect "the copy's input is left alone" [ "$(cat "$tmp/in")" = "$TRACE_STDIN" ]
    : >"$tmp/in"
    clip_is "the copy of the input" "$TRACE_STDIN"
    printf '%s' "$TRACE_TEXT" >"$tmp/source.txt"
    DOVO_TRACE=$tmp/source.txt d "$tmp/source.txt"
    check "traced into the file copied" 0 "" ""
    expect "the file copied is left alone" [ "$(cat "$tmp/source.txt")" = "$TRACE_TEXT" ]
    clip_is "the copy of the file" "$TRACE_TEXT"

    mkfifo "$tmp/fifo"
    DOVO_TRACE=$tmp/fifo d -efifo
    check "traced into a FIFO nobody reads" 0 "" ""
    DOVO_TRACE=$tmp/no-dir/trace.log d -eunwritable
    check "traced where no file can be made" 0 "" ""
    expect "and nothing made there" [ ! -e "$tmp/no-dir" ]
    clip_is "the copy went through" 'unwritable'
}

# Several processes append to one trace at once: every line stays whole.
expect_trace_shared() {
    local log=$tmp/shared.log i pids=()
    for i in 1 2 3 4 5 6 7 8; do
        DOVO_TRACE=$log timeout "$T" "$DOVO" "-eshared $i" </dev/null >/dev/null 2>&1 &
        pids+=($!)
    done
    for i in "${pids[@]}"; do wait "$i"; done
    expect "eight traced copies at once: well formed lines" trace_well_formed "$log"
    expect "eight traced copies at once: each copy's line" \
        [ "$(grep -Ec ' command: copy: 8 bytes, status' "$log")" = 8 ]
}

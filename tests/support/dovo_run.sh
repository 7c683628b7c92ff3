# Sourced by the scripts that run the built dovo against a private
# clipboard (the end-to-end, hostile and memcheck tests), after cases.sh
# has taken the case from their arguments, as
#
#   source dovo_run.sh x11|wayland DOVO
#
# which names the clipboard they start (an Xvfb or a headless sway) and the
# dovo under test. It brings a scratch folder $tmp, removed at the end with
# everything started here, stopped by pid; the bookkeeping of checks
# (checks.sh) and their verdict; the servers (xserver.sh, wayland.sh);
# running dovo with its output captured, and timed for the pastes that
# must give up; background programs remembered for the cleanup; and the
# checks both clipboards share. The caller sets $T, the bound on one
# command.

CLIPBOARD=$1
DOVO=$(readlink -f "$2")
tmp=$(new_scratch)
XPID=
BG=()  # background programs started here

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wayland.sh"
case $CLIPBOARD in
x11) ;;
wayland) unset DISPLAY ;;  # only the compositor under test may serve
*) echo "no clipboard '$CLIPBOARD': x11 or wayland" >&2; exit 2 ;;
esac

if [ "${DOVO_SANITIZE:-0}" = 1 ]; then
    # Detached owners have no standard error: their reports go to files.
    mkdir -p "$tmp/san"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$tmp/san/asan"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$tmp/san/ubsan"
fi

# start_clipboard: the private server of $CLIPBOARD.
start_clipboard() { if [ "$CLIPBOARD" = x11 ]; then start_x; else start_sway; fi; }
clipboard_up() { if [ "$CLIPBOARD" = x11 ]; then [ -n "$XPID" ]; else [ -n "$SWAY_PID" ]; fi; }

# on_clipboard [EXE]: the running processes on our server (whose
# executable is EXE, when given).
on_clipboard() { if [ "$CLIPBOARD" = x11 ]; then on_display "$@"; else on_compositor "$@"; fi; }
# The owner processes dovo left on our server.
owners() { on_clipboard "$DOVO"; }
# Counted once the scan is over: a counter already running would have our
# environment, and memcheck's owners are all the processes that do.
owner_count() {
    local o
    o=$(owners)
    if [ -z "$o" ]; then echo 0; else echo "$o" | wc -l; fi
}
owners_at_most() { [ "$(owner_count)" -le "$1" ]; }

# Ends what a failed run left behind; a clean run has nothing left here.
cleanup() {
    local rc=$? pid
    stop_bg
    if clipboard_up; then
        for pid in $(owners); do stop_pid "$pid"; done
    fi
    stop_sway
    stop_weston
    stop_x
    drop_scratch "$rc" "$tmp"
}
trap cleanup EXIT

# d ARGS...: runs dovo with standard input from $tmp/in (empty unless set);
# RC gets the status, $tmp/out and $tmp/err the output.
: >"$tmp/in"
d() {
    timeout "$T" "${RUN_UNDER[@]}" "$DOVO" "$@" <"$tmp/in" >"$tmp/out" 2>"$tmp/err"
    RC=$?
}
RUN_UNDER=()  # a command that d runs dovo under, such as valgrind
# d_io REDIRECTIONS ARGS...: d with other standard streams, such as '<&-'
# or '>/dev/full': each replaces d's own for the same stream.
d_io() {
    local io=$1
    shift
    : >"$tmp/out"
    eval 'timeout "$T" "${RUN_UNDER[@]}" "$DOVO" "$@" <"$tmp/in" >"$tmp/out" 2>"$tmp/err" '"$io"
    RC=$?
}
# input TEXT: what the next d reads as standard input (printf %b escapes).
input() { printf '%b' "$1" >"$tmp/in"; }

# check DESC STATUS STDOUT STDERR: the last d gave exactly these (%b escapes).
check() {
    local desc=$1 good=1
    [ "$RC" = "$2" ] || { echo "  $desc: status $RC, wanted $2" >&2; good=0; }
    printf '%b' "$3" | cmp -s - "$tmp/out" ||
        { echo "  $desc: stdout was: $(head -c 120 "$tmp/out" | od -An -c | head -n3)" >&2; good=0; }
    printf '%b' "$4" | cmp -s - "$tmp/err" ||
        { echo "  $desc: stderr was: $(head -c 200 "$tmp/err")" >&2; good=0; }
    if [ $good = 1 ]; then ok; else bad "$desc"; fi
}

# clip_is DESC TEXT: dovo -p prints exactly TEXT.
clip_is() {
    d -p
    check "$1" 0 "$2" ""
}

# put TEXT: places TEXT on the clipboard through dovo -e.
put() {
    d "-e$1"
    [ "$RC" = 0 ] || bad "dovo -e$1: status $RC"
}

sha() { sha256sum | cut -d' ' -f1; }

# bg CMD...: starts a program in the background, remembered for cleanup;
# its pid in LAST.
bg() {
    "$@" &
    BG+=($!)
    LAST=$!
}

# stop_bg: ends every background program, all asked at once, and removes
# the folders the wl-copy among them leave behind (wayland.sh).
stop_bg() {
    local pid ours=() buffers w folder
    for pid in "${BG[@]}"; do
        child_of_us "$pid" && ours+=("$pid")
    done
    buffers=$(wl_copy_buffers "${ours[@]}")
    for pid in "${ours[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${ours[@]}"; do
        stop_pid "$pid"
    done
    for pid in "${BG[@]}"; do
        wait "$pid" 2>/dev/null || true  # the ended ones, reaped
    done
    BG=()
    while read -r w folder; do
        [ -z "$w" ] || drop_wl_copy_buffer "$w" "$folder"
    done <<<"$buffers"
}

# bg_until WORD OUT CMD...: starts CMD as bg does, its standard output to
# OUT and its errors to OUT.err, and waits up to 30 s for it to say WORD (a
# line of its own); false if it did not, at once when it ended without.
bg_until() {
    local word=$1 out=$2
    shift 2
    : >"$out"
    bg "$@" >"$out" 2>"$out.err"
    wait_until 30 eval 'grep -qx "$word" "$out" || gone "$LAST"'
    grep -qx "$word" "$out"
}

# The misbehaving test peers of the hostile cases run through env (which
# keeps the pid): the sanitizer reports judge dovo, not the peers, which may
# well leave things behind on purpose.
# shellcheck disable=SC2034  # for the scripts that source this
HOSTILE=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")

ms() { echo $(($(date +%s%N) / 1000000)); }

# make_text FILE N: a text of N bytes, none of them 0.
make_text() { head -c "$2" /dev/urandom | tr '\0' '\001' >"$1"; }

# paste OUT: `dovo -p` into OUT (stderr into OUT.err); sets RC and ELAPSED.
paste() {
    local t0
    t0=$(ms)
    timeout "$T" "$DOVO" -p >"$1" 2>"$1.err"
    RC=$?
    ELAPSED=$(($(ms) - t0))
}

# gives_up NAME [MS]: a paste that must fail cleanly against a broken peer:
# status -36, its message alone, nothing on standard output, within MS
# milliseconds (default 15000).
gives_up() {
    paste "$tmp/out"
    echo "$1: dovo -p ended with $RC after ${ELAPSED} ms"
    expect "$1: status $RC, not 220" [ "$RC" = 220 ]
    expect "$1: text on standard output" [ ! -s "$tmp/out" ]
    expect "$1: its message alone" [ "$(cat "$tmp/out.err")" = 'Failed to access clipboard' ]
    expect "$1: took ${ELAPSED} ms" [ "$ELAPSED" -lt "${2:-15000}" ]
}

# refused_past_limit WHAT FILE WORD SLACK: with a peer that sends for ever
# already serving, dovo -p gives up, and the peer, which writes "WORD N" to
# FILE once the paste has ended, had sent past the 1 GiB dovo holds, but by
# no more than SLACK bytes: it was refused once too long, not followed.
refused_past_limit() {
    local limit=$((1 << 30)) n
    gives_up "$1" 120000
    wait_until 30 grep -q "^$3 " "$2" || bad "the peer never saw the paste end"
    n=$(sed -n "s/^$3 //p" "$2")
    echo "dovo -p gave up after the peer had sent ${n:-no} bytes"
    expect "sent ${n:-0} bytes: not past the limit" [ "${n:-0}" -gt $limit ]
    expect "sent ${n:-0} bytes: far past the limit" [ "${n:-0}" -le $((limit + $4)) ]
}

# expect_undone WHAT START: with a peer that fails half-way serving, which
# the function START starts before each paste, dovo -p fails with its
# status and message and leaves the file it wrote into as it was: one it
# appends to, and one written on after it; a pipe it writes into gets
# nothing (WHAT names the peer).
expect_undone() {
    local rc
    printf 'before\n' >"$tmp/before"
    "$2"
    cp "$tmp/before" "$tmp/kept"
    timeout "$T" "$DOVO" -p >>"$tmp/kept" 2>"$tmp/err"
    rc=$?
    expect "$1, appended: status $rc, not 220" [ "$rc" = 220 ]
    expect "$1, appended: '$(cat "$tmp/err")'" [ "$(cat "$tmp/err")" = 'Failed to access clipboard' ]
    expect "$1, appended: the file as it was" same "$tmp/kept" "$tmp/before"
    stop_bg
    "$2"
    { printf 'before\n'; timeout "$T" "$DOVO" -p 2>/dev/null; printf after; } >"$tmp/kept"
    expect "$1, written on after: the file as it was, then the write after" \
        same "$tmp/kept" <(printf 'before\nafter')
    stop_bg
    # Into a pipe the text is collected whole first: the reader gets nothing.
    "$2"
    timeout "$T" "$DOVO" -p 2>"$tmp/err" | cat >"$tmp/piped"
    rc=${PIPESTATUS[0]}
    expect "$1, into a pipe: status $rc, not 220" [ "$rc" = 220 ]
    expect "$1, into a pipe: $(wc -c <"$tmp/piped") bytes came through" [ ! -s "$tmp/piped" ]
    stop_bg
}

# expect_undone_at_death KILL: a peer that sends a byte a second serves; dovo
# -p appends its text to a file, where the bytes are while the transfer
# runs, and gone again once the function KILL has killed the server under
# it: the file as it was, and the status of a failed paste.
expect_undone_at_death() {
    local reader rc
    printf 'before\n' >"$tmp/before"
    cp "$tmp/before" "$tmp/kept"
    "$DOVO" -p >>"$tmp/kept" 2>"$tmp/err" &
    reader=$!
    BG+=("$reader")
    expect "the bytes reach the file as they come" wait_until 30 size_at_least "$tmp/kept" 9
    "$1"
    wait_until 30 gone "$reader" || bad "dovo -p still running 30 s after the server died"
    wait "$reader"
    rc=$?
    expect "server killed: status $rc, not 220" [ "$rc" = 220 ]
    expect "server killed: the file as it was" same "$tmp/kept" "$tmp/before"
}

# copy FILE: dovo places the file on the clipboard (its owner stays behind).
copy() {
    timeout "$T" "$DOVO" <"$1" >/dev/null 2>"$tmp/copy.err"
    local rc=$?
    expect "copy: status $rc" [ $rc = 0 ]
}

same() { cmp -s "$1" "$2"; }
# size_at_least FILE N: FILE holds N bytes or more.
size_at_least() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

# pastes_in_turn N FILE WHEN [MS]: N pastes one after the other, each with
# status 0 and FILE's text exactly (and within MS milliseconds); WHEN says
# beside what, for the log.
pastes_in_turn() {
    local i
    for i in $(seq 1 "$1"); do
        paste "$tmp/out$i"
        echo "paste $i $3: $RC after ${ELAPSED} ms"
        expect "paste $i $3: status $RC" [ "$RC" = 0 ]
        expect "paste $i $3: not exact" same "$tmp/out$i" "$2"
        [ -z "${4:-}" ] || expect "paste $i $3: took ${ELAPSED} ms" [ "$ELAPSED" -lt "$4" ]
    done
}

# pastes_at_once N FILE: N pastes run at the same time, and each gives the
# text of FILE exactly.
pastes_at_once() {
    local i rc t0 readers=()
    t0=$(ms)
    for i in $(seq 1 "$1"); do
        timeout "$T" "$DOVO" -p >"$tmp/out$i" 2>"$tmp/out$i.err" &
        readers+=($!)
        BG+=($!)
    done
    for i in $(seq 1 "$1"); do
        wait "${readers[$((i - 1))]}"
        rc=$?
        expect "paste $i: status $rc ($(cat "$tmp/out$i.err"))" [ "$rc" = 0 ]
        expect "paste $i: not exact" same "$tmp/out$i" "$2"
    done
    echo "$1 concurrent pastes of $(($(wc -c <"$2") >> 20)) MiB: $(($(ms) - t0)) ms"
}

# expect_detached PID WHAT: the owner process PID is detached: a session of
# its own, no terminal, working directory /, standard streams on /dev/null,
# and nothing else open but sockets (WHAT names them in the failure) and
# pipes of its own, whose both ends it holds (the Wayland owner copies
# through one).
expect_detached() {
    local pid=$1 stat sid tty fd others
    stat=$(sed 's/.*) //' "/proc/$pid/stat")
    sid=$(echo "$stat" | cut -d' ' -f4)
    tty=$(echo "$stat" | cut -d' ' -f5)
    expect "owner in a session of its own" [ "$sid" != "$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4)" ]
    expect "owner without a terminal" [ "$tty" = 0 ]
    expect "owner in /" [ "$(readlink "/proc/$pid/cwd")" = / ]
    for fd in 0 1 2; do
        expect "owner fd $fd on /dev/null" [ "$(readlink "/proc/$pid/fd/$fd")" = /dev/null ]
    done
    others=$(for fd in /proc/$pid/fd/*; do
        case ${fd##*/} in 0 | 1 | 2) ;; *) readlink "$fd" ;; esac
    done | grep -v '^socket:' | sort | uniq -u || true)
    expect "owner holds nothing but $2 (has: $others)" [ -z "$others" ]
}

# expect_owner_detached WHAT: the command returns at once wherever its
# output is waited for, and the owner it leaves is detached (WHAT names the
# connection it may hold). Needs the caller's owners and owners_at_most.
expect_owner_detached() {
    # The owner keeps none of the command's descriptors: these return at once.
    expect '$(echo a | dovo) returns' timeout 10 bash -c 'out=$(echo a | "$1"); [ -z "$out" ]' _ "$DOVO"
    expect 'echo a | dovo | cat returns' timeout 10 bash -c 'echo a | "$1" | cat >/dev/null' _ "$DOVO"
    expect '$(dovo -eb 2>&1) returns' timeout 10 bash -c '[ -z "$("$1" -eb 2>&1)" ]' _ "$DOVO"
    clip_is "the text of the last of those" 'b'

    # Detached: own session, no terminal, working directory /, standard
    # streams on /dev/null, and nothing else of ours open.
    exec 7>"$tmp/held-open"
    (cd "$tmp" && echo detached | timeout "$T" "$DOVO")
    exec 7>&-
    local pid
    wait_until 10 owners_at_most 1 # the owner before it is on its way out
    pid=$(owners | head -n1)
    expect "an owner runs" [ -n "$pid" ]
    [ -n "$pid" ] && expect_detached "$pid" "$1"
    clip_is "the detached owner serves" 'detached\n'
}

# expect_titled: the owner shows neither the text nor the command's
# arguments, whose memory it overwrites with its title: in /proc, in ps,
# whether the text came in the option's argument or after it, and also where
# the arguments are too short to hold the whole title. Copies as it goes;
# needs the caller's owners and owners_at_most.
expect_titled() {
    local pid how cmdline comm args
    for how in joined apart short; do
        case $how in
        joined) timeout "$T" "$DOVO" "-ehunter2 secret" ;;
        apart) timeout "$T" "$DOVO" -e "hunter2 secret" ;;
        short) timeout "$T" bash -c 'exec -a d "$0" -ehunter2' "$DOVO" ;;
        esac
        wait_until 10 owners_at_most 1
        pid=$(owners | head -n1)
        expect "an owner runs ($how)" [ -n "$pid" ]
        [ -n "$pid" ] || continue
        cmdline=$(tr -d '\0' <"/proc/$pid/cmdline")
        comm=$(cat "/proc/$pid/comm")
        args=$(ps -o args= -p "$pid")
        expect "no text in the owner's cmdline ($how: '$cmdline')" \
            eval '! grep -aq -e hunter2 -e secret -e "-e" "/proc/$pid/cmdline"'
        expect "no text in ps ($how: '$args')" eval '[[ $args != *hunter2* && $args != *-e* ]]'
        expect "the owner's thread name ($how: '$comm')" [ "$comm" = dovo-owner ]
        expect "ps shows the thread name" [ "$(ps -o comm= -p "$pid")" = dovo-owner ]
        if [ $how = short ]; then
            expect "a short argument area holds the name ($how: '$cmdline')" [ "$cmdline" = dovo ]
        else
            expect "the owner's title ($how: '$cmdline')" [ "$cmdline" = 'dovo (clipboard owner)' ]
            expect "ps shows the title ($how: '$args')" [ "$args" = 'dovo (clipboard owner)' ]
        fi
    done
}

# ---- checks both clipboards share --------------------------------------------

# expect_descriptors WHAT: the owner is detached and titled (see above; WHAT
# names the connection it holds), and closed standard streams confuse
# neither the command nor the owner.
expect_descriptors() {
    expect_owner_detached "$1"
    expect_titled
    clip_is "the owner with its title serves the text" 'hunter2'
    timeout "$T" "$DOVO" -eclosed >&- 2>&- <&-
    expect "-e with every standard stream closed" [ $? = 0 ]
    clip_is "text placed with the streams closed" 'closed'
}

# expect_data_option: -e copies its data, and -e alone the empty text.
expect_data_option() {
    d -eData
    check "-eData" 0 "" ""
    clip_is "-eData read back" 'Data'
    d -e
    check "-e alone" 0 "" ""
    clip_is "-e alone gives an empty text" ''
}

# expect_handover NAME WRITER READER...: the text of another program (NAME,
# placing a file through the function WRITER) reaches dovo -p; when dovo
# copies, that program leaves, and each READER (NAME=a command line that
# prints the clipboard) reads dovo's text.
expect_handover() {
    local name=$1 writer=$2 pid r
    shift 2
    printf 'from %s\n' "$name" >"$tmp/text"
    "$writer" "$tmp/text"
    pid=$LAST
    clip_is "$name -> dovo -p" "from $name\n"
    put 'from dovo'
    expect "$name leaves when dovo takes the clipboard" wait_until 10 gone "$pid"
    for r in "$@"; do
        expect "dovo -> ${r%%=*}" [ "$(timeout "$T" ${r#*=})" = 'from dovo' ]
    done
}

# expect_copies_in_a_row N READER: no race between placing and reading: each
# of N copies in a row is there at once, for dovo -p and for READER (a
# command line that prints the clipboard).
expect_copies_in_a_row() {
    local i
    for i in $(seq 1 "$1"); do
        input "round $i"
        d
        d -p
        [ "$RC:$(cat "$tmp/out")" = "0:round $i" ] || { bad "copy then paste, round $i"; return; }
        [ "$(timeout "$T" $2)" = "round $i" ] || { bad "copy then ${2%% *}, round $i"; return; }
    done
    ok
}

# expect_set_empty READER: clip_set_text with size 0 (through the caller's
# $PEER set-empty) leaves no selection and no owner: dovo -p fails, READER (a
# command line that prints the clipboard) finds nothing and clip_text_length
# is 0, until the next copy.
expect_set_empty() {
    put something
    expect "clip_set_text size 0" timeout "$T" "$PEER" set-empty >/dev/null
    d -p
    check "-p after size 0" 220 "" "Failed to access clipboard\n"
    expect "no owner after size 0" wait_until 10 owners_at_most 0
    expect "${1%% *} sees no selection" bash -c '! timeout 20 $1 >/dev/null 2>&1' _ "$1"
    expect "clip_text_length of no text is 0" [ "$(timeout "$T" "$PEER" length)" = 0 ]
    put 'twelve bytes'
    expect "clip_text_length" [ "$(timeout "$T" "$PEER" length)" = 12 ]
}

# expect_not_placed PUT_OLD: on a clipboard that lets neither dovo nor the
# caller's $PEER take it (where the environment points them), after
# PUT_OLD (a command) has placed another program's text there. The command
# takes the clipboard itself, or its owner does where the connection lies on
# a standard stream and cannot come along, and a library caller's owner
# always does: each time nothing was placed, which the status alone tells
# (-149), the old text is gone, and nothing is left running.
expect_not_placed() {
    local put_old=$1 c what redirect source
    make_text "$tmp/big" $((6 << 20))
    input 'from standard input'
    # WHAT|REDIRECTIONS|SOURCE (none: standard input)
    for c in "-e||-etext" "standard input||" "a file of 6 MiB||$tmp/big" \
        "-e, the owner connecting itself|<&- >&- 2>&-|-etext" \
        "a file of 6 MiB, the owner connecting itself|<&- >&- 2>&-|$tmp/big"; do
        IFS='|' read -r what redirect source <<<"$c"
        $put_old
        d_io "$redirect" ${source:+"$source"}
        check "copy of $what, the clipboard not taken" 107 "" ""
        expect "no owner left after the copy of $what" [ "$(owner_count)" = 0 ]
        d -p
        check "the clipboard left empty by the copy of $what" 220 "" "Failed to access clipboard\n"
    done
    $put_old
    expect "clip_set_text, the clipboard not taken" \
        [ "$(timeout "$T" "$PEER" set library)" = "-149 no-child" ]
    expect "the library caller's owner gave up and left" \
        wait_until 30 eval '[ -z "$(on_clipboard "$PEER")" ]'
    d -p
    check "the clipboard left empty by clip_set_text" 220 "" "Failed to access clipboard\n"
}

# expect_one_owner: five copies leave one owner, and the last copy's text;
# reading starts no owner.
expect_one_owner() {
    local i
    for i in 1 2 3 4 5; do
        put "copy $i"
    done
    expect "one owner after five copies" wait_until 10 owners_at_most 1
    expect "exactly one owner" [ "$(owner_count)" = 1 ]
    clip_is "the last copy wins" 'copy 5'
    d -p
    expect "reading starts no owner" [ "$(owner_count)" = 1 ]
}

# expect_sources: a source is read whole and its text cut at its first 0,
# here in a later piece of the read: from a file by name, from standard
# input on the file, and from a pipe, whose writer is read to its end (not
# cut off at the 0).
expect_sources() {
    local how wrote
    make_text "$tmp/head" 700000
    { cat "$tmp/head"; printf '\0'; head -c 3000000 /dev/zero; } >"$tmp/zeroed"
    for how in name stdin pipe; do
        case $how in
        name) timeout "$T" "$DOVO" "$tmp/zeroed" ;;
        stdin) timeout "$T" "$DOVO" <"$tmp/zeroed" ;;
        pipe)
            { cat "$tmp/zeroed"; echo $? >"$tmp/wrote"; } | timeout "$T" "$DOVO"
            wrote=$(cat "$tmp/wrote")
            expect "the writer wrote it all ($wrote)" [ "$wrote" = 0 ]
            ;;
        esac
        paste "$tmp/got"
        expect "the text up to its 0, by $how" same "$tmp/got" "$tmp/head"
    done
}

# expect_one_fork: the command forks once, and that child is the owner (no
# middle process; the system hands it on when the command ends, so no
# zombie is left). Process forks only: a sanitizer's threads share memory.
# The leak checker cannot work under the tracer.
expect_one_fork() {
    local forks owner
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" timeout "$T" \
        strace -qq -o "$tmp/forks" -e trace=clone,clone3,fork,vfork "$DOVO" -eforked
    forks=$(grep -v CLONE_VM "$tmp/forks" | sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | tr '\n' ' ')
    wait_until 10 owners_at_most 1
    owner=$(owners | head -n1)
    expect "one fork, the owner's (forks: $forks, owner: $owner)" [ "$forks" = "$owner " ]
    clip_is "the forked owner serves" 'forked'
}

# expect_taken_back NAME WRITER: another program (NAME, placing a file
# through the function WRITER) takes the clipboard and our owner leaves;
# dovo takes it back.
expect_taken_back() {
    printf 'taken' >"$tmp/t"
    "$2" "$tmp/t"
    expect "no owner once $1 took the clipboard" wait_until 10 owners_at_most 0
    put back
    expect "dovo takes it back" [ "$(owner_count)" = 1 ]
    stop_bg
}

# readers_at_once CMD N M: a text of 8 MiB that dovo copied is read whole by
# N runs of CMD (a command line that prints the clipboard) and M of dovo -p,
# all at the same time.
readers_at_once() {
    local cmd=$1 all=$(($2 + $3)) i want pids=()
    make_text "$tmp/big8" 8388608
    want=$(sha <"$tmp/big8")
    timeout "$T" "$DOVO" <"$tmp/big8"
    for i in $(seq 1 "$all"); do
        if [ "$i" -le "$2" ]; then
            timeout "$T" $cmd >"$tmp/r$i" &
        else
            timeout "$T" "$DOVO" -p >"$tmp/r$i" &
        fi
        pids+=($!)
    done
    for i in "${pids[@]}"; do wait "$i"; done
    for i in $(seq 1 "$all"); do
        expect "reader $i of $all at once" [ "$(sha <"$tmp/r$i")" = "$want" ]
    done
}

# expect_large READER... -- WRITER...: texts of 1 MiB and 64 MiB go through
# whole, from dovo (standard input, then a file) to dovo -p and to each
# READER, and from each WRITER to dovo -p. Both are NAME=WHAT: a reader's
# WHAT is a command line that prints the clipboard, a writer's the function
# that places a file there (in the background).
expect_large() {
    local readers=() writers=() size f want r w
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        readers+=("$1")
        shift
    done
    shift
    writers=("$@")
    for size in 1048576 67108864; do
        f=$tmp/big$size
        make_text "$f" "$size"
        want=$(sha <"$f")

        timeout "$T" "$DOVO" <"$f"
        expect "$size: dovo < file" [ $? = 0 ]
        for r in "${readers[@]}"; do
            expect "$size: dovo -> ${r%%=*}" [ "$(timeout "$T" ${r#*=} | sha)" = "$want" ]
        done
        expect "$size: dovo -> dovo -p" [ "$(timeout "$T" "$DOVO" -p | sha)" = "$want" ]
        (cd "$tmp" && timeout "$T" "$DOVO" "big$size")
        expect "$size: dovo FILE -> dovo -p" [ "$(timeout "$T" "$DOVO" -p | sha)" = "$want" ]

        for w in "${writers[@]}"; do
            # Another text first: the writer's wait for the clipboard to hold
            # the file's text would otherwise end at once, on our owner's
            # copy of it, before the writer has taken the clipboard.
            put "before ${w%%=*}"
            "${w#*=}" "$f"
            expect "$size: ${w%%=*} -> dovo -p" [ "$(timeout "$T" "$DOVO" -p | sha)" = "$want" ]
            stop_bg
        done
        rm -f "$f"
    done
}

# expect_paste_outputs NONBLOCKING: each text reaches every kind of standard
# output exactly, each in its own way: a regular file at its end (a new one,
# one appended to, one written on after dovo), a file written from its
# start (1<>), a pipe (also one the program NONBLOCKING made non-blocking,
# read late), /dev/null; and a write error is reported on each way: a file
# past what `ulimit -f` allows, early or late (the file left as it was), a pipe whose
# reader has gone, a pipe's read end, /dev/full.
expect_paste_outputs() {
    local nb=$1 size f want rc kib
    printf 'before\n' >"$tmp/before"
    make_text "$tmp/start" 300000
    # Around the sizes where the ways change: a page, and the text that
    # first goes into a pipe without a copy (256 KiB); pages not whole.
    for size in 0 1 4097 262143 262144 1048576 5000003; do
        f=$tmp/text$size
        make_text "$f" "$size"
        want=$(sha <"$f")
        timeout "$T" "$DOVO" <"$f"
        expect "$size: copied" [ $? = 0 ]
        timeout "$T" "$DOVO" -p >"$tmp/new" 2>"$tmp/err"
        expect "$size: into a new file ($(cat "$tmp/err"))" same "$tmp/new" "$f"
        cp "$tmp/before" "$tmp/appended"
        timeout "$T" "$DOVO" -p >>"$tmp/appended"
        expect "$size: appended to a file" same "$tmp/appended" <(cat "$tmp/before" "$f")
        { printf 'before\n'; timeout "$T" "$DOVO" -p; printf after; } >"$tmp/between"
        expect "$size: between writes to a file" same "$tmp/between" <(cat "$tmp/before" "$f"; printf after)
        cp "$tmp/start" "$tmp/over"
        cp "$tmp/start" "$tmp/over.want"
        dd if="$f" of="$tmp/over.want" conv=notrunc status=none
        timeout "$T" "$DOVO" -p 1<>"$tmp/over"
        expect "$size: over the start of a file" same "$tmp/over" "$tmp/over.want"
        expect "$size: into a pipe" [ "$(timeout "$T" "$DOVO" -p | sha)" = "$want" ]
        expect "$size: into a non-blocking pipe read late" \
            [ "$(timeout "$T" "$nb" "$DOVO" -p | { sleep 0.2; sha; })" = "$want" ]
        d_io '>/dev/null' -p
        check "$size: into /dev/null" 0 "" ""
    done

    # The texts of 5000003 bytes and of 200000 (copied into a pipe). The
    # limit is reached at the first write, and past the 4 MiB from which a
    # large text is written beside its reads, by another thread.
    for kib in 64 4500; do
        cp "$tmp/before" "$tmp/limited"
        (ulimit -f $kib && trap '' XFSZ && exec timeout "$T" "$DOVO" -p >>"$tmp/limited" 2>"$tmp/err")
        rc=$?
        expect "past ulimit -f $kib: status $rc" [ "$rc" = 219 ]
        expect "past ulimit -f $kib: '$(cat "$tmp/err")'" [ "$(cat "$tmp/err")" = 'Unable to write stdout' ]
        expect "past ulimit -f $kib: the file as it was" same "$tmp/limited" "$tmp/before"
    done
    d_io '>/dev/full' -p
    check "5000003 bytes to /dev/full" 219 "" "Unable to write stdout\n"
    # A pipe's read end takes nothing, and gives nothing up.
    printf kept | { timeout "$T" "$DOVO" -p 1<&0 2>"$tmp/err"; echo "$? $(cat)"; } >"$tmp/read-end"
    expect "into a pipe's read end: $(cat "$tmp/read-end" "$tmp/err")" \
        [ "$(cat "$tmp/read-end")" = '219 kept' ]
    for size in 5000003 200000; do
        make_text "$tmp/text" "$size"
        timeout "$T" "$DOVO" <"$tmp/text"
        (trap '' PIPE && exec timeout "$T" "$DOVO" -p 2>"$tmp/err") | head -c 1 >/dev/null
        rc=${PIPESTATUS[0]}
        expect "$size into a pipe whose reader left: status $rc" [ "$rc" = 219 ]
        expect "$size into a pipe whose reader left: '$(cat "$tmp/err")'" \
            [ "$(cat "$tmp/err")" = 'Unable to write stdout' ]
    done
}

# expect_manager_keeps READER: beside a clipboard manager that puts its own
# text back the moment the clipboard is empty, after 0, 1 and 5 ms, copies
# in a row all keep their text, for dovo -p and for READER (a command line
# that prints the clipboard), and the manager sees no empty moment. Needs
# the caller's $PEER, whose "manager MS TEXT" prints "ready" once it
# watches and "empty" at each empty moment, and whose "set-empty" empties
# the clipboard: that the manager's text then comes back shows it works.
expect_manager_keeps() {
    local reader=$1 ms i text seen
    manager_serves() { [ "$(timeout "$T" "$DOVO" -p 2>/dev/null)" = "kept by the manager" ]; }
    empty_twice() { [ "$(grep -cx empty "$tmp/manager.out")" -ge 2 ]; }
    for ms in 0 1 5; do
        bg_until ready "$tmp/manager.out" timeout 120 "$PEER" manager "$ms" "kept by the manager" ||
            bad "the manager ($ms ms) did not start"
        timeout "$T" "$PEER" set-empty >/dev/null
        expect "the manager ($ms ms) fills an empty clipboard" wait_until 10 manager_serves
        for i in $(seq 1 10); do
            text="copy $i beside a manager of $ms ms"
            if [ $((i % 2)) = 0 ]; then d "-e$text"; else input "$text"; d; fi
            check "$text: copied" 0 "" ""
            clip_is "$text: kept" "$text"
            expect "$text: kept for ${reader%% *}" [ "$(timeout "$T" $reader)" = "$text" ]
        done
        # The manager has seen every change before this one once it says
        # this one was empty: the second empty moment it saw is this one.
        timeout "$T" "$PEER" set-empty >/dev/null
        wait_until 10 empty_twice || bad "the manager ($ms ms) did not see the clipboard emptied"
        seen=$(grep -cx empty "$tmp/manager.out")
        expect "the manager ($ms ms) saw $((seen - 2)) empty moments in 10 copies" [ "$seen" = 2 ]
        stop_bg
    done
}

# ---- the run -----------------------------------------------------------------

# reports DIR WHAT: a failure for each report (a file that is not empty)
# left in DIR, shown. An owner that gave up runs its leak check as it ends,
# and the command that waited for it kills it: the checker, which lost the
# process it was looking at, says so and nothing else. That finds nothing.
reports() {
    local f
    for f in "$1"/*; do
        [ -s "$f" ] || continue
        grep -qvE '^==[0-9]+==Unable to get registers from thread [0-9]+\.$' "$f" || continue
        bad "$2 report ${f##*/}:"
        cat "$f" >&2
    done
}

# run_here: the case, run in $tmp.
run_here() {
    cd "$tmp" || exit 1
    run_case
    stop_bg
}

# leave_no_owner CMD...: CMD clears the clipboard, which sends our owner
# away by itself; one that stays is a failure, and is ended by its pid.
leave_no_owner() {
    clipboard_up || return 0
    # Back on our compositor, wherever the case pointed its clients.
    [ "$CLIPBOARD" = x11 ] || use_compositor "$SWAY_RUN"
    timeout "$T" "$@" >/dev/null
    if ! wait_until 10 owners_at_most 0; then
        bad "owners still running after the clipboard was cleared: $(owners | tr '\n' ' ')"
        local pid
        for pid in $(owners); do stop_pid "$pid"; done
    fi
}

# finish: the background programs stopped, the verdict: a failure for each
# sanitizer report, the counts, and the exit status.
finish() {
    stop_bg
    reports "$tmp/san" sanitizer
    echo "$CASE: $passed passed, $failed failed"
    exit $((failed > 0))
}

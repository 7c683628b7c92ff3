#!/usr/bin/env bash
# End-to-end tests of dovo.exe under wine, on a private Xvfb. Wine's X11
# driver keeps the Windows clipboard in step with the X11 CLIPBOARD, so the
# Windows build is checked against xclip and against the Linux dovo.
#
#   e2e.sh --list           the names of the cases
#   e2e.sh start | stop     start / stop the session: Xvfb, and a wine desktop
#                           kept alive by clip_probe (its explorer runs the
#                           clipboard bridge)
#   e2e.sh CASE             run one case in the running session
#   e2e.sh gtest PROGRAM    run a Windows test program in the session
#
# CTest sets the environment: DOVO_WINE_RUN (cmake/wine-run.sh),
# DOVO_WINEPREFIX, DOVO_EXE, DOVO_PROBE, DOVO_SESSION_DIR, and
# DOVO_NATIVE_DOVO (a Linux build of dovo; empty skips the cases that need it).
set -uo pipefail

session=${DOVO_SESSION_DIR:-}
LIMIT=7200  # no session outlives this, even when stop is never run
here=$(dirname "$0")/../support
source "$here/cases.sh"
case ${1:-} in
start | stop | gtest) CASE=$1 ;;
*) cases_start 0 "(or: start | stop | gtest PROGRAM)" "$@" ;;
esac
source "$here/checks.sh"

# --- the session -------------------------------------------------------------
# Its programs are recorded in $session as NAME.pid, for the invocation that
# stops them; the X server's files are there too (xserver.sh's $tmp).

display() { head -n1 "$session/displayno" 2>/dev/null; }

# win PROGRAM ARGS...: run a Windows program in the session.
win() {
    DISPLAY=:$(display) "$DOVO_WINE_RUN" --prefix "$DOVO_WINEPREFIX" --timeout 120 "$@"
}

# stop_recorded NAME: end the program recorded as NAME.
stop_recorded() {
    local file=$session/$1.pid
    [ -f "$file" ] || return 0
    stop_pid "$(cat "$file")"
    rm -f "$file"
}

stop_session() {
    stop_recorded hold   # the desktop first, while its display still answers
    stop_recorded xvfb
    rm -f "$session/displayno"
}

start_session() {
    local token
    need_tools Xvfb xclip
    stop_session
    mkdir -p "$session"

    start_x $LIMIT
    echo "$XPID" >"$session/xvfb.pid"
    "$DOVO_WINE_RUN" --prefix "$DOVO_WINEPREFIX" --timeout $LIMIT \
        "$DOVO_PROBE" hold $LIMIT </dev/null >"$session/hold.log" 2>&1 &
    echo $! >"$session/hold.pid"

    # The text cases are written for a Western Windows: the setting pins its
    # code pages (LC_ALL, which wine reads them from), and this proves it.
    local pages
    pages=$(win "$DOVO_PROBE" codepages | tr -d '\r')
    [ "$pages" = "1252 437" ] ||
        die "wine gives the code pages '$pages' (ANSI, OEM), not 1252 and 437 (LC_ALL=${LC_ALL:-})"

    # Ready when a text set on the X side is seen on the Windows side.
    cd "$session" || die "no session directory"
    token="session $$ ready"
    printf '%s' "$token" >ready.txt
    bridged() { x_set ready.txt && [ "$(win_hex)" = "$(hex_text "$token")" ]; }
    POLL_MS=500 wait_until 60 bridged ||
        die "the wine desktop does not see the X11 clipboard: $(win_hex) (log: $session/hold.log)"
    rm -f ready.txt
}

# --- the two sides of the clipboard ------------------------------------------

# x_set FILE: the X11 CLIPBOARD holds FILE's bytes, served by xclip (which
# exits when another program takes the clipboard, or with the server).
x_set() {
    timeout 10 xclip -i -selection clipboard <"$1" >/dev/null 2>&1 || die "xclip cannot take the clipboard"
}

# x_get > FILE: the X11 CLIPBOARD's text.
x_get() { timeout 10 xclip -o -selection clipboard 2>/dev/null; }

# hex_text TEXT: TEXT and a terminating 0 in hex, as clip_probe dump writes it.
hex_text() { { printf '%s' "$1"; printf '\0'; } | od -An -tx1 -v | tr -d ' \n'; }

# win_hex: the Windows clipboard's text block in hex; "none" without text.
win_hex() {
    win "$DOVO_PROBE" dump >probe.out 2>probe.err
    case $? in
        0) tr -d '\r\n' <probe.out ;;
        3) echo none ;;
        *) echo "error: $(cat probe.err)" ;;
    esac
}

# The clipboard bridge runs in wine's desktop process and follows a change
# a moment later: these wait for the side they read to catch up.

# until_windows HEX: wait until the Windows clipboard holds this block.
until_windows() {
    local got
    windows_holds() { got=$(win_hex) && [ "$got" = "$1" ]; }
    POLL_MS=250 wait_until 10 windows_holds "$1" || die "Windows clipboard holds $got, expected $1"
}

# until_x FILE: wait until the X11 CLIPBOARD reads as FILE's bytes.
until_x() {
    x_holds() { x_get >x.out && cmp -s x.out "$1"; }
    POLL_MS=250 wait_until 10 x_holds "$1" || die "X11 clipboard holds: $(od -c x.out | head -5)"
}

# set_both TEXT: both sides hold TEXT, placed from the X side.
set_both() {
    printf '%s' "$1" >before.txt
    x_set before.txt
    until_windows "$(hex_text "$1")"
}

# unchanged TEXT: both sides still hold TEXT.
unchanged() {
    [ "$(win_hex)" = "$(hex_text "$1")" ] || die "the Windows clipboard changed"
    x_get >x.out
    cmp -s x.out before.txt || die "the X11 clipboard changed"
}

# --- running dovo ------------------------------------------------------------

# dovo ARGS... [<input]: dovo.exe, output in the files out and err, status in rc.
dovo() {
    win "$DOVO_EXE" "$@" >out 2>err
    rc=$?
}

# native ARGS...: the Linux dovo, likewise (status in rc). It would serve a
# Wayland compositor of the machine's before the X server: it finds none
# (xserver.sh keeps them away).
native() {
    timeout 60 "$DOVO_NATIVE_DOVO" "$@" >out 2>err
    rc=$?
}

need_native() {
    if [ -z "${DOVO_NATIVE_DOVO:-}" ] || [ ! -x "$DOVO_NATIVE_DOVO" ]; then
        skip "no Linux dovo to check against (configure with -DDOVO_NATIVE_DOVO=<path>)"
    fi
}

expect_status() {
    [ "$rc" -eq "$1" ] || die "status $rc, expected $1; stderr: $(od -c err | head -5)"
}

# expect_bytes FILE FORMAT: FILE holds exactly what printf FORMAT makes.
expect_bytes() {
    printf "$2" >want
    cmp -s "$1" want || die "$1 holds $(od -c "$1" | head -8) expected $(od -c want | head -8)"
}

# --- the cases ----------------------------------------------------------------
# Standard output and error are in text mode on Windows: every line the tool
# writes ends in CR LF.

case_usage() {
    local opt
    for opt in -h /H --h -Help '-?'; do
        dovo "$opt"
        expect_status 0
        expect_bytes out ''
        expect_bytes err "${USAGE//$'\n'/\\r\\n}"
    done
}

# -55 is seen as 201 on the POSIX side.
case_bad_parameter() {
    set_both "kept through bad parameters"
    local arg
    for arg in -x / --x - /-; do
        dovo "$arg"
        expect_status 201
        expect_bytes out ''
        expect_bytes err "Bad parameter: $arg\r\n"
    done
    unchanged "kept through bad parameters"
}

case_unreadable_file() {
    set_both "kept through unreadable files"
    dovo missing.txt
    expect_status 201
    expect_bytes out ''
    expect_bytes err 'Unable to read file missing.txt\r\n'
    mkdir folder
    dovo folder
    expect_status 201
    expect_bytes err 'Unable to read file folder\r\n'
    dovo ---missing
    expect_status 201
    expect_bytes err 'Unable to read file -missing\r\n'
    unchanged "kept through unreadable files"
}

case_stdin_to_xclip() {
    printf 'copied from stdin by dovo.exe\n' >in.txt
    dovo <in.txt
    expect_status 0
    expect_bytes out ''
    expect_bytes err ''
    until_x in.txt
}

case_file_to_xclip() {
    printf 'copied from a file by dovo.exe\nsecond line\n' >in.txt
    dovo in.txt
    expect_status 0
    expect_bytes err ''
    until_x in.txt
    printf 'a file named -dash\n' >./-dash
    dovo ---dash
    expect_status 0
    until_x ./-dash
    # UTF-8 reaches X11 programs (through wine's bridge, a Unicode reader
    # of the clipboard) as the same characters.
    printf 'h\xc3\xa9llo \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac' >u8.txt
    dovo u8.txt
    expect_status 0
    until_x u8.txt
    # A '/' starts an option; a whole path is named the Windows way.
    printf 'named by drive and backslashes\n' >abs.txt
    dovo "Z:$(pwd | tr / '\\')\\abs.txt"
    expect_status 0
    until_x abs.txt
}

case_data_to_xclip() {
    dovo '-ecopied with -e'
    expect_status 0
    expect_bytes err ''
    printf 'copied with -e' >want.txt
    until_x want.txt
    # With nothing after the letter, the next argument is the data.
    dovo -e 'two words' ignored
    expect_status 0
    printf 'two words' >want.txt
    until_x want.txt
    dovo /E 'after a slash option'
    expect_status 0
    printf 'after a slash option' >want.txt
    until_x want.txt
    # -e alone places an empty text, which -p prints as nothing.
    dovo -e
    expect_status 0
    until_windows 00
    dovo -p
    expect_status 0
    expect_bytes out ''
}

case_xclip_to_p() {
    set_both "set by xclip, read by dovo.exe -p"
    dovo -p
    expect_status 0
    expect_bytes out 'set by xclip, read by dovo.exe -p'
    expect_bytes err ''
}

# -36 is seen as 220.
case_no_text() {
    win "$DOVO_PROBE" empty || die "cannot empty the clipboard"
    until_windows none
    dovo -p
    expect_status 220
    expect_bytes out ''
    expect_bytes err 'Failed to access clipboard\r\n'
}

# Another program holds the clipboard open: a copy fails with -148 (108)
# and no message, -p with -36 (220) and its message.
case_held_clipboard() {
    set_both "kept while another program holds the clipboard"
    win "$DOVO_PROBE" lock held.flag 60 >lock.out 2>lock.err &
    local holder=$!
    started+=("$holder")
    wait_until 10 test -f held.flag || die "clip_probe could not hold the clipboard: $(cat lock.err)"
    dovo -eblocked
    expect_status 108
    expect_bytes err ''
    printf 'blocked too' >in.txt
    dovo <in.txt
    expect_status 108
    dovo -p
    expect_status 220
    expect_bytes out ''
    expect_bytes err 'Failed to access clipboard\r\n'
    # Traced, the copy says what the clipboard refused, and not the text.
    DOVO_TRACE="Z:${work//\//\\}\\trace.log" dovo -eRq5Tz-windows-secret
    expect_status 108
    expect_bytes err ''
    grep -q ' command: OpenClipboard failed: error [0-9]' trace.log ||
        die "the refusal is not traced: $(cat trace.log 2>&1)"
    grep -q ' command: copy: 20 characters, status -148' trace.log ||
        die "the copy's status is not traced: $(cat trace.log)"
    ! grep -q 'Rq5Tz' trace.log || die "the text reached the trace"
    rm -f held.flag  # the holder's sign to let go
    wait_until 10 gone $holder || stop_pid $holder
    unchanged "kept while another program holds the clipboard"
}

# A standard output that cannot take the text: -37 is seen as 219.
case_p_to_full() {
    set_both "to a full disk"
    win "$DOVO_EXE" -p >/dev/full 2>err
    rc=$?
    expect_status 219
    expect_bytes err 'Unable to write stdout\r\n'
}

case_crlf_file() {
    printf 'line one\r\nline two\r\n' >crlf.txt
    dovo crlf.txt
    expect_status 0
    until_windows "$(hex_text $'line one\nline two\n')"
    printf 'line one\nline two\n' >lf.txt
    until_x lf.txt
}

case_crlf_stdin() {
    printf 'from stdin\r\nwith CR LF\r\n' >crlf.txt
    dovo <crlf.txt
    expect_status 0
    until_windows "$(hex_text $'from stdin\nwith CR LF\n')"
    printf 'from stdin\nwith CR LF\n' >lf.txt
    until_x lf.txt
}

# A byte 26 ends text-mode input, in a file and on standard input.
case_ctrl_z() {
    printf 'kept\032lost\r\n' >z.txt
    dovo z.txt
    expect_status 0
    until_windows "$(hex_text kept)"
    printf 'also kept\r\n\032lost' >z.txt
    dovo <z.txt
    expect_status 0
    until_windows "$(hex_text $'also kept\n')"
}

case_p_writes_crlf() {
    printf 'first\nsecond\n' >lf.txt
    dovo <lf.txt
    expect_status 0
    until_windows "$(hex_text $'first\nsecond\n')"
    dovo -p
    expect_status 0
    expect_bytes out 'first\r\nsecond\r\n'
}

# Windows programs (and wine's bridge from X11) leave CR LF line ends on the
# clipboard: -p writes them as CR LF, not with doubled CRs.
case_p_keeps_crlf_single() {
    printf 'one\ntwo\n' >ml.txt
    x_set ml.txt
    until_windows "$(hex_text $'one\r\ntwo\r\n')"
    dovo -p
    expect_status 0
    expect_bytes out 'one\r\ntwo\r\n'
}

# 1 MiB each way: large enough for X11's incremental transfers.
case_large_text() {
    head -c 786432 /dev/urandom | base64 -w0 >big.txt
    dovo big.txt
    expect_status 0
    until_x big.txt
    head -c 786432 /dev/urandom | base64 -w0 >big2.txt
    x_set big2.txt
    printed() { dovo -p && [ $rc -eq 0 ] && cmp -s out big2.txt; }
    POLL_MS=250 wait_until 10 printed || die "dovo.exe -p did not print the 1 MiB text (status $rc, $(wc -c <out) bytes)"
}

case_exe_to_native() {
    need_native
    printf 'from dovo.exe to dovo\n' >in.txt
    dovo <in.txt
    expect_status 0
    until_x in.txt
    # The bridge answers late when the machine is loaded: later than the
    # Linux dovo waits for an owner.
    pasted() { native -p && [ $rc -eq 0 ] && cmp -s out in.txt; }
    POLL_MS=500 wait_until 10 pasted ||
        die "dovo -p printed $(od -c out | head -5) (status $rc, $(head -c 200 err))"
}

case_native_to_exe() {
    need_native
    native '-efrom dovo to dovo.exe'
    expect_status 0
    until_windows "$(hex_text 'from dovo to dovo.exe')"
    dovo -p
    expect_status 0
    expect_bytes out 'from dovo to dovo.exe'
    # Characters from Linux arrive as characters: as UTF-8 where code page
    # 1252 has no form of one, in its bytes where it has.
    native $'-eh\xc3\xa9llo \xe2\x88\x9e'
    expect_status 0
    until_clipboard CF_UNICODETEXT - "$(utf16_hex 'h\xc3\xa9llo \xe2\x88\x9e')"
    dovo -p
    expect_status 0
    expect_bytes out 'h\xc3\xa9llo \xe2\x88\x9e'
    native $'-ecaf\xc3\xa9'
    expect_status 0
    until_clipboard CF_UNICODETEXT - "$(utf16_hex 'caf\xc3\xa9')"
    dovo -p
    expect_status 0
    expect_bytes out 'caf\xe9'
}

# --- text as characters -------------------------------------------------------
# Copies place the bytes as CF_TEXT and beside them the characters they
# stand for as CF_UNICODETEXT, which Unicode programs read; -p writes a text
# a Unicode program placed so that no character is lost. The code pages are
# those of a Western Windows (ANSI 1252, OEM 437), pinned by the session.

# hex_of FORMAT: what printf FORMAT makes, in hex.
hex_of() { printf "$1" | od -An -tx1 -v | tr -d ' \n'; }

# utf16_hex FORMAT: the characters printf FORMAT makes (UTF-8) as UTF-16LE
# in hex, as clip_probe wdump writes them.
utf16_hex() { printf "$1" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n'; }

# probe_out ARGS...: what clip_probe writes, without the line end.
probe_out() { win "$DOVO_PROBE" "$@" 2>/dev/null | tr -d '\r\n'; }

# run_dovo HOW IN OUT ARGS...: dovo.exe started by clip_probe through
# CreateProcessW with exactly these arguments (HOW, IN and OUT as for
# clip_probe run; standard error in the file err); status in rc.
run_dovo() {
    local how=$1 in=$2 out=$3 exe a
    shift 3
    exe="Z:$(printf '%s' "$DOVO_EXE" | tr / '\\')"
    local args=()
    for a in "$@"; do args+=("$(printf '%s' "$a" | od -An -tx1 -v | tr -d ' \n')"); done
    # Wine's own errors are kept (in probe.err, which dovo.exe's standard
    # error is not): where the probe or dovo.exe cannot start, they say why.
    DOVO_WINE_DEBUG=-all,err+all win "$DOVO_PROBE" run "$exe" "$how" "$in" "$out" err \
        ${args[@]+"${args[@]}"} >screen.hex 2>probe.err
    rc=$?
    # Wine makes a console as a window of the session's display.
    [ "$rc" -eq 4 ] && [ "$how" != detached ] &&
        skip "wine gives no console here: the cases in a console cannot run"
    # dovo.exe never ends with 1: the probe could not run it.
    [ "$rc" -ne 1 ] || die "clip_probe run ended with status 1: $(cat probe.err)"
}

# until_clipboard FORMATS TEXT CHARS: wait until the clipboard's formats
# begin with FORMATS, its CF_TEXT block is the hex TEXT and its
# CF_UNICODETEXT the hex CHARS ("-": any).
until_clipboard() {
    local got_formats got_text got_chars
    holds_text() {
        got_formats=$(probe_out formats)
        got_chars=$(probe_out wdump)
        got_text=$(probe_out dump)
        [[ "$got_formats " == "$1 "* ]] && { [ "$2" = - ] || [ "$got_text" = "$2" ]; } &&
            { [ "$3" = - ] || [ "$got_chars" = "$3" ]; }
    }
    POLL_MS=250 wait_until 10 holds_text "$@" ||
        die "clipboard: formats '$got_formats' (expected '$1 ...'), CF_TEXT $got_text (expected $2), CF_UNICODETEXT $got_chars (expected $3)"
}

# Each row: how the source reaches dovo.exe | its bytes | the CF_TEXT block
# (the bytes as text mode reads them, and a 0) | the characters. "file" is
# the file named, "stdin" standard input with no console (so in the ANSI
# code page), "console" standard input in a console (its code page, the
# OEM one), "utf16" a file of the characters in UTF-16LE after the mark.
case_copy_characters() {
    local how bytes text chars
    while IFS='|' read -r how bytes text chars; do
        CASE="copy_characters: $how $bytes"  # the row, named in failures
        case $how in
            utf16) { printf '\xff\xfe'; printf "$bytes" | iconv -f UTF-8 -t UTF-16LE; } >src.txt ;;
            *) printf "$bytes" >src.txt ;;
        esac
        case $how in
            file | utf16) run_dovo detached NUL out src.txt ;;
            stdin) run_dovo detached src.txt out ;;
            console) run_dovo console src.txt out ;;
        esac
        expect_status 0
        if [ "$how" = utf16 ]; then
            until_clipboard CF_UNICODETEXT - "$(utf16_hex "$chars")"
        else
            until_clipboard "CF_TEXT CF_UNICODETEXT" "$(hex_of "$text")00" "$(utf16_hex "$chars")"
        fi
    done <<'ROWS'
file|h\xc3\xa9llo \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93\n|h\xc3\xa9llo \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93\n|héllo € 日本 ✓\r\n
file|\xef\xbb\xbfcaf\xc3\xa9\r\nline\r\n|\xef\xbb\xbfcaf\xc3\xa9\nline\n|café\r\nline\r\n
file|\xef\xbb\xbfplain|\xef\xbb\xbfplain|plain
file|caf\xe9 \x80 \xbd\n|caf\xe9 \x80 \xbd\n|café € ½\r\n
file|half valid \xc3\xa9 \xe9|half valid \xc3\xa9 \xe9|half valid Ã© é
file|ascii\r\nonly\n|ascii\nonly\n|ascii\r\nonly\r\n
stdin|caf\xe9 \x80|caf\xe9 \x80|café €
stdin|\xe2\x88\x9e on standard input|\xe2\x88\x9e on standard input|∞ on standard input
console|h\x82llo \xea\r\n|h\x82llo \xea\n|héllo Ω\r\n
console|caf\xc3\xa9|caf\xc3\xa9|café
utf16|日本 ✓ Ě\r\nwith a byte 26 and no end at it|-|日本 ✓ Ě\r\nwith a byte 26 and no end at it
ROWS
}

# Each row: who places the text | the text | where -p writes | what it
# writes. "dovo": dovo.exe copied these bytes from a file; "ansi": an ANSI
# program placed them as CF_TEXT (with its locale); "unicode": a Unicode
# program placed these characters. "file": a file, with no console;
# "utf8-console": a file, in a console whose output code page is 65001;
# "console": the console itself (what it shows, as characters).
case_print_characters() {
    local who text where want
    while IFS='|' read -r who text where want; do
        CASE="print_characters: $who $text $where"
        case $who in
            dovo)
                printf "$text" >src.txt
                run_dovo detached NUL out src.txt
                expect_status 0
                until_clipboard "CF_TEXT CF_UNICODETEXT" "$(hex_of "$text")00" - ;;
            ansi) win "$DOVO_PROBE" put-text "$(hex_of "$text")" 0409 || die "cannot place CF_TEXT" ;;
            unicode) win "$DOVO_PROBE" put-wide "$(utf16_hex "$text")" || die "cannot place CF_UNICODETEXT" ;;
        esac
        case $where in
            file) run_dovo detached NUL out -p ;;
            utf8-console) run_dovo console-utf8 NUL out -p ;;
            console) run_dovo console NUL CON -p ;;
        esac
        expect_status 0
        expect_bytes err ''
        if [ "$where" = console ]; then
            [ "$(tr -d '\r\n' <screen.hex)" = "$(utf16_hex "$want")" ] ||
                die "the console shows $(cat screen.hex), expected $(utf16_hex "$want") ($who: $text)"
        else
            expect_bytes out "$want"
        fi
    done <<'ROWS'
dovo|h\xc3\xa9llo \xe2\x88\x9e\nline|file|h\xc3\xa9llo \xe2\x88\x9e\r\nline
dovo|caf\xe9 \x80|file|caf\xe9 \x80
ansi|caf\xe9 \x80 \xbd|file|caf\xe9 \x80 \xbd
ansi|h\x82llo|file|h\x82llo
unicode|café € ½\r\nnext|file|caf\xe9 \x80 \xbd\r\nnext
unicode|x ∞ − ≤ ½|file|x \xe2\x88\x9e \xe2\x88\x92 \xe2\x89\xa4 \xc2\xbd
unicode|日本 ✓ 😀|file|\xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93 \xf0\x9f\x98\x80
unicode|café|utf8-console|caf\xc3\xa9
unicode|日本 ✓ ∞ é|console|日本 ✓ ∞ é
ROWS
}

# Arguments are the wide command line's characters: -e text arrives whole,
# every file name opens, and only an ASCII '-' or '/' starts an option.
case_wide_arguments() {
    run_dovo detached NUL out '-eé € 日本 ∞'
    expect_status 0
    # CF_TEXT is the ANSI form of the command line; the characters come first.
    until_clipboard "CF_UNICODETEXT CF_TEXT" "$(hex_of '\xe9 \x80 ?? 8')00" "$(utf16_hex 'é € 日本 ∞')"
    run_dovo detached NUL out -p
    expect_status 0
    expect_bytes out 'é € 日本 ∞'

    run_dovo detached NUL out -e 'two wörds'
    expect_status 0
    until_clipboard "CF_UNICODETEXT CF_TEXT" "$(hex_of 'two w\xf6rds')00" "$(utf16_hex 'two wörds')"

    printf 'named in characters\n' >'日本 ✓.txt'
    run_dovo detached NUL out '日本 ✓.txt'
    expect_status 0
    until_clipboard "CF_TEXT CF_UNICODETEXT" "$(hex_of 'named in characters\n')00" \
        "$(utf16_hex 'named in characters\r\n')"

    # A full-width "－ｐ" is a file name, not -p; the message shows it as
    # it is (UTF-8: the ANSI code page has no form of it).
    set_both "kept through a look-alike"
    local arg
    for arg in '－ｐ' '／ｈ'; do
        run_dovo detached NUL out "$arg"
        expect_status 201
        expect_bytes out ''
        expect_bytes err "Unable to read file $arg\r\n"
    done
    run_dovo detached NUL out '-？'
    expect_status 201
    expect_bytes err 'Bad parameter: -？\r\n'
    unchanged "kept through a look-alike"
}

# --- main ----------------------------------------------------------------------

[ -n "$session" ] || die "DOVO_SESSION_DIR is not set"
mkdir -p "$session"
tmp=$session
source "$here/xserver.sh"

case $1 in
start)
    start_session
    ;;
stop)
    stop_session
    ;;
gtest)
    shift
    [ -n "$(display)" ] || die "no session"
    win "$@"
    ;;
*)
    [ -n "$(display)" ] || die "no session"
    DISPLAY=:$(display)
    export DISPLAY
    work=$(TMPDIR=$session new_scratch) || die "no work directory"
    started=()  # what the case starts in the background, stopped when it ends
    trap 'rc=$?; for p in "${started[@]}"; do stop_pid "$p"; done; drop_scratch $rc "$work"' EXIT
    cd "$work" || exit 1
    run_case
    ;;
esac

#!/usr/bin/env bash
# The static library needs nothing but the C runtime: every symbol the
# archive leaves undefined is defined in it or by the C library (or the
# compiler's own support library, which every C program links).
#   symbols.sh --list | symbols ARCHIVE CC NM
set -euo pipefail
source "$(dirname "$0")/../support/cases.sh"
cases_start 3 "ARCHIVE CC NM" "$@"
archive=$2 cc=$3 nm=$4
source "$(dirname "$0")/../support/checks.sh"

defined() { "$nm" --defined-only -g "$@" 2>/dev/null | awk 'NF == 3 { print $3 }' | sed 's/@.*//'; }

# symbols: every undefined symbol of the archive is known.
case_symbols() {
    libc=$("$cc" -print-file-name=libc.so.6)
    nonshared=$("$cc" -print-file-name=libc_nonshared.a)
    libgcc=$("$cc" -print-libgcc-file-name)
    [ -f "$libc" ] || die "no libc.so.6 found through $cc"

    known=$(new_scratch)/known
    trap 'drop_scratch $? "${known%/*}"' EXIT
    {
        defined "$archive"
        "$nm" -D --defined-only "$libc" | awk '{ print $NF }' | sed 's/@.*//'
        [ -f "$nonshared" ] && defined "$nonshared"
        [ -f "$libgcc" ] && defined "$libgcc"
        echo _GLOBAL_OFFSET_TABLE_  # made by the linker
    } | sort -u >"$known"

    needed=$("$nm" -u "$archive" | awk '$1 == "U" { print $2 }' | sort -u)
    foreign=$(comm -23 <(echo "$needed") "$known")
    [ -z "$foreign" ] || die "$archive needs symbols beyond the C runtime:
$foreign"
    echo "$archive: $(echo "$needed" | wc -l) undefined symbols, all from the C runtime or itself"
}

run_case

# Sourced first by every test script: the shape they share. A script holds
# cases, each a function `case_NAME() {` at the start of a line, and is run
#
#   script --list          the names of its cases, one a line (CMake makes a
#                          test of each)
#   script NAME ARGS...    one case, with the programs it tests
#
# At its top a script calls `cases_start N USAGE "$@"`, which answers
# --list and ends with the usage line when the case is missing or unknown
# or fewer than N arguments follow it; at its bottom `run_case`, which runs
# the case. CASE holds the case's name (failures name it).
#
# Switches, from the environment:
#   DOVO_TEST_VERBOSE=1  every command of the case traced on standard error
#   DOVO_TEST_KEEP=1     the first failed check ends the case, and its
#                        scratch folder is kept (its name is said)

CASES_SCRIPT=$(readlink -f "$0")
CASES_NAME=$(basename "$0" .sh)
CASE=

# The script's cases, in the order it defines them.
list_cases() { sed -n 's/^case_\([A-Za-z0-9_.-]*\) *() *{.*/\1/p' "$CASES_SCRIPT"; }

# cases_start N USAGE ARGS...: the script's arguments checked before any of
# its set-up runs; USAGE shows what follows the case name.
cases_start() {
    local want=$1 usage="${0##*/} CASE $2"
    shift 2
    case ${1:-} in
    --list)
        list_cases
        exit 0
        ;;
    -h | --help)
        echo "usage: ${0##*/} --list | $usage"
        exit 0
        ;;
    esac
    if [ $# -eq 0 ] || ! list_cases | grep -qxF -- "$1" || [ $(($# - 1)) -lt "$want" ]; then
        [ $# -eq 0 ] || list_cases | grep -qxF -- "$1" || echo "${0##*/}: no case '$1'" >&2
        echo "usage: ${0##*/} --list | $usage" >&2
        echo "cases: $(list_cases | tr '\n' ' ')" >&2
        exit 2
    fi
    CASE=$1
}

# run_case: the case named to cases_start, traced when asked.
run_case() {
    if [ "${DOVO_TEST_VERBOSE:-0}" = 1 ]; then
        PS4='+ ${BASH_SOURCE[0]##*/}:${LINENO}: '
        set -x
    fi
    "case_$CASE"
    { set +x; } 2>/dev/null
}

# new_scratch: a scratch folder of the case's own, under TMPDIR; its name
# on standard output.
new_scratch() { mktemp -d "${TMPDIR:-/tmp}/dovo_$CASES_NAME.$CASE.XXXXXX"; }

# drop_scratch STATUS DIR: removes the scratch folder at the end, but for a
# failed case (STATUS neither 0 nor 77, a skip) with DOVO_TEST_KEEP=1,
# which keeps it and says where.
drop_scratch() {
    [ -n "$2" ] || return 0
    if [ "${DOVO_TEST_KEEP:-0}" = 1 ] && [ "$1" != 0 ] && [ "$1" != 77 ]; then
        echo "kept the scratch folder of $CASE: $2" >&2
    else
        rm -rf "$2"
    fi
}

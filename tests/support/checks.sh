# Sourced by the test scripts: the bookkeeping of their checks, and what
# every one of them expects of dovo -h. Scripts that go on after a failed
# check count them (ok, bad, expect); those that stop at the first one end
# with die, or skip what cannot run here. Failures name $CASE (cases.sh);
# with DOVO_TEST_KEEP=1 the first one ends the script.

passed=0
failed=0

ok() { passed=$((passed + 1)); }
bad() {
    failed=$((failed + 1))
    echo "FAIL [$CASE]: $*" >&2
    [ "${DOVO_TEST_KEEP:-0}" != 1 ] || exit 1
}
# expect DESC CMD...: the command succeeds.
expect() {
    local d=$1
    shift
    if "$@"; then ok; else bad "$d"; fi
}

# die MESSAGE: a failure that ends the script.
die() {
    echo "FAIL [$CASE]: $*" >&2
    exit 1
}
# skip MESSAGE: the script cannot run here; CTest counts it as skipped.
skip() {
    echo "SKIP [$CASE]: $*"
    exit 77
}

# need_tools PROGRAM...: each is installed, or the script ends.
need_tools() {
    local p
    for p in "$@"; do
        command -v "$p" >/dev/null || die "missing $p (scripts/test installs it)"
    done
}

# The usage text, as dovo -h writes it, from the one copy every test takes
# (usage.txt): a printf format, its backslashes doubled, its last line end
# kept.
USAGE=$(cat "$(dirname "${BASH_SOURCE[0]}")/usage.txt" && echo .)
USAGE=${USAGE%.}
USAGE=${USAGE//\\/\\\\}

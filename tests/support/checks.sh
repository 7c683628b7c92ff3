# Sourced by the test scripts: the bookkeeping of their checks, and what
# every one of them expects of dovo -h. Expects $group, named in failures.

passed=0
failed=0

ok() { passed=$((passed + 1)); }
bad() {
    failed=$((failed + 1))
    echo "FAIL [$group]: $*" >&2
}
# expect DESC CMD...: the command succeeds.
expect() {
    local d=$1
    shift
    if "$@"; then ok; else bad "$d"; fi
}

# The usage text, as dovo -h writes it, from the one copy every test takes
# (usage.txt): a printf format, its backslashes doubled, its last line end
# kept.
USAGE=$(cat "$(dirname "${BASH_SOURCE[0]}")/usage.txt" && echo .)
USAGE=${USAGE%.}
USAGE=${USAGE//\\/\\\\}

# Shared by the end-to-end scripts: named checks, the probe in the Wine session, screen pixels.
# Expects $bin (the probe's directory) and $work.
failures=0

note() { echo "  $*"; }
pass() { echo "ok   $1"; }
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
# check <name> <command...>: one named check.
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}
same() {
    [ "$1" = "$2" ] && return 0
    note "expected '$2'"
    note "     got '$1'"
    return 1
}
contains() {
    grep -qF -- "$2" <<<"$1" && return 0
    note "expected to find '$2' in:"
    sed 's/^/    /' <<<"$1"
    return 1
}
lacks() {
    grep -qF -- "$2" <<<"$1" || return 0
    note "did not expect '$2'"
    return 1
}

# Passed on line by line: what a probe running in the background prints can be waited for while it
# runs (tr would hold it in its buffer until the probe ends).
probe() { wine "$bin/window_probe.exe" "$@" 2>/dev/null | sed -u 's/\r//g'; }
line_of() { grep "^$1 " <<<"$2" | head -n1 | cut -d' ' -f2-; }

# The colour of a screen pixel as "r,g,b".
pixel() {
    LC_ALL=C import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
screenshot() { import -window root "$work/$1"; }

# wait_for <seconds> <command...>: runs the command until it succeeds, at most until the deadline.
# Every wait is for a condition: a slow machine only takes longer, a fast one does not wait.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

finish() {
    [ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
    echo "all checks passed"
}

# Sourced by the packaging tests: a scratch folder removed on exit, and
# checks that count and tell what failed, under the name in $checks_name.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
passed=0
check() { # check DESCRIPTION COMMAND...
    if "${@:2}"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "$checks_name: $1"
    fi
}
# Tells the counts; the status is 0 when nothing failed.
finish() {
    echo "$checks_name: $passed passed, $failed failed"
    ((failed == 0))
    exit
}

# shellcheck shell=bash
# Helpers of the stage scripts. Sourced (through configurations.sh).

# fail MESSAGE: one line saying why, and the stage fails.
fail() {
    echo "${CVCLIENTCFG_STAGE:-stage}: $*" >&2
    exit 1
}

# failed MESSAGE: one line saying why; the stage goes on, and fails at its
# end (end_of_checks). For a failure that the later steps do not build on,
# so that one run names every one of them.
stage_failures=()
failed() {
    echo "${CVCLIENTCFG_STAGE:-stage}: $*" >&2
    stage_failures+=("$*")
}

# end_of_checks: the stage fails, once, if anything failed() before.
end_of_checks() {
    ((${#stage_failures[@]} == 0)) || fail "${#stage_failures[@]} step(s) failed: $(IFS=';'; echo "${stage_failures[*]}")"
}

# show_log FILE: the first errors of a failed step's log, not all of it.
show_log() {
    local log="$1"
    echo "---- $log (errors, or its end)" >&2
    if grep -q -E 'error|Error' "$log"; then
        grep -E -A6 'error|Error' "$log" | head -n 80 >&2
    else
        tail -n 60 "$log" >&2
    fi
}

# in_parallel FUNCTION ITEM...: runs FUNCTION INDEX ITEM for every item,
# $CVCLIENTCFG_JOBS at a time; fails when any of them failed. FUNCTION and
# the variables it reads must be exported (export -f).
# shellcheck disable=SC2016 # "$0" and "$1" are the inner shell's
in_parallel() {
    local function="$1" index=0 item
    shift
    for item in "$@"; do
        printf '%s\0%s\0' "$index" "$item"
        index=$((index + 1))
    done | xargs -0 -n 2 -P "$CVCLIENTCFG_JOBS" bash -c "$function"' "$0" "$1"'
}
